/*
 * Converts simulation and ghost state into the records from which cars are drawn. A simulated body
 * brings its pose, wheels, damage, shadow and lamps, with the lamp state worked out beforehand by
 * car_lamp_state and passed in. A ghost brings only a pose converted from fixed point, and its
 * other fields keep their defaults except for the mesh variants, which are switched off.
 */
#include "session/car_presentation_source.hpp"

#include "data/fixed_point_float.hpp"
#include "scene/effects/car_shadow.hpp"

namespace varn {

scene::CarLampState car_lamp_state(bool ai_controlled, bool ai_headlights, bool brake_lights,
                                   std::uint32_t resolved_weather,
                                   simulation::DamageState const& damage) noexcept
{
    scene::CarLampState lamps;
    lamps.wet = resolved_weather > 2 ? 1 : 0;
    // An AI car follows its own flag, other cars follow the weather. At weather 3 an AI car with
    // the flag off is wet but has headlights 0.
    lamps.headlights = ai_controlled ? (ai_headlights ? 1 : 0) : lamps.wet;
    lamps.brake_lights = brake_lights ? 1 : 0;
    lamps.broken = damage.broken_lamps;
    return lamps;
}

scene::CarPresentation body_car_presentation(simulation::BodyState const& body, std::int16_t steering_angle,
                                             std::array<std::int16_t, 4> const& wheel_angles,
                                             scene::ResolvedSceneSelection const& selection,
                                             scene::CarLampState const& lamps)
{
    scene::CarPresentation car;
    car.pose = body.pose.presentation;
    car.steering_angle = steering_angle;
    car.wheel_angles = wheel_angles;
    scene::ShadowInput input;
    scene::car_shadow_profile(car.shadow, scene::car_shadow(input, body, selection));
    car.has_shadow = true;
    car.damage = body.damage.part_levels;
    car.lean_angles = body.visual_angles;
    car.lamps = lamps;
    return car;
}

scene::CarPresentation ghost_car_presentation(race::GhostPose const& pose) noexcept
{
    scene::CarPresentation car;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Row r of the 3 by 3 orientation fills elements r·4 to r·4 + 2, and the position goes
            // to 12 to 14, the translation row.
            car.pose[r * 4 + c] = q16_to_float(pose.orientation[r][c]);
        }
        car.pose[12 + r] = q16_to_float(pose.position[r]);
    }
    car.pose[15] = 1.0f;
    car.mesh_variants_enabled = 0;
    return car;
}

} // namespace varn
