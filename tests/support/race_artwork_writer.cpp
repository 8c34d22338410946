/*
 * Draws synthetic race artwork and encodes it in memory or into files below a given root. Each HUD
 * drawing is made as an indexed Picture, which hud_bmp turns into an 8-bit bitmap and
 * fourfold_rgba into pixels for a WebP at four times the size, so both forms share one layout. The
 * cell positions come from the tables in the race namespace. The loading pictures use the kit's
 * palette in place of the HUD's, and write_loadhigh_bfp bundles them with a font.
 */
#include "tests/support/race_artwork_writer.hpp"

#include "overlay/hud_atlas_cells.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/webp_writer.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {
namespace {

// The HUD palette: index 0 is the transparent black every HUD image is uploaded with.
enum Hud : std::uint8_t {
    // Each value is a position in hud_colours, so the two must change together. clear has to stay
    // 0, because a new Picture is filled with 0 and fourfold_rgba leaves that index transparent.
    clear = 0,
    plate_fill = 1,
    edge = 2,
    white = 3,
    green = 4,
    yellow = 5,
    red = 6,
    housing = 7,
    hole = 8,
    orange = 9,
    dim_red = 10,
    dim_green = 11,
    highlight = 12,
    car_paint = 13, // 13..22: the ten cars' icon colours
};

// Entries are red, green, blue. The 13 drawing colours are followed by ten car colours: the first
// car uses index 13, {200, 30, 30}, and the last index 22, {200, 60, 140}.
constexpr std::array<std::array<std::uint8_t, 3>, 23> hud_colours{
    {{0, 0, 0},       {22, 26, 38},   {120, 132, 156}, {240, 240, 240}, {40, 210, 70}, {245, 210, 40},
     {230, 40, 30},   {46, 46, 52},   {12, 12, 14},    {255, 140, 0},   {120, 10, 8},  {8, 90, 20},
     {255, 250, 230}, {200, 30, 30},  {30, 80, 200},   {240, 240, 240}, {20, 140, 60}, {250, 200, 20},
     {120, 40, 160},  {20, 170, 190}, {230, 110, 20},  {90, 90, 90},    {200, 60, 140}}};

std::vector<std::uint8_t> hud_palette()
{
    // 256 entries of four bytes in the blue, green, red order of a BMP palette. Orange, index 9,
    // lands at bytes 36 to 38 as 0, 140, 255. The fourth bytes and the entries from 23 up stay
    // zero.
    std::vector<std::uint8_t> palette(1024, 0);
    for (std::size_t i = 0; i < hud_colours.size(); ++i) {
        palette[4 * i] = hud_colours[i][2];
        palette[4 * i + 1] = hud_colours[i][1];
        palette[4 * i + 2] = hud_colours[i][0];
    }
    return palette;
}

using race::AtlasRect;

// An indexed picture drawn with rectangles, discs and the kit's 5 x 7 letters.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    Picture(int w, int h)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0)
    {
    }

