#pragma once

#include "simulation/body_modes.hpp"
#include "simulation/body_state.hpp"
#include "simulation/car_contacts.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/motion.hpp"
#include "simulation/source_step.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The stages of a fleet step that the rivals' fleet and the Linkup fleet take alike. Both steps run
// the same stages in the same order under the same names: clear_step_outputs, begin_bodies (then
// the rivals' release_start), observe_routes, link_ring, select_modes, step_routes, drive_traffic,
// step_bodies (after the rivals' hold_and_prepare_controls or the Linkup catch_up), queue_contact_effects,
// run_car_contacts, contact_props and complete_bodies (then the Linkup queue_local_events). The
// functions below are what they share; each fleet's own stages say where it differs.
namespace varn::simulation {

class PropContacts;

// A body's entry for the body-mode selection: its mode, its righting, supports, tire offset and
// uprightness, with the fleet's own part (who drives it, the player, the ring links and the gap).
BodySelectionEntry body_selection_entry(Motion const& body, BodyMode mode, std::uint8_t human_driven,
                                        std::int32_t player, std::uint32_t ahead, std::uint32_t behind,
                                        std::int32_t gap) noexcept;

// The fragment and spark of a stepped body's own barrier and ground contacts, each while its list
// holds fewer than ten; both requests carry `palette`.
void queue_body_contact_effects(StepContactOutputs const& contact, std::uint8_t palette,
                                std::vector<scene::CarImpact>& fragments,
                                std::vector<scene::SparkSource>& sparks);

// The car-to-car pass's fragments and sparks after the bodies' own; a struck parked car (rolled_left)
// starts its recovery (rolled_over).
void take_car_contact_pass(CarContactOutputs const& outputs, std::span<CarContactImpact const> impacts,
                           std::array<BodyMode, 16>& modes, std::vector<scene::CarImpact>& fragments,
                           std::vector<scene::SparkSource>& sparks);

// What step_fleet_bodies needs beyond the bodies: whose righting is a player's, the actor whose full
// step takes `own_input`, and what each actor passes through before its mode is looked at.
struct FleetBodySteps {
    std::function<bool(std::uint32_t actor)> player_righting;
    std::uint32_t own_actor = 0;
    DriverInput own_input{};
    std::function<void(std::uint32_t actor, Motion& body)> prepare; // may be empty
};

// The bodies' steps, `bodies` and `modes` by actor: distant bodies in ascending order as they
// come, then full bodies in descending order. A full body set back on its wheels by its
// righting ends the stage: no full body steps this time. The stepped actors are appended to
// `stepped` in the order they stepped.
void step_fleet_bodies(std::span<Motion* const> bodies, std::span<BodyMode const> modes,
                       FleetBodySteps const& steps, SourceStep const& source,
                       std::vector<std::uint32_t>& stepped);

// Every body against the props, whatever its mode; `cars` by actor, `own_actor` the local car.
void contact_fleet_props(PropContacts& props, std::span<Motion* const> bodies,
                         std::span<std::uint32_t const> cars, std::uint32_t own_actor);

} // namespace varn::simulation
