#pragma once

#include "input/analog_controls.hpp"
#include "input/device_reading.hpp"
#include "input/input_binding.hpp"
#include "input/input_profile.hpp"

#include <cstdint>

namespace varn {

// A gamepad axis as a signed Q16 fraction outside the deadzone (percent 0..30): 0 inside it,
// -0x10000 at full negative travel and just under 0x10000 at full positive travel.
std::int32_t scale_gamepad_axis(std::int16_t value, std::int32_t deadzone_percent) noexcept;

// How far a calibrated joystick axis is pushed in the binding's direction beyond the deadzone
// (percent 0..30), Q16 0..0x10000; 0 when the bound side has no travel.
std::int32_t evaluate_joystick_axis(std::int16_t value, InputBinding const& binding,
                                    std::int32_t deadzone_percent) noexcept;

// The driving input of one player: the action bits and the analog values.
struct ProfileEvaluation {
    std::uint32_t mask = 0;
    AnalogControls analog;

    friend bool operator==(ProfileEvaluation const&, ProfileEvaluation const&) = default;
};

// Evaluates a player's profile against that player's reading; keyboard steering wins over an
// axis, a held key over a pad binding. Pure; never throws.
ProfileEvaluation evaluate_profile(InputProfile const& profile, DeviceReading const& reading) noexcept;

} // namespace varn
