/*
 * Fills a race with its fleet of rivals and the matching progression, either from a cold start or
 * grid, or from a qualifying start. Both paths need the track surface, barriers and damage to
 * exist, because the fleet is handed pointers or references to them. The fleet is replaced first,
 * then the progression, and both are built from the same starting data so that they agree on the
 * order of the cars.
 */
#include "session/scene_session_state.hpp"
#include "simulation/race_grid.hpp"

namespace varn {
namespace {

constexpr std::uint32_t code_no_car_collisions = 8;

} // namespace

void SceneSession::initialize_rivals(simulation::ColdGridInitResult const* cold,
                                     simulation::RaceGrid const* grid)
{
    Impl& s = *impl_;
    simulation::RaceGrid race_grid{};
    // A cold start wins when both arguments are given; its grid is copied only for the
    // progression, since the fleet reads the cold result itself.
    if (cold != nullptr) {
        race_grid = cold->grid;
    } else if (grid != nullptr) {
        race_grid = *grid;
    } else {
        simulation::make_single_race_grid(race_grid, s.rules.drivers, s.random,
                                          s.rules.classification ? &*s.rules.classification : nullptr,
                                          nullptr, nullptr);
    }

    std::uint32_t const weather = s.track.content.selection.resolved_weather;
    // The new fleet is made before emplace runs, so without this reset the old one would still
    // exist during the build and would survive a throw.
    s.cars.rivals.reset();
    if (cold != nullptr) {
        s.cars.rivals.emplace(simulation::RivalFleet::start_native(
            *s.track.surface, s.track.content.sgrid, s.track.content.points_bytes, *cold, weather, s.random,
            &*s.cars.damage, &s.roughness, &*s.track.barriers,
            s.rules.extras.code_flag(code_light_particles)));
    } else {
        s.cars.rivals.emplace(simulation::RivalFleet::start_single_race(
            *s.track.surface, s.track.content.sgrid, s.track.content.points_bytes, s.rules.drivers, weather,
            s.random, race_grid, &*s.cars.damage, &s.roughness, &*s.track.barriers,
            s.rules.extras.code_flag(code_light_particles), s.rules.drivers.showdown_or_code_19));
    }
    // The flag is inverted: with extras code 8 on, contacts are off. A new fleet needs this and
    // the scrape gate set again.
    s.cars.rivals->set_car_contacts_enabled(!s.rules.extras.code_flag(code_no_car_collisions));
    s.cars.rivals->set_scrape_gate(s.sounds.scrape_gate());

    s.rules.progression.reset();
    s.rules.progression.emplace(s.track.content.points_bytes, s.rules.options.lap_limit, s.rules.local_actor,
                                race_grid, 16, race::RaceMode::single_race);
    // Zeroed so that the new cars do not take over wheel spin kept for the replaced fleet.
    s.cars.actor_wheel_spin = {};
}

void SceneSession::initialize_qualifying_rivals(simulation::QualifyingStartInitResult const& start)
{
    Impl& s = *impl_;
    s.cars.rivals.reset();
    s.cars.rivals.emplace(simulation::RivalFleet::start_qualifying(
        *s.track.surface, s.track.content.sgrid, s.track.content.points_bytes, start,
        s.track.content.selection.resolved_weather, s.random, &*s.cars.damage, &s.roughness,
        &*s.track.barriers, s.rules.extras.code_flag(code_light_particles)));
    s.cars.rivals->set_car_contacts_enabled(!s.rules.extras.code_flag(code_no_car_collisions));
    s.cars.rivals->set_scrape_gate(s.sounds.scrape_gate());

    s.rules.progression.reset();
    s.rules.progression.emplace(race::RaceProgression::from_qualifying(s.track.content.points_bytes,
                                                                       s.rules.options.lap_limit, start));
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        // The local actor is left out: with local actor 3, actors 0 to 2 and 4 to 15 get the
        // cadence byte of their driver records.
        if (actor != s.rules.local_actor) {
            s.rules.progression->participant(actor).set_route_cadence(
                s.rules.drivers.drivers[actor].record[route_cadence_byte]);
        }
    }
}

} // namespace varn
