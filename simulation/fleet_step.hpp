#pragma once

#include "simulation/body_modes.hpp"
#include "simulation/body_state.hpp"
#include "simulation/car_contacts.hpp"
#include "simulation/motion.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The stages of a fleet step that the rivals' fleet and the Linkup fleet take alike.
namespace varn::simulation {

// A body's entry for the body-mode selection: its mode, its righting, supports, tire offset and
// uprightness, with the fleet's own part (who drives it, the player, the ring links and the gap).
BodySelectionEntry body_selection_entry(Motion const& body, std::uint8_t mode, std::uint8_t human_driven,
                                        std::int32_t player, std::uint32_t ahead, std::uint32_t behind,
                                        std::int32_t gap) noexcept;

// The fragment and spark of a stepped body's own barrier and ground contacts, each while its list
// holds fewer than ten; both requests carry `palette`.
void queue_body_contact_effects(StepContactOutputs const& contact, std::uint8_t palette,
                                std::vector<scene::CarImpact>& fragments,
                                std::vector<scene::SparkSource>& sparks);

// The car-to-car pass's fragments and sparks after the bodies' own; a struck parked car (mode 2)
// starts its recovery (mode 3).
void take_car_contact_pass(CarContactOutputs const& outputs, std::span<CarContactImpact const> impacts,
                           std::array<std::uint8_t, 16>& modes, std::vector<scene::CarImpact>& fragments,
                           std::vector<scene::SparkSource>& sparks);

} // namespace varn::simulation
