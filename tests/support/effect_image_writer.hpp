#pragma once

#include "tests/support/byte_writer.hpp"

#include <array>
#include <cstdint>

namespace varn::test {

// An 8-bit BMP sprite of side `size`: a disc of palette index 1 in colour `rgb` on index 0 (black,
// the transparent index of the effect sprites).
Bytes effect_sprite_bmp(int size, std::array<std::uint8_t, 3> rgb);

// The colour of the sample sprite written for member `index` of the image archive.
std::array<std::uint8_t, 3> effect_sprite_colour(std::size_t index);

// An 8-bit BMP glow of side `size`: lamp light of colour `rgb` at the centre that fades to index 0
// (black, keyed away) at the edge, each palette entry a step of the fade.
Bytes glow_sprite_bmp(int size, std::array<std::uint8_t, 3> rgb);

// The lamp colours of the two glow images: the headlamps' warm white and the tail lamps' red.
inline constexpr std::array<std::uint8_t, 3> headlamp_glow_rgb{0xFF, 0xFF, 0xE6};
inline constexpr std::array<std::uint8_t, 3> tail_lamp_glow_rgb{0xFF, 0x00, 0x00};

// A complete "data/image640.bfp" of 47 members: the effect sprites 0..16 (32 x 32 discs, each of
// its own colour), the two glow images 17 (headlamps) and 18 (tail and brake lamps), 32 x 32 each,
// plain fillers 19..39 (but the big and small caption fonts in 23 and 24 and the HUD images in
// 25..27, 32, 33 and 36 at their game sizes) and the seven flare images 40..46 at their sizes 32,
// 32, 64, 16, 64, 64, 128.
Bytes write_image640();

} // namespace varn::test
