/*
 * Sets up player one's computer driver and the two-player progression and looks up car models,
 * working on a race whose body, track content and rules are already built.
 */
#include "session/scene_session_state.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/race_grid.hpp"

namespace varn {
namespace {

} // namespace

void SceneSession::install_player_ai()
{
    Impl& s = *impl_;
    s.cars.body->install_ai_driver(
        simulation::make_actor_ai_driver(s.track.content.points_bytes, s.rules.drivers, s.rules.local_actor,
                                         s.random, s.rules.drivers.showdown_or_code_19));
}

void SceneSession::reset_race_progression()
{
    Impl& s = *impl_;
    s.rules.progression.reset();
    simulation::RaceGrid grid{};
    grid[0] = 0;
    grid[1] = 1;
    s.rules.progression.emplace(s.track.content.points_bytes, s.rules.options.lap_limit, 0, grid, 2,
                                race::RaceMode::single_race);
    s.cars.session->set_local_players(2);
    s.cars.session->set_laps_complete(false);
    // This reference points into the progression built above, so it must be fetched after the
    // emplace; player one's completion flag is set on his own race session instead.
    race::Session& second = s.rules.progression->participant(1);
    second.set_laps_complete(false);
    second.set_route_cadence(s.rules.drivers.drivers[1].record[route_cadence_byte]);
}

scene::CarModelSet const& SceneSession::car_model_set(AssetStore const& assets, std::uint32_t render_id)
{
    return impl_->track.car_models->get(assets, render_id);
}

} // namespace varn
