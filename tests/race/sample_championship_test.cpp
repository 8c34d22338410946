// A season of the sample data's drivers through the championship rules: every row of the
// standings must add up to what the driver of that name scored, race by race.
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "race/championship_state.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/qualifying_setup.hpp"
#include "tests/support/sample_root.hpp"
#include "track/scene_selection.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace varn::race {
namespace {

constexpr std::array<std::uint32_t, 10> place_points{15, 12, 10, 8, 6, 5, 4, 3, 2, 1};

simulation::QualifyingSetup sample_setup(AssetStore const& store, ChampionshipState const& season)
{
    scene::SceneSelection request;
    request.track = season.current_track();
    request.car = season.player_car;
    request.weather = 1;
    simulation::QualifyingSetup setup;
    return simulation::build_qualifying_setup(setup, store, scene::resolve_scene_selection(request), 1,
                                              season.player_name, false, false,
                                              season.round * 2 + season.race, season.showdown);
}

// The player wins (so the season goes on); the others finish in the reverse of the grid.
RaceResults race_after(simulation::QualifyingClassification const& grid,
                       simulation::QualifyingSetup const& setup)
{
    RaceResults r;
    r.local_actor = setup.player_actor;
    r.local_place = 0;
    r.actor_count = 16;
    std::uint32_t place = 0;
    auto const add = [&](std::uint32_t actor) {
        r.rows[place] = {
            actor, setup.drivers[actor].car, 600000 + place * 500, 6, setup.drivers[actor].name, 1, 0};
        ++place;
    };
    add(setup.player_actor);
    for (std::uint32_t row = 16; row-- > 0;) {
        if (grid.rows[row].actor != setup.player_actor) {
            add(grid.rows[row].actor);
        }
    }
    return r;
}

TEST(SampleChampionship, EveryStandingsRowHoldsThePointsItsDriverScored)
{
    AssetStore const store(test::sample_data_root(), {});
    ChampionshipState season(false, 3, "ME", false);
    SourceRandom random{0x1997};
    std::map<std::string, std::uint32_t> scored; // by driver name
    for (std::uint32_t race = 0; race < 24; ++race) {
        SCOPED_TRACE("round " + std::to_string(season.round) + " race " + std::to_string(season.race));
        simulation::QualifyingSetup const setup = sample_setup(store, season);
        simulation::QualifyingClassification grid;
        simulation::classify_qualifying(grid, setup, 70000, random, nullptr);
        season.consume_qualifying(grid);
        ++scored[grid.rows[0].name]; // the pole point
        RaceResults const results = race_after(grid, setup);
        season.consume_race(results, 0);
        for (std::size_t place = 0; place < place_points.size(); ++place) {
            scored[results.rows[place].driver_name] += place_points[place];
        }

        // The table as it stands against what each of its names scored, row by row.
        std::vector<std::string> table;
        std::vector<std::string> earned;
        std::set<std::string> listed;
        for (std::uint32_t const driver : season.standings()) {
            std::string const& name = season.drivers[driver].name;
            listed.insert(name);
            table.push_back(name + " " + std::to_string(season.points[driver]));
            earned.push_back(name + " " + std::to_string(scored.contains(name) ? scored.at(name) : 0));
        }
        ASSERT_EQ(table, earned);
        ASSERT_EQ(listed.size(), 16u) << "sixteen names";
        for (auto const& [name, points] : scored) {
            ASSERT_TRUE(listed.contains(name)) << name << " scored " << points << " and stands nowhere";
        }
        season.advance();
    }
    EXPECT_EQ(season.phase, ChampionshipPhase::complete);
}

} // namespace
} // namespace varn::race
