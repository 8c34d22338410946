#pragma once

#include <cstdint>

namespace varn::race {

// How far the start lights of a standing start have come. A rolling start, and a race once
// finished, keep them dark.
enum class StartLights : std::uint16_t {
    dark = 0,
    housing = 1, // the empty gantry
    red = 2,     // the start is ready
    green = 3,   // the start is released
    done = 4,    // the lights are gone again
};

// The number a trace writes for `lights`.
constexpr std::uint16_t start_lights_number(StartLights lights) noexcept
{
    return static_cast<std::uint16_t>(lights);
}

// The lights a standing start shows after `lights`; once gone they stay gone.
constexpr StartLights next_start_lights(StartLights lights) noexcept
{
    switch (lights) {
    case StartLights::dark:
        return StartLights::housing;
    case StartLights::housing:
        return StartLights::red;
    case StartLights::red:
        return StartLights::green;
    default:
        return StartLights::done;
    }
}

// The gantry shows: empty, red or green.
constexpr bool gantry_shown(StartLights lights) noexcept
{
    return lights == StartLights::housing || lights == StartLights::red || lights == StartLights::green;
}

} // namespace varn::race
