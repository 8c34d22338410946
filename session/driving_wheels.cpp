/*
 * Copies what the driving sounds need from a simulated body, wheel by wheel, using the same index
 * on both sides.
 */
#include "session/driving_wheels.hpp"

namespace varn {

void fill_driving_wheels(audio::DrivingAudioInput& input, simulation::BodyState const& body,
                         bool with_contact) noexcept
{
    for (std::size_t w = 0; w < 4; ++w) {
        audio::DrivingWheel& wheel = input.wheels[w];
        wheel.x = body.pose.corners[w][0];
        wheel.y = body.pose.corners[w][1];
        wheel.z = body.pose.corners[w][2];
        if (with_contact) {
            wheel.contact = body.wheel_contact[w];
            wheel.strength = static_cast<std::uint32_t>(body.wheel_speed_scale[w]);
        }
        // The flag inverts contact: a wheel with contact 0 gets 1. It is written even without
        // `with_contact`, when `wheel.contact` keeps its old value.
        wheel.material_missing = body.wheel_contact[w] == 0 ? 1 : 0;
        wheel.material = body.wheel_surface[w];
        wheel.slip = {body.longitudinal_slip[w], body.lateral_slip[w]};
    }
}

} // namespace varn