    // The drawing methods below all set pixels through here, so whatever falls outside the picture
    // is dropped and shapes may cross its edges.
    void put(int x, int y, std::uint8_t index)
    {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = index;
        }
    }

    // The right and bottom bounds are exclusive, and a width or height of zero or less draws
    // nothing.
    void fill(AtlasRect r, std::uint8_t index)
    {
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                put(x, y, index);
            }
        }
    }

    // A filled rectangle with a one-pixel frame.
    void panel(AtlasRect r, std::uint8_t body, std::uint8_t frame)
    {
        // The frame colour covers the whole rectangle first and the body then goes over it, so the
        // order matters. A rectangle two pixels wide or high is all frame.
        fill(r, frame);
        fill({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, body);
    }

    void disc(int cx, int cy, int radius, std::uint8_t index)
    {
        for (int y = cy - radius; y <= cy + radius; ++y) {
            for (int x = cx - radius; x <= cx + radius; ++x) {
                // Squared distances avoid a root. The bounds are inclusive, so a radius of 20
                // gives a disc 41 pixels across.
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                    put(x, y, index);
                }
            }
        }
    }

    // `text` in the kit's letters at `scale` with its top left at (x, y).
    void text(int x, int y, int scale, std::string_view text, std::uint8_t index)
    {
        // Built on the first call and kept for the later ones.
        static FontSpec const letters = kit_font(1, 1, 0, true);
        for (char const c : text) {
            auto const glyph =
                std::find_if(letters.glyphs.begin(), letters.glyphs.end(),
                             [c](FontGlyphSpec const& g) { return g.code == static_cast<std::uint8_t>(c); });
            if (glyph != letters.glyphs.end()) {
                for (int row = 0; row < 7 * scale; ++row) {
                    for (int column = 0; column < 5 * scale; ++column) {
                        // Dividing by scale repeats each letter pixel: at scale 2, rows 0 and 1
                        // both read glyph row 0.
                        std::size_t const at = static_cast<std::size_t>(glyph->y + row / scale) *
                                                   static_cast<std::size_t>(letters.width) +
                                               static_cast<std::size_t>(glyph->x + column / scale);
                        if (letters.pixels[at] != 0) {
                            put(x + column, y + row, index);
                        }
                    }
                }
            }
            // Five columns for the letter and one for the gap. A character without a glyph draws
            // nothing but still takes up this space.
            x += 6 * scale;
        }
    }

    // `text` as large as fits and centred in `r`.
    void centred(AtlasRect r, std::string_view label, std::uint8_t index)
    {
        // The label must not be empty, since its length is a divisor in the next step.
        int const n = static_cast<int>(label.size());
        // The smaller of the two fits wins, but never less than 1, so a label too long for its
        // rectangle runs over it. For "10" in a 240 x 140 rectangle, 238 / 12 and 138 / 7 both
        // give 19.
        int const scale = std::max(1, std::min((r.w - 2) / (6 * n), (r.h - 2) / 7));
        // The gap after the last letter is left out, or the label would sit too far left. At scale
        // 19, "10" is 6 * 19 * 2 - 19 = 209 pixels wide and starts 15 pixels in.
        int const w = 6 * scale * n - scale;
        text(r.x + (r.w - w) / 2, r.y + (r.h - 7 * scale) / 2, scale, label, index);
    }
};

Bytes hud_bmp(Picture const& picture)
{
    return make_bmp8(picture.width, picture.height, hud_palette(), 256, picture.pixels);
}

// Four times the picture as RGBA, index 0 transparent.
std::vector<std::uint8_t> fourfold_rgba(Picture const& picture)
{
    int const w = picture.width * 4;
    int const h = picture.height * 4;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each picture pixel becomes a 4 x 4 block without smoothing.
            std::uint8_t const index =
                picture.pixels[static_cast<std::size_t>(y / 4) * static_cast<std::size_t>(picture.width) +
                               static_cast<std::size_t>(x / 4)];
            // Skipped pixels keep four zero bytes and so stay fully transparent; every other index
            // becomes opaque, even the nearly black hole.
            if (index != clear) {
                std::uint8_t* const p =
                    rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x)) *
                                      4;
                p[0] = hud_colours[index][0];
                p[1] = hud_colours[index][1];
                p[2] = hud_colours[index][2];
                p[3] = 255;
            }
        }
    }
    return rgba;
}

// The order must match race::time_glyph_cells, because primary_picture uses one index for both.
constexpr std::string_view time_glyph_codes = "0123456789:-+.";

// The big digits 0..9 in their cells.
void digits(Picture& p, std::uint8_t index)
{
    // Shared by the primary and secondary pictures, which differ here in colour alone.
    for (int d = 0; d < 10; ++d) {
        p.centred(race::big_digit_cells[static_cast<std::size_t>(d)],
                  std::string(1, static_cast<char>('0' + d)), index);
    }
}

// `icon` less the rows it shares with a time glyph cell in either glyph row: the cells' tables
// start car 1's icon on the alternate glyphs' last row, which must stay clear for both.
AtlasRect clear_of_time_glyphs(AtlasRect icon)
{
    for (AtlasRect glyph : race::time_glyph_cells) {
        // Each cell is tested at its own row and again at the alternate row, with its columns and
        // height unchanged.
        for (int const row : {glyph.y, race::alternate_time_row}) {
            glyph.y = row;
            bool const meets = icon.x < glyph.x + glyph.w && glyph.x < icon.x + icon.w &&
                               icon.y < glyph.y + glyph.h && glyph.y < icon.y + icon.h;
            // The cut is taken off the icon's top, so it applies where the glyph starts at or
            // above the icon. A glyph cell at y 10 with height 8 ends on row 17; an icon starting
            // at 17 shares 10 + 8 - 17 = 1 row, so it moves to 18 and loses one row of height.
            if (meets && icon.y >= glyph.y) {
                int const shared = glyph.y + glyph.h - icon.y;
                icon.y += shared;
                icon.h -= shared;
            }
        }
    }
    return icon;
}

