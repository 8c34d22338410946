/*
 * Turns elapsed time into a pair of keyframes and a fraction between them, maps points into a
 * quad, and copies the keyframe table into the roll's own types; it keeps no state.
 */
#include "frontend/view/menu_roll.hpp"

#include "text/builtin_text.hpp"

#include <stdexcept>

namespace varn::frontend {

RollFrame roll_frame(std::uint64_t elapsed_ns, int direction, bool intro)
{
    if (direction != 1 && (direction != -1 || intro)) {
        throw std::invalid_argument("Frontend roll direction must be +1 or -1; startup rolls forward");
    }
    // The last active nanosecond still gives 13 steps (8 in the intro); the limit also keeps
    // elapsed_ns * 30 from overflowing.
    if (elapsed_ns > (intro ? 299'999'999u : 466'666'666u)) {
        return {};
    }
    std::int64_t const frames = static_cast<std::int64_t>(elapsed_ns * 30 / 1'000'000'000u);
    std::int64_t const base = intro ? 5 : 0;
    // After 150 ms, 4.5 steps have passed: forward gives frame 4, next 5, fraction 0.5. Backward,
    // -4 % 14 is -4 in C++, so 14 is added before the second remainder: frame 10, next 9.
    std::int64_t const frame = ((base + frames * direction) % 14 + 14) % 14;
    std::int64_t const next = (frame + direction + 14) % 14;
    float const fraction = static_cast<float>((elapsed_ns * 30) % 1'000'000'000u) / 1e9f;
    return {static_cast<std::uint32_t>(frame), static_cast<std::uint32_t>(next), fraction, true};
}

RollPoint trapezoid_point(RollQuad const& q, float u, float v) noexcept
{
    RollPoint const tl = q.corners[0];
    RollPoint const bl = q.corners[1];
    RollPoint const br = q.corners[2];
    RollPoint const tr = q.corners[3];
    float const a = tl.x + (bl.x - tl.x) * v;
    float const b = tr.x + (br.x - tr.x) * v;
    return {a + (b - a) * u, tl.y + (bl.y - tl.y) * v};
}

RollKeyframes copy_roll_keyframes()
{
    MenuRollKeyframes const& table = menu_roll_keyframes();
    RollKeyframes copy{};
    for (std::size_t f = 0; f < copy.size(); ++f) {
        for (std::size_t q = 0; q < 3; ++q) {
            for (std::size_t c = 0; c < 4; ++c) {
                copy[f][q].corners[c] = {table[f][q][c][0], table[f][q][c][1]};
            }
        }
    }
    return copy;
}

} // namespace varn::frontend
