#pragma once

// The timing and geometry of the menu roll between two screens.

#include <array>
#include <cstdint>

namespace varn::frontend {

struct RollPoint {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(RollPoint const&) const = default;
};

// A quadrilateral of the 640x480 frame: top-left, bottom-left, bottom-right, top-right.
struct RollQuad {
    std::array<RollPoint, 4> corners;

    bool operator==(RollQuad const&) const = default;
};

// Per keyframe 0..13: main panel, title strip, help strip.
using RollKeyframes = std::array<std::array<RollQuad, 3>, 14>;

// Where a roll stands: the keyframe, the one after it in the roll's direction, and how far
// (0 up to 1) the roll has gone from one to the other.
struct RollFrame {
    std::uint32_t frame = 0;
    std::uint32_t next = 0;
    float fraction = 0.0f;
    bool active = false;

    bool operator==(RollFrame const&) const = default;
};

// The roll `elapsed_ns` after it began: 30 keyframes a second, for 466666666 ns (a start-up roll,
// which plays keyframes 5..13 forward, for 299999999 ns); all zero and inactive after that.
// Throws std::invalid_argument "Frontend roll direction must be +1 or -1; startup rolls forward".
RollFrame roll_frame(std::uint64_t elapsed_ns, int direction, bool intro);

// The point at (u, v) of the quad: v down the left and right edges, u across; y follows the left
// edge only.
RollPoint trapezoid_point(RollQuad const& quad, float u, float v) noexcept;

// A copy of the model's keyframe table.
RollKeyframes copy_roll_keyframes();

} // namespace varn::frontend