Picture primary_picture(bool km)
{
    Picture p(256, 256);
    digits(p, white);
    for (std::size_t g = 0; g < time_glyph_codes.size(); ++g) {
        std::string const code(1, time_glyph_codes[g]);
        AtlasRect const cell = race::time_glyph_cells[g];
        // Centres a five-column letter: a cell 9 wide puts it 2 pixels in. In a cell 5 wide the
        // division gives 0, and the extra step moves it 1 pixel in.
        int const x = cell.x + (cell.w - 5) / 2 + (cell.w < 6 ? 1 : 0);
        p.text(x, cell.y + 2, 1, code, white);
        // The alternate row repeats the same columns, so a cell's rectangle serves both rows with
        // just its y changed; clear_of_time_glyphs relies on this.
        p.text(x, race::alternate_time_row + 2, 1, code, green);
    }
    for (std::size_t s = 0; s < race::tacho_segment_cells.size(); ++s) {
        // Segments 0 to 6 are green, 7 to 9 yellow and the rest red.
        p.panel(race::tacho_segment_cells[s], s < 7 ? green : s < 10 ? yellow : red, edge);
    }
    struct Plate {
        AtlasRect rect;
        char const* label;
    };
    for (Plate const& plate :
         {Plate{race::speed_plate_cell, km ? "KM/H" : "MPH"}, Plate{race::tacho_plate_cell, "RPM"},
          Plate{race::lap_plate_cell, "LAP"}, Plate{race::time_plate_cell, "TIME"},
          Plate{race::position_plate_cell, "POS"}, Plate{race::split_plate_cell, "SPLIT"}}) {
        p.panel(plate.rect, plate_fill, edge);
        // The label is aligned to the right with three pixels to spare. "LAP" is 6 * 3 - 1 = 17
        // pixels wide, so it starts 20 pixels before the plate's right edge.
        int const label_width = 6 * static_cast<int>(std::string_view(plate.label).size()) - 1;
        p.text(plate.rect.x + plate.rect.w - label_width - 3, plate.rect.y + (plate.rect.h - 7) / 2, 1,
               plate.label, orange);
    }
    for (std::size_t car = 0; car < race::car_icon_cells.size(); ++car) {
        // The paint index follows the icon's position. More than ten icons would run past the end
        // of hud_colours.
        p.panel(clear_of_time_glyphs(race::car_icon_cells[car]), static_cast<std::uint8_t>(car_paint + car),
                edge);
    }
    return p;
}

Picture secondary_picture()
{
    Picture p(256, 256);
    digits(p, yellow);
    for (std::size_t c = 0; c < race::big_digit_cells.size(); ++c) {
        AtlasRect cell = race::big_digit_cells[c];
        // The gear glyphs use the columns of the big digit cells, moved down by a fixed offset, so
        // they lie below the digits drawn above.
        cell.y += race::gear_row_offset;
        // Cells 0 to 9 carry their own index as a digit, cell 10 is "R" in red and cell 11 is "N".
        std::string const label = c == 10 ? "R" : c == 11 ? "N" : std::string(1, static_cast<char>('0' + c));
        p.centred(cell, label, c == 10 ? red : orange);
    }
    return p;
}

Picture housing_picture()
{
    Picture p(128, 128);
    p.panel({8, 8, 112, 112}, housing, edge);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // The centres fall at 38 and 90, so the holes cover 18 to 58 and 70 to 110 in both
            // directions and stay inside the frame.
            p.disc(38 + 52 * column, 38 + 52 * row, 20, hole);
        }
    }
    return p;
}

Picture light_picture(bool lit_green)
{
    Picture p(64, 64);
    // Drawn from the largest disc to the smallest, as each covers part of the one before. Radii 30
    // and 25 leave a dim rim five pixels wide.
    p.disc(32, 32, 30, lit_green ? dim_green : dim_red);
    p.disc(32, 32, 25, lit_green ? green : red);
    p.disc(24, 24, 6, highlight);
    return p;
}

// The kit's letters at twice their size on a 256 x 256 atlas, glyphs in index 1.
FontSpec car_name_spec()
{
    // Both the game font and the upgraded atlas are made from this spec, which keeps their glyphs
    // in the same places.
    return kit_font(2, 1, 0, true, 256, 256);
}

