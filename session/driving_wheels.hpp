#pragma once

#include "audio/driving_audio.hpp"
#include "simulation/body_state.hpp"

namespace varn {

// The four wheels of `body` as the driving sounds read them: corner positions, material (missing
// off the ground) and slips, and with `with_contact` the contact and the wheel speed scale as the
// strength; without it those two are left as they are.
void fill_driving_wheels(audio::DrivingAudioInput& input, simulation::BodyState const& body,
                         bool with_contact) noexcept;

} // namespace varn
