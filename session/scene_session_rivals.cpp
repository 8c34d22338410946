#include "session/scene_session_state.hpp"

#include "simulation/race_grid.hpp"

namespace varn {
namespace {

constexpr std::uint32_t code_no_car_collisions = 8;

} // namespace

void SceneSession::initialize_rivals(simulation::ColdGridInitResult const* cold, simulation::RaceGrid const* grid)
{
    Impl& s = *impl_;
    simulation::RaceGrid race_grid{};
    if (cold != nullptr) {
        race_grid = cold->grid;
    } else if (grid != nullptr) {
        race_grid = *grid;
    } else {
        simulation::make_single_race_grid(race_grid, s.drivers, s.random,
                                          s.classification ? &*s.classification : nullptr, nullptr, nullptr);
    }

    std::uint32_t const weather = s.content.selection.resolved_weather;
    s.rivals.reset();
    if (cold != nullptr) {
        s.rivals.emplace(simulation::RivalFleet::start_native(*s.surface, s.content.sgrid, s.content.points_bytes,
                                                               *cold, weather, s.random, &*s.damage, &s.roughness,
                                                               &*s.barriers, s.extras.code_flag(code_light_particles)));
    } else {
        s.rivals.emplace(simulation::RivalFleet::start_single_race(
            *s.surface, s.content.sgrid, s.content.points_bytes, s.drivers, weather, s.random, race_grid, &*s.damage,
            &s.roughness, &*s.barriers, s.extras.code_flag(code_light_particles), s.drivers.showdown_or_code_19));
    }
    s.rivals->set_car_contacts_enabled(!s.extras.code_flag(code_no_car_collisions));
    s.rivals->set_scrape_gate(s.scrape_gate());

    s.progression.reset();
    s.progression.emplace(s.content.points_bytes, s.options.lap_limit, s.local_actor, race_grid, 16, 0);
    s.actor_wheel_spin = {};
}

void SceneSession::initialize_qualifying_rivals(simulation::QualifyingStartInitResult const& start)
{
    Impl& s = *impl_;
    s.rivals.reset();
    s.rivals.emplace(simulation::RivalFleet::start_qualifying(
        *s.surface, s.content.sgrid, s.content.points_bytes, start, s.content.selection.resolved_weather, s.random,
        &*s.damage, &s.roughness, &*s.barriers, s.extras.code_flag(code_light_particles)));
    s.rivals->set_car_contacts_enabled(!s.extras.code_flag(code_no_car_collisions));
    s.rivals->set_scrape_gate(s.scrape_gate());

    s.progression.reset();
    s.progression.emplace(race::RaceProgression::from_qualifying(s.content.points_bytes, s.options.lap_limit, start));
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        if (actor != s.local_actor) {
            s.progression->participant(actor).set_route_cadence(s.drivers.drivers[actor].record[route_cadence_byte]);
        }
    }
}

} // namespace varn