// A loading picture for the game's track `original` (1..10): a sky, hills, a road and the number.
Bytes loading_picture(int original)
{
    std::vector<std::uint8_t> const palette = frontend_kit_palette();
    // Takes levels 0 to 5 for each channel, spread over 0 to 255 in steps of 51, and finds the
    // closest palette entry.
    auto cube = [&palette](int r, int g, int b) {
        return nearest_kit_index(palette, r * 51, g * 51, b * 51);
    };
    std::vector<std::uint8_t> pixels(640 * 480);
    // Ranges over 0 to 2 and sets the red level of the sky, so neighbouring tracks differ in tint.
    int const shift = original % 3;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            std::uint8_t index;
            // The skyline is a jagged wave around row 260 that repeats every 320 / (original + 2)
            // pixels, so higher tracks have narrower hills. For track 2 the factor is 4: x = 20
            // gives 80, in the first half, and 260 + 15 = 275; x = 60 gives 240, in the second
            // half, and 260 - 15 = 245.
            int const hill = 260 + static_cast<int>(30.0 * ((x * (original + 2)) % 320 < 160 ? 1 : -1) *
                                                    (((x * (original + 2)) % 160) / 160.0));
            if (y < hill) {
                index = cube(shift, 1 + y / 160, 5 - y / 240); // sky, lighter towards the horizon
            } else if (y < 360) {
                index = cube(0, 2 + (x / 80 + y / 40) % 2, 0); // fields
            } else if (y < 420) {
                // The road's top six rows and bottom six rows carry red and grey blocks 40 pixels
                // wide; the rest is grey. The added 1 shifts the top band by a block, so at x = 0
                // the top is grey and the bottom red.
                index = (x / 40 + (y < 366 ? 1 : 0)) % 2 == 0 && (y < 366 || y >= 414) ? cube(5, 0, 0)
                                                                                       : cube(2, 2, 2);
            } else {
                index = cube(1, 2, 1);
            }
            pixels[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] = index;
        }
    }
    // The finished pixels are moved into a Picture to reuse its lettering. Its size must equal
    // that of the pixels, since put computes offsets from the width. The colour is an index into
    // the kit's palette, not a Hud value.
    Picture number(640, 480);
    number.pixels = std::move(pixels);
    number.centred({200, 80, 240, 140}, std::to_string(original), nearest_kit_index(palette, 255, 255, 255));
    return kit_image(640, 480, number.pixels);
}

} // namespace

Bytes hud_primary_image(bool km)
{
    return hud_bmp(primary_picture(km));
}

Bytes hud_secondary_image()
{
    return hud_bmp(secondary_picture());
}

Bytes hud_housing_image()
{
    return hud_bmp(housing_picture());
}

Bytes hud_light_image(bool lit_green)
{
    return hud_bmp(light_picture(lit_green));
}

void write_mega_hud_artwork(std::filesystem::path const& ui_root)
{
    std::filesystem::path const hud = ui_root / "original" / "hud";
    // Enlarges the picture and encodes it, so the size passed on must match the factor of 4 in
    // fourfold_rgba.
    auto write = [&hud](char const* name, Picture const& picture) {
        write_bytes(hud / name, encode_webp(picture.width * 4, picture.height * 4, fourfold_rgba(picture)));
    };
    write("primary-km.webp", primary_picture(true));
    write("primary-miles.webp", primary_picture(false));
    write("secondary.webp", secondary_picture());
    write("start-housing.webp", housing_picture());
    write("start-red.webp", light_picture(false));
    write("start-green.webp", light_picture(true));
}

Bytes car_name_font()
{
    return write_font(car_name_spec());
}

void write_mega_car_name_artwork(std::filesystem::path const& ui_root)
{
    FontSpec const spec = car_name_spec();
    std::vector<std::uint8_t> rgba(512 * 512 * 4, 0);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            // Halving the coordinates turns each pixel of the 256-wide spec into a 2 x 2 block.
            if (spec.pixels[static_cast<std::size_t>(y / 2) * 256 + static_cast<std::size_t>(x / 2)] != 0) {
                // Sets all four channels, giving opaque white; pixels outside the glyphs stay
                // transparent.
                std::fill_n(rgba.begin() + (static_cast<std::ptrdiff_t>(y) * 512 + x) * 4, 4,
                            std::uint8_t{255});
            }
        }
    }
    write_bytes(ui_root / "original" / "hud" / "car-name.webp", encode_webp(512, 512, rgba));
}

Bytes write_loadhigh_bfp()
{
    // The font goes first and the tracks follow in ascending order, so track n is member n.
    std::vector<BfpMemberSpec> members{{"FONT", write_font(kit_font(2, 97, 155, true))}};
    for (int original = 1; original <= 10; ++original) {
        members.push_back({"TRACK" + std::to_string(original), loading_picture(original)});
    }
    return write_bfp(members);
}

} // namespace varn::test
