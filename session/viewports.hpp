#pragma once

#include <cstdint>

namespace varn {

// The drawable as the scene session divides it: viewport one, and in split screen viewport two, and
// whether the two stand side by side.
struct SessionViewports {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t second_width = 0;
    std::uint32_t second_height = 0;
    bool split_vertical = false;

    // Records a drawable of `width` x `height`; with a split-screen player it is halved along x when
    // `split_vertical`, else along y (viewport two takes the odd pixel). Returns true when a size or
    // the orientation changed, so that the snapshots must go. Throws std::runtime_error "Split screen
    // requires at least2x2 drawable pixels" in split screen for a side below 2 or above 2^31 - 1.
    bool set(std::uint32_t drawable_width, std::uint32_t drawable_height, bool split_vertical,
             bool split_screen);
};

// The split word both race cameras get in split screen: high byte 1, low byte the orientation.
constexpr std::uint16_t split_screen_word(bool split_vertical) noexcept
{
    return static_cast<std::uint16_t>(0x0100u | (split_vertical ? 1u : 0u));
}

} // namespace varn
