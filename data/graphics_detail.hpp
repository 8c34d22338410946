#pragma once

#include <cstdint>

namespace varn {

// The graphics detail runs 0..4; its top level, "Mega", adds the upgraded models, textures,
// fonts and track verges. Preferences and traces store the number.
inline constexpr std::uint32_t mega_graphics_detail = 4;

constexpr bool is_mega(std::uint32_t graphics_detail) noexcept
{
    return graphics_detail == mega_graphics_detail;
}

} // namespace varn
