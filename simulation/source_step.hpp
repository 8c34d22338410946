#pragma once

#include <cstdint>

namespace varn::simulation {

// The time scale of one simulation step, in units of one 25 Hz tick of the 1997 game.
struct SourceStep {
    std::int32_t fraction = 0x10000;   // 16.16 step length, valid 1..0x30000
    std::int32_t reciprocal = 0x10000; // 16.16, 2^32 / fraction, at least 1
    bool catch_up = false;             // every step the scene session builds has it false
};

// The normal 40 ms step.
inline constexpr SourceStep normal_source_step{};

// `step` unchanged without double speed; with it the fraction doubled (at most 0x30000) and the
// reciprocal halved toward zero, the catch-up flag kept.
constexpr SourceStep scale_source_step(SourceStep const& step, bool double_speed) noexcept
{
    if (!double_speed) {
        return step;
    }
    std::int64_t const doubled = static_cast<std::int64_t>(step.fraction) * 2;
    return {doubled > 0x30000 ? 0x30000 : static_cast<std::int32_t>(doubled), step.reciprocal / 2,
            step.catch_up};
}

} // namespace varn::simulation
