#pragma once

// A synthetic front-end kit in the game's formats, written by our own code: "data/frontend.bfp"
// (icon sheets, panel and roll pictures, badges, fonts, name cursor, eight backdrops with their
// palettes and alias tables), the honors backdrops of "data/cscreens.bfp", the track previews of
// "data/liltrax.bfp", the caption fonts and the front-end UI artwork.

#include "tests/support/byte_writer.hpp"
#include "tests/support/font_writer.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace varn::test {

// The kit's 256-colour palette as a BMP colour table (blue, green, red, 0): index 1 near black,
// 40 blue-grey, 93 orange, 97 white, 144 yellow, 155 black, a 6 x 6 x 6 colour cube in 16..231 and
// greys elsewhere. `hue` (0..7) tints the backdrop colours of 2..15.
std::vector<std::uint8_t> frontend_kit_palette(int hue = 0);

// The palette index nearest to (r, g, b) among entries 1..255 of `palette`.
std::uint8_t nearest_kit_index(std::span<std::uint8_t const> palette, int r, int g, int b);

// The blend table of `palette`: entry colour x 256 + background is the index nearest to the mean
// of the two colours.
Bytes frontend_alias_table(std::span<std::uint8_t const> palette);

// An 8-bit BMP of the kit palette from width x height indices, top row first.
Bytes kit_image(int width, int height, std::span<std::uint8_t const> pixels, int hue = 0);

// A font of the kit's 5 x 7 letters (A..Z, a..z drawn as capitals, 0..9 and punctuation) at
// `scale`: glyph pixels `body` on an atlas of at least `atlas_width` x `atlas_height`, with an
// `outline` index one pixel to the lower right when it is not 0, or each row in its own index of
// `rows` (one entry per drawn row) when that is not empty. `with_parentheses` keeps '(' and ')'. A
// `cell_height` taller than the letters centres them in their cell, with blank rows above and below.
// A `row_scale` other than 0 draws each letter row that many pixels high instead of `scale`.
FontSpec kit_font(int scale, std::uint8_t body, std::uint8_t outline, bool with_parentheses,
                  int atlas_width = 0, int atlas_height = 0, std::vector<std::uint8_t> const& rows = {},
                  int cell_height = 0, int row_scale = 0);

// The shapes of the four menu fonts (members 24..27).
std::array<FontSpec, 4> kit_menu_fonts();

// The 69 members of "data/frontend.bfp"; tests may change one before writing them.
std::vector<Bytes> frontend_bfp_members();
Bytes write_frontend_bfp();

// Twelve honors backdrops: quarter q at 640x480, 512x384 and 320x240 (members 3q, 3q + 1, 3q + 2).
Bytes write_cscreens_bfp();

// Ten track preview models: an oval loop of coloured road faces and one textured marker.
Bytes write_liltrax_bfp();

// The big (member 23) and small (member 24) caption fonts of "data/image640.bfp", 256 x 256 atlases.
// The small font's letters stand in 28-row cells, as the game's do: the result tables step their
// rows by its cell height.
Bytes big_caption_font();
Bytes small_caption_font();

// The upgraded menu artwork, in the original set: "hud/menufont-0..3.webp" (four times each menu
// font's atlas as the resources extend it), "hud/caption-big.webp" and "hud/caption-small.webp"
// (1024 x 1024, glyphs white over black shadows), the eight wide menu backdrops and
// "menu-frame.webp" (640 x 480, transparent but for a band round the panel).
void write_mega_menu_artwork(std::filesystem::path const& ui_root);

// write_mega_menu_artwork, "title-wide.webp" and the garage pictures
// "garage/gar<1..4>-car<0..9>.webp" of the original set.
void write_frontend_artwork(std::filesystem::path const& ui_root);

} // namespace varn::test
