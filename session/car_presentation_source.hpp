#pragma once

#include "race/ghost_pose.hpp"
#include "scene/draw/car_presentation.hpp"
#include "simulation/body_state.hpp"
#include "simulation/damage_model.hpp"
#include "track/scene_selection.hpp"

#include <array>
#include <cstdint>

namespace varn {

// Which of a car's lamps are lit: wet means resolved weather 3..5; the headlights follow the computer
// driver's flag while it drives the car, else the wet flag; lamps the damage broke stay dark.
scene::CarLampState car_lamp_state(bool ai_controlled, bool ai_headlights, bool brake_lights,
                                   std::uint32_t resolved_weather,
                                   simulation::DamageState const& damage) noexcept;

// The drawable record of a car body: its presentation matrix, steering and kept wheel angles, its
// shadow for the selection (whose car picks the shadow profile), damage levels, lean angles and
// lamps. The wheel record, actor and mesh-variant switch are left as a fresh record has them. Throws
// what the car shadow throws.
scene::CarPresentation body_car_presentation(simulation::BodyState const& body, std::int16_t steering_angle,
                                             std::array<std::int16_t, 4> const& wheel_angles,
                                             scene::ResolvedSceneSelection const& selection,
                                             scene::CarLampState const& lamps);

// The Time Trial ghost: a pose and nothing else, its mesh variants off.
scene::CarPresentation ghost_car_presentation(race::GhostPose const& pose) noexcept;

} // namespace varn
