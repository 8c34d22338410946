/*
 * Draws round sprites as 8-bit BMPs and packs them with font and display images into one archive.
 * Flat discs and fading glows share one rasterizer, which maps a pixel's distance from the centre
 * to a palette index. The archive writer fills the list in index order first and then replaces
 * chosen slots, so positions matter more than names.
 */
#include "tests/support/effect_image_writer.hpp"

#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/race_artwork_writer.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varn::test {

namespace {

// An 8-bit BMP of side `size` with `palette` whose pixel holds index(d), d the pixel centre's
// distance from the sprite's centre over its half side.
template <class Index> Bytes round_sprite_bmp(int size, std::vector<std::uint8_t> const& palette, Index index)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    double const r = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Measuring from pixel centres keeps the sprite symmetric. At size 4 a corner lies 1.5
            // from both axes, which gives d = 1.06, just outside the disc.
            double const dx = x + 0.5 - r;
            double const dy = y + 0.5 - r;
            pixels[static_cast<std::size_t>(y * size + x)] = index(std::sqrt(dx * dx + dy * dy) / r);
        }
    }
    return make_bmp8(size, size, palette, 256, pixels);
}

} // namespace

Bytes effect_sprite_bmp(int size, std::array<std::uint8_t, 3> rgb)
{
    std::vector<std::uint8_t> palette(1024, 0);
    // Bytes 4 to 6 are entry 1 in blue, green, red order; entry 0 stays black for the pixels
    // outside the disc.
    palette[4] = rgb[2];
    palette[5] = rgb[1];
    palette[6] = rgb[0];
    return round_sprite_bmp(size, palette,
                            [](double d) { return static_cast<std::uint8_t>(d <= 1.0 ? 1 : 0); });
}

Bytes glow_sprite_bmp(int size, std::array<std::uint8_t, 3> rgb)
{
    std::vector<std::uint8_t> palette(1024, 0);
    for (int i = 1; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Red, channel 0, goes to byte 2 of the entry. A channel of 200 becomes 100 at entry
            // 128.
            palette[static_cast<std::size_t>(i) * 4 + 2 - c] = static_cast<std::uint8_t>(rgb[c] * i / 255);
        }
    }
    // Light falls off towards the rim, brightest over a small core.
    return round_sprite_bmp(size, palette, [](double d) {
        // In the corners d exceeds 1; without the clamp, squaring the negative value would light
        // them again.
        double const fade = std::clamp(1.0 - d, 0.0, 1.0);
        // The factor 1.6 saturates the core up to about d = 0.21; at d = 0.5 the index is 102.
        return static_cast<std::uint8_t>(std::lround(255.0 * std::min(1.0, 1.6 * fade * fade)));
    });
}

std::array<std::uint8_t, 3> effect_sprite_colour(std::size_t index)
{
    // For the indices 0 to 16 used below, all three channels stay within a byte.
    return {static_cast<std::uint8_t>(60 + 11 * index), static_cast<std::uint8_t>(250 - 9 * index),
            static_cast<std::uint8_t>(120 + 7 * index)};
}

Bytes write_image640()
{
    std::vector<BfpMemberSpec> members;
    for (std::size_t i = 0; i < 17; ++i) {
        members.push_back({"EFFECT" + std::to_string(i), effect_sprite_bmp(32, effect_sprite_colour(i))});
    }
    members.push_back({"HEADGLOW", glow_sprite_bmp(32, headlamp_glow_rgb)});
    members.push_back({"TAILGLOW", glow_sprite_bmp(32, tail_lamp_glow_rgb)});
    // Fillers bring the list to 40 members, so the indexed replacements below hit existing slots.
    for (std::size_t i = 19; i < 40; ++i) {
        members.push_back({"FILL" + std::to_string(i), effect_sprite_bmp(4, {90, 90, 90})});
    }
    members[23] = {"BIGFONT", big_caption_font()};
    members[24] = {"SMALLFONT", small_caption_font()};
    members[25] = {"STARTBOX", hud_housing_image()};
    members[26] = {"STARTRED", hud_light_image(false)};
    members[27] = {"STARTGREEN", hud_light_image(true)};
    members[32] = {"HUDKM", hud_primary_image(true)};
    members[33] = {"HUDMPH", hud_primary_image(false)};
    members[36] = {"HUDDIGITS", hud_secondary_image()};
    constexpr std::array<int, 7> lens_sizes{32, 32, 64, 16, 64, 64, 128};
    for (std::size_t i = 0; i < lens_sizes.size(); ++i) {
        // The lenses are appended as members 40 to 46, the first named "LENS1320".
        members.push_back(
            {"LENS" + std::to_string(i + 1) + "320", effect_sprite_bmp(lens_sizes[i], {255, 230, 180})});
    }
    return write_bfp(members);
}

} // namespace varn::test
