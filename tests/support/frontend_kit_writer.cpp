/*
 * Draws a set of menu artwork by code and writes it in two forms. The archive form paints palette
 * indices on an Image, wraps them with kit_image and collects the results in a list whose
 * positions are the member numbers. Most colours come from cube(), whose index arithmetic must
 * agree with frontend_kit_palette. The WebP form writes RGBA files below a UI root; its font
 * atlases start from the same FontSpec builders, so they keep the cell layout of the archive fonts
 * at four times the size.
 */
#include "tests/support/frontend_kit_writer.hpp"

#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/webp_writer.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace varn::test {

namespace {

// The kit's letters, 5 x 7, '#' set.
std::map<char, std::array<char const*, 7>> const& letters()
{
    // Built on first use and kept for the whole run, so pointers into it stay valid. The map sorts
    // by character code, and kit_font lays out its glyphs in that order.
    static std::map<char, std::array<char const*, 7>> const table{
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
        {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
        {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
        {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
        {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
        {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
        {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
        {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
        {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
        {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
        {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
        {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
        {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
        {';', {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}},
        {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
        {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
        {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
        {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
        {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
        {'"', {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."}},
        {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
        {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
        {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}},
        {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
        {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
        {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
        {'#', {".#.#.", "#####", ".#.#.", ".#.#.", ".#.#.", "#####", ".#.#."}},
        {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
        {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    };
    return table;
}

// Finds the dots of a character, with small letters folded onto the capitals. A character without
// a picture, such as the space, gives null, and the caller must test for it.
std::array<char const*, 7> const* letter(char c)
{
    auto const& table = letters();
    char const key = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    auto const it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

// A picture of palette indices, one byte per pixel, top row first and without row padding. fill()
// clips to the picture, and frame() and text() inherit that by drawing through it; at() checks
// nothing, so its callers must stay inside. Index 0, the default fill, is what the drawing code
// treats as empty.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Image(int w, int h, std::uint8_t fill = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill)
    {
    }
    // Row-major position: (3, 2) in a picture 640 wide is pixel 1283.
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void fill(int x0, int y0, int w, int h, std::uint8_t index)
    {
        // The loop bounds do the clipping: a fill 5 wide from x = -2 paints columns 0 to 2, and
        // one wholly outside paints nothing.
        for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
            for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) {
                at(x, y) = index;
            }
        }
    }
    void frame(int x0, int y0, int w, int h, int thickness, std::uint8_t index)
    {
        // Four bars that overlap at the corners. The lower and right ones are moved in by
        // `thickness`, so the frame stays within w x h: with y0 = 58, h = 364 and thickness 2 the
        // lower bar is rows 420 and 421.
        fill(x0, y0, w, thickness, index);
        fill(x0, y0 + h - thickness, w, thickness, index);
        fill(x0, y0, thickness, h, index);
        fill(x0 + w - thickness, y0, thickness, h, index);
    }
    // Kit letters at (x, y), `scale` pixels per dot.
    void text(std::string_view s, int x, int y, int scale, std::uint8_t index)
    {
        for (char const c : s) {
            if (auto const* g = letter(c)) {
                for (int row = 0; row < 7; ++row) {
                    for (int column = 0; column < 5; ++column) {
                        if ((*g)[row][column] == '#') {
                            fill(x + column * scale, y + row * scale, scale, scale, index);
                        }
                    }
                }
            }
            // Five dots and one empty column. The step is also taken for characters without a
            // picture, which therefore leave a gap of the same width.
            x += 6 * scale;
        }
    }
};

// Index of a colour in the 6 x 6 x 6 cube. Each channel must be 0 to 5, which gives 16 for (0, 0,
// 0) up to 231 for (5, 5, 5); frontend_kit_palette fills the entries through the same formula.
std::uint8_t cube_entry(int r, int g, int b)
{
    return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

// The cube entries that frontend_kit_palette overwrites with fixed colours. This list and the
// calls there must name the same indices, or cube() would hand out an index that shows another
// colour.
bool special(int index)
{
    return index == 40 || index == 93 || index == 97 || index == 144 || index == 155;
}

// The cube colour, or its neighbour in blue where the entry holds one of the fixed menu colours.
std::uint8_t cube(int r, int g, int b)
{
    // Pure green (0, 4, 0) is entry 40, which is fixed, and as its blue is 0 it moves up to 41.
    // Entry 144 is (3, 3, 2) and moves down to 143. None of the five neighbours is fixed itself,
    // so one step is enough.
    return special(cube_entry(r, g, b)) ? cube_entry(r, g, b > 0 ? b - 1 : b + 1) : cube_entry(r, g, b);
}

// Backdrop hues per background: the base cube colours of the gradient.
constexpr std::array<std::array<int, 3>, 8> backdrop_hues{
    {{0, 1, 3}, {3, 1, 0}, {3, 0, 0}, {0, 1, 2}, {0, 0, 3}, {2, 0, 2}, {1, 2, 3}, {0, 2, 1}}};

Bytes backdrop(int b)
{
    Image image(640, 480);
    auto const hue = backdrop_hues[static_cast<std::size_t>(b)];
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // Brighter at the top and never black below, as the upgraded backdrops: every hue
            // channel keeps at least the cube's first step, so the picture fills the window.
            int const level = 5 - (y * 5 / 480);
            // Diagonal stripes 40 pixels wide, since x + y is constant along them, each one step
            // darker than its surroundings.
            bool const stripe = ((x + y) / 40) % 2 == 0;
            // In the lowest fifth, from y = 384, level is already 1 and the lower limit holds the
            // stripe at 1 too, so the stripes vanish there.
            int const k = stripe ? std::max(level - 1, 1) : level;
            // Adding 4 rounds the division up: hue 1 at k = 1 gives 5 / 5 = 1 and not 0, while hue
            // 0 gives 4 / 5 = 0 and stays off. Hue 3 at k = 5 gives 3, so the result never leaves
            // the cube's range.
            image.at(x, y) = cube((hue[0] * k + 4) / 5, (hue[1] * k + 4) / 5, (hue[2] * k + 4) / 5);
        }
    }
    // The palette takes the tint of the same background number as the hue used above.
    return kit_image(640, 480, image.pixels, b);
}

// Grid lines every 32 pixels on a dark blue ground, for background `b`, which must be 0 to 7. The
// second panel doubles the steps so that it differs from the first.
Bytes panel(int b, bool second)
{
    Image image(640, 480);
    auto const hue = backdrop_hues[static_cast<std::size_t>(b)];
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool const grid = x % 32 == 0 || y % 32 == 0;
            int const shade = second ? 2 : 1;
            // The hue is cut to 0 or 1 per channel, so only its tint remains, and blue gets one
            // step more to lift the line off the ground. Hue (0, 1, 3) gives cube(0, 1, 2) on the
            // first panel and cube(0, 2, 3) on the second.
            image.at(x, y) = grid ? cube(std::min(hue[0], 1) * shade, std::min(hue[1], 1) * shade,
                                         std::min(hue[2], 1) * shade + 1)
                                  : cube(0, 0, second ? 2 : 1);
        }
    }
    return kit_image(640, 480, image.pixels, b);
}

// With `panel_frame` false the picture stays index 0 throughout: a member of full size that draws
// nothing of its own.
Bytes decoration(bool panel_frame)
{
    Image image(640, 480);
    if (panel_frame) {
        // The frame covers x 31 to 608 and y 58 to 421. The line below it runs from 33 to 606,
        // exactly between the two side bars.
        image.frame(31, 58, 578, 364, 2, cube(4, 4, 5));
        image.fill(33, 416, 574, 2, cube(2, 2, 4));
    }
    return kit_image(640, 480, image.pixels);
}

// Plain shapes of the icons' pictures, in coordinates of one 88x56 icon.
struct IconPen {
    // Held by reference, so the sheet must outlive the pen. disc(), triangle() and line() scan the
    // whole 88 x 56 area from (x0, y0) and write through the unchecked at(), so that area must lie
    // inside the sheet. rect() is clipped to the sheet, not to the icon.
    Image& sheet;
    int x0;
    int y0;

    void rect(int x, int y, int w, int h, std::uint8_t index) { sheet.fill(x0 + x, y0 + y, w, h, index); }
    // A disc, or with `inner` a ring; only its part between `from_x` and `to_x`.
    void disc(double cx, double cy, double r, std::uint8_t index, double inner = -1.0, double from_x = 0.0,
              double to_x = 88.0)
    {
        for (int y = 0; y < 56; ++y) {
            for (int x = 0; x < 88; ++x) {
                // Distance from the pixel's centre, hence the half. The default `inner` of -1 is
                // below any distance, so a plain disc keeps its middle.
                double const d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // The x limits cut arcs out of a ring: centre x 40, radii 9 to 12 and from_x 46
                // leave just the part right of 46, a sound wave.
                if (d <= r && d > inner && x + 0.5 > from_x && x + 0.5 < to_x) {
                    sheet.at(x0 + x, y0 + y) = index;
                }
            }
        }
    }
    // A filled triangle.
    void triangle(double ax, double ay, double bx, double by, double cx, double cy, std::uint8_t index)
    {
        // Cross product of the edge p-q with the point: its sign tells on which side of the edge
        // the point lies, and 0 means on the line.
        auto side = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        for (int y = 0; y < 56; ++y) {
            for (int x = 0; x < 88; ++x) {
                double const px = x + 0.5;
                double const py = y + 0.5;
                double const d1 = side(ax, ay, bx, by, px, py);
                double const d2 = side(bx, by, cx, cy, px, py);
                double const d3 = side(cx, cy, ax, ay, px, py);
                bool const negative = d1 < 0 || d2 < 0 || d3 < 0;
                bool const positive = d1 > 0 || d2 > 0 || d3 > 0;
                // Inside means that the three signs do not disagree. This accepts corners given in
                // either turning direction, and points on an edge count as inside, so triangles
                // that share an edge leave no gap.
                if (!(negative && positive)) {
                    sheet.at(x0 + x, y0 + y) = index;
                }
            }
        }
    }
    // A stroke `width` pixels wide.
    void line(double ax, double ay, double bx, double by, double width, std::uint8_t index)
    {
        double const dx = bx - ax;
        double const dy = by - ay;
        // The lower limit keeps the division below defined when both ends are the same point; t is
        // then 0 and the stroke becomes a round dot.
        double const length2 = std::max(dx * dx + dy * dy, 1e-9);
        for (int y = 0; y < 56; ++y) {
            for (int x = 0; x < 88; ++x) {
                double const px = x + 0.5 - ax;
                double const py = y + 0.5 - ay;
                // Position of the nearest point along the stroke, 0 at a and 1 at b. The clamp
                // stops it at the ends, which gives them round caps of radius width / 2.
                double const t = std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
                if (std::hypot(px - t * dx, py - t * dy) <= width / 2) {
                    sheet.at(x0 + x, y0 + y) = index;
                }
            }
        }
    }
};

// The picture of a menu icon by what its rows lead to, drawn over the badge.
void icon_picture(IconPen& pen, int id)
{
    std::uint8_t const white = cube(5, 5, 5);
    // Black as cube entry 16 and not index 0: icon() reads 0 in the picture as unpainted and shows
    // the badge through it.
    std::uint8_t const dark = cube(0, 0, 0);
    std::uint8_t const grey = cube(3, 3, 3);
    std::uint8_t const red = cube(5, 0, 0);
    std::uint8_t const gold = cube(5, 4, 0);
    std::uint8_t const green = cube(0, 4, 0);
    std::uint8_t const blue = cube(0, 1, 5);
    // A head and the upper part of a larger disc as shoulders. The last rect sets rows 41 to 50
    // back to 0 and so cuts off the lower half of that disc; anything drawn there earlier, in the
    // 24 columns around cx, would be erased too.
    auto person = [&](double cx, std::uint8_t colour) {
        pen.disc(cx, 18, 6, colour);
        pen.disc(cx, 40, 11, colour);
        pen.rect(static_cast<int>(cx) - 12, 41, 24, 10, 0);
    };
    // Tip at x 64 when it points right and at 24 when left. The shaft starts at the base of the
    // head, so both forms span x 24 to 63.
    auto arrow = [&](bool right, std::uint8_t colour) {
        double const tip = right ? 64 : 24;
        double const base = right ? 48 : 40;
        pen.triangle(tip, 28, base, 14, base, 42, colour);
        pen.rect(right ? 24 : 40, 23, 24, 10, colour);
    };
    // Eight strokes, 45 degrees apart, reach 17 pixels from the centre. The disc of radius 13
    // covers all but their ends, which remain as teeth, and the dark disc makes the hole.
    auto cog = [&](std::uint8_t colour) {
        for (int k = 0; k < 8; ++k) {
            double const a = k * 3.14159265358979 / 4;
            pen.line(44, 28, 44 + 17 * std::cos(a), 28 + 17 * std::sin(a), 6, colour);
        }
        pen.disc(44, 28, 13, colour);
        pen.disc(44, 28, 5, dark);
    };
    // The ids are the numbers that icon_sheet counts through. Within a case the order of calls
    // matters, as later shapes paint over earlier ones.
    switch (id) {
    case 1: // qualifying: the start lights
        pen.rect(34, 8, 20, 40, dark);
        pen.disc(44, 16, 5, red);
        pen.disc(44, 28, 5, gold);
        pen.disc(44, 40, 5, green);
        break;
    case 2: // championship: a cup
        pen.disc(29, 18, 7, gold, 4);
        pen.disc(59, 18, 7, gold, 4);
        // The bowl is the lower half of this disc: the next rect clears rows 0 to 11 across the
        // whole icon. The rim has to come after that, or its upper rows would be cleared as well.
        pen.disc(44, 12, 16, gold);
        pen.rect(0, 0, 88, 12, 0);
        pen.rect(28, 10, 32, 3, gold);
        pen.rect(41, 27, 6, 12, gold);
        pen.rect(33, 39, 22, 6, gold);
        break;
    case 3: // start race: the chequered flag
        pen.rect(24, 8, 3, 42, dark);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 6; ++column) {
                // Squares of 6 pixels, white where row + column is even; 6 x 4 of them make a flag
                // of 36 x 24 beside the pole.
                pen.rect(27 + 6 * column, 8 + 6 * row, 6, 6, (row + column) % 2 == 0 ? white : dark);
            }
        }
        break;
    case 7: // quit: a door and the way out
        pen.rect(26, 8, 22, 40, cube(3, 1, 0));
        pen.rect(42, 26, 3, 4, gold);
        arrow(true, white);
        break;
    case 8: // English
        pen.rect(22, 12, 44, 32, white);
        pen.rect(22, 25, 44, 6, red);
        pen.rect(41, 12, 6, 32, red);
        break;
    case 9: // French
        pen.rect(22, 12, 15, 32, blue);
        pen.rect(37, 12, 14, 32, white);
        pen.rect(51, 12, 15, 32, red);
        break;
    case 10: // German
        pen.rect(22, 12, 44, 11, dark);
        pen.rect(22, 23, 44, 10, red);
        pen.rect(22, 33, 44, 11, gold);
        break;
    case 13: // continue
        arrow(true, green);
        break;
    case 14: // stereo or mono: two speakers, each sounding outwards
        pen.rect(36, 22, 6, 12, white);
        pen.triangle(38, 28, 28, 16, 28, 40, white);
        pen.rect(46, 22, 6, 12, white);
        pen.triangle(50, 28, 60, 16, 60, 40, white);
        // Both rings have radii 17 to 20. The first keeps only what lies left of x 24 and the
        // second only what lies right of 64, so each speaker gets its outer wave.
        pen.disc(40, 28, 20, white, 17, 0, 24);
        pen.disc(48, 28, 20, white, 17, 64);
        break;
    case 16: // back
        arrow(false, gold);
        break;
    case 17: // time trial: a stopwatch
        pen.disc(44, 30, 16, white);
        pen.disc(44, 30, 12, dark);
        pen.rect(40, 8, 8, 6, white);
        pen.line(44, 30, 44, 21, 3, white);
        pen.line(44, 30, 51, 33, 3, red);
        break;
    case 18: // music: a note
        pen.disc(36, 38, 7, white);
        pen.disc(56, 34, 7, white);
        pen.rect(40, 10, 4, 28, white);
        pen.rect(60, 8, 4, 26, white);
        pen.line(42, 12, 62, 8, 6, white);
        break;
    case 19:
    case 33: // the sound volume: a speaker sounding
        pen.rect(22, 22, 8, 12, white);
        pen.triangle(28, 28, 42, 14, 42, 42, white);
        pen.disc(40, 28, 12, white, 9, 46);
        pen.disc(40, 28, 20, white, 17, 48);
        break;
    case 20:
    case 51: // controller: a gamepad
        pen.disc(30, 30, 11, grey);
        pen.disc(58, 30, 11, grey);
        pen.rect(30, 19, 28, 22, grey);
        pen.rect(24, 28, 12, 4, dark);
        pen.rect(28, 24, 4, 12, dark);
        pen.disc(56, 27, 3, red);
        pen.disc(62, 33, 3, green);
        break;
    case 24: // one player
        person(44, white);
        break;
    case 25: // players
        person(32, grey);
        person(56, white);
        break;
    case 26:
    case 56: // options: a cog
        cog(white);
        break;
    case 27: // laps: a loop of track
        pen.disc(44, 28, 20, grey, 13);
        // The start line: rows 41 to 49 cross the lower part of the ring, which runs from 13 to 20
        // pixels below the centre at y 28.
        pen.rect(42, 41, 4, 9, white);
        pen.triangle(56, 6, 66, 14, 54, 16, white);
        break;
    case 28: // weather: sun and cloud
        pen.disc(36, 22, 11, gold);
        pen.disc(50, 34, 9, white);
        pen.disc(60, 36, 7, white);
        pen.disc(40, 38, 6, white);
        pen.rect(40, 36, 20, 8, white);
        break;
    case 30: // load: a disk
        pen.rect(28, 10, 32, 36, blue);
        pen.rect(34, 10, 20, 12, grey);
        pen.rect(47, 12, 4, 8, blue);
        pen.rect(33, 30, 22, 14, white);
        break;
    case 31: // single race: a car
        pen.rect(20, 26, 48, 12, red);
        pen.triangle(30, 26, 38, 16, 54, 26, red);
        pen.rect(38, 17, 12, 9, red);
        pen.triangle(40, 25, 40, 19, 47, 25, cube(2, 4, 5));
        pen.disc(30, 38, 6, dark);
        pen.disc(58, 38, 6, dark);
        pen.disc(30, 38, 2, grey);
        pen.disc(58, 38, 2, grey);
        break;
    case 32: // showdown: a star
        // Each point of the star is two triangles from the centre to a tip at radius 22 and to the
        // notches at radius 9, 36 degrees to either side. The angle starts at -90 degrees and y
        // grows downwards, so the first tip is at the top, (44, 7).
        for (int k = 0; k < 5; ++k) {
            double const pi = 3.14159265358979;
            double const a = -pi / 2 + k * 2 * pi / 5;
            double const b = a + pi / 5;
            double const c = a - pi / 5;
            pen.triangle(44, 29, 44 + 22 * std::cos(a), 29 + 22 * std::sin(a), 44 + 9 * std::cos(b),
                         29 + 9 * std::sin(b), gold);
            pen.triangle(44, 29, 44 + 22 * std::cos(a), 29 + 22 * std::sin(a), 44 + 9 * std::cos(c),
                         29 + 9 * std::sin(c), gold);
        }
        break;
    case 34: // new game
        pen.rect(38, 10, 12, 36, green);
        pen.rect(26, 22, 36, 12, green);
        break;
    case 36: // high scores: a podium
        pen.rect(36, 16, 16, 32, gold);
        pen.rect(20, 26, 16, 22, grey);
        pen.rect(52, 32, 16, 16, cube(4, 2, 1));
        break;
    case 49: // join a game: into the network
        pen.rect(48, 12, 18, 32, grey);
        pen.rect(52, 16, 10, 24, dark);
        pen.triangle(50, 28, 38, 18, 38, 38, green);
        pen.rect(20, 24, 18, 8, green);
        break;
    case 50: // Linkup: two linked computers
        pen.rect(16, 14, 22, 16, grey);
        pen.rect(19, 17, 16, 10, blue);
        pen.rect(50, 14, 22, 16, grey);
        pen.rect(53, 17, 16, 10, blue);
        pen.rect(24, 30, 6, 6, grey);
        pen.rect(58, 30, 6, 6, grey);
        pen.rect(26, 36, 38, 4, white);
        break;
    case 57: // configure the keyboard
        pen.rect(16, 16, 56, 26, grey);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 8; ++column) {
                // Every second row of keys is moved 2 pixels to the right. The last key then ends
                // at x 66, still inside the case, which ends at 71.
                pen.rect(19 + 6 * column + (row % 2) * 2, 19 + 7 * row, 4, 5, white);
            }
        }
        break;
    case 58: // graphics: a screen with a hill
        pen.rect(20, 8, 48, 32, grey);
        pen.rect(23, 11, 42, 26, cube(1, 3, 5));
        pen.triangle(23, 37, 38, 20, 53, 37, green);
        pen.disc(56, 18, 4, gold);
        pen.rect(40, 40, 8, 6, grey);
        pen.rect(32, 46, 24, 3, grey);
        break;
    default: // any other row: a diamond
        // Two triangles share the base line at y 28, one up to y 10 and one down to y 46.
        pen.triangle(44, 10, 30, 28, 58, 28, white);
        pen.triangle(44, 46, 30, 28, 58, 28, white);
        break;
    }
}

// An 88x56 icon: a rounded badge of its own colour with a picture of what its row does.
void icon(Image& sheet, int x0, int y0, int id, bool selected)
{
    // The base-3 digits of the id, each plus 1, choose the channels: id 14 has the digits 2, 1, 1
    // and gives cube(3, 2, 2). Ids that lie 27 apart share a badge colour, and only the picture
    // tells them apart.
    std::uint8_t const colour = cube(id % 3 + 1, (id / 3) % 3 + 1, (id / 9) % 3 + 1);
    std::uint8_t const edge = selected ? 144 : cube(4, 4, 4);
    // The picture is drawn on a scratch image first, so that its index 0 can mean unpainted and
    // the badge outline can trim whatever sticks out.
    Image picture(88, 56);
    IconPen pen{picture, 0, 0};
    icon_picture(pen, id);
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 88; ++x) {
            double const dx = (x - 43.5) / 44.0;
            double const dy = (y - 27.5) / 28.0;
            // Fourth powers instead of squares turn the ellipse into a rounded rectangle. The
            // corner pixel (0, 0) has t of about 1.89 and is left alone; the middle of the left
            // side has about 0.96 and falls in the edge band.
            double const t = dx * dx * dx * dx + dy * dy * dy * dy;
            if (t <= 1.0) {
                std::uint8_t const drawn = picture.at(x, y);
                // The edge wins over the picture, the picture over the badge colour.
                sheet.at(x0 + x, y0 + y) = t > 0.7 ? edge : drawn != 0 ? drawn : colour;
            }
        }
    }
}

// A triangle in a w x h box with its tip at the left, right or, for any other `direction`, at the
// top. The two lines of pixels at the base end stay empty. Index 144 marks the selected state and
// 40 the normal one, both fixed menu colours.
void arrow(Image& sheet, int x0, int y0, int w, int h, char direction, bool selected)
{
    std::uint8_t const colour = selected ? 144 : 40;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool inside = false;
            if (direction == 'l') {
                // The half height allowed grows with x from the tip, multiplied out to avoid a
                // rounding division. In a 24 x 30 box at x = 12 the test is |y - 15| * 24 <= 180,
                // so 7 rows to either side of the middle.
                inside = std::abs(y - h / 2) * w <= x * (h / 2) && x < w - 2;
            } else if (direction == 'r') {
                inside = std::abs(y - h / 2) * w <= (w - 1 - x) * (h / 2) && x > 1;
            } else {
                inside = std::abs(x - w / 2) * h <= y * (w / 2) && y < h - 2;
            }
            if (inside) {
                sheet.at(x0 + x, y0 + y) = colour;
            }
        }
    }
}

// One sheet of 12 icons in two states. Three columns of 89 and eight rows of 57, each with a 1
// pixel gap, plus the first gap give 268 x 457. Normal and selected icons take alternate rows, the
// selected one directly below its partner.
Bytes icon_sheet(int sheet)
{
    Image image(268, 457);
    // Sheets 0 to 2 run on from 1, 13 and 25, while sheet 3 starts at 49, so ids 37 to 48 are on
    // no sheet.
    int const first = sheet == 3 ? 49 : 1 + 12 * sheet;
    for (int n = 1; n <= 12; ++n) {
        int const column = (n - 1) % 3;
        int const row = (n - 1) / 3;
        if (sheet == 1 && row == 3) {
            continue; // the arrows' place
        }
        // The fifth icon of sheet 0 is id 5 in column 1, row 1: its normal state is at (90, 115)
        // and its selected state at (90, 172).
        icon(image, 1 + 89 * column, 1 + 57 * (2 * row), first + n - 1, false);
        icon(image, 1 + 89 * column, 1 + 57 * (2 * row + 1), first + n - 1, true);
    }
    if (sheet == 1) {
        // These use the space from y 343 down that the loop above left empty. Each selected arrow
        // is 90 pixels to the left of its normal one.
        arrow(image, 154, 400, 24, 30, 'l', false);
        arrow(image, 64, 400, 24, 30, 'l', true);
        arrow(image, 91, 400, 24, 30, 'r', false);
        arrow(image, 1, 400, 24, 30, 'r', true);
        arrow(image, 91, 344, 30, 24, 'u', false);
        arrow(image, 1, 344, 30, 24, 'u', true);
    }
    return kit_image(268, 457, image.pixels);
}

// A disc in the colour of `award`, which indexes the four colours unchecked and so must be 0 to 3.
Bytes badge(int award)
{
    Image image(24, 24);
    std::uint8_t const colours[4] = {cube(2, 2, 2), cube(5, 4, 0), cube(4, 4, 4), cube(4, 2, 1)};
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            double const dx = x - 11.5;
            double const dy = y - 11.5;
            // Radius 11 around the centre of the square. Column 0 has dx = -11.5, already 132.25,
            // so the disc covers columns 1 to 22 and the rim stays index 0.
            if (dx * dx + dy * dy <= 121.0) {
                image.at(x, y) = colours[award];
            }
        }
    }
    return kit_image(24, 24, image.pixels);
}

Bytes records_picture()
{
    Image image(128, 64);
    // One {x, y, width, height} per car in the shared picture; the position in the list is the car
    // number.
    constexpr std::array<std::array<int, 4>, 10> rects{{{69, 0, 28, 23},
                                                        {43, 47, 39, 15},
                                                        {41, 23, 24, 24},
                                                        {0, 51, 43, 11},
                                                        {82, 48, 33, 14},
                                                        {42, 0, 27, 19},
                                                        {16, 1, 26, 25},
                                                        {17, 26, 18, 25},
                                                        {65, 24, 30, 23},
                                                        {0, 0, 16, 43}}};
    for (std::size_t car = 0; car < rects.size(); ++car) {
        auto const& r = rects[car];
        int const c = static_cast<int>(car);
        // Red and green repeat after nine cars, but blue runs with a period of four: car 0 gets
        // (2, 2, 5) and car 9 gets (2, 2, 4), so all ten differ. The white frame goes on
        // afterwards, or the fill would cover it.
        image.fill(r[0], r[1], r[2], r[3], cube(c % 3 + 2, (c / 3) % 3 + 2, 5 - c % 4));
        image.frame(r[0], r[1], r[2], r[3], 1, cube(5, 5, 5));
    }
    return kit_image(128, 64, image.pixels);
}

Bytes unavailable_mark()
{
    Image image(88, 56);
    for (int i = 0; i < 56; ++i) {
        // The slope of the diagonal, 88 columns over 56 rows. In the last row x is 86, so one
        // stroke would reach column 89 and the other start at -2; fill() clips both.
        int const x = i * 88 / 56;
        image.fill(x, i, 4, 1, cube(5, 0, 0));
        image.fill(84 - x, i, 4, 1, cube(5, 0, 0));
    }
    return kit_image(88, 56, image.pixels);
}

// An underline for an 11 x 25 cell: only the lowest four rows are painted, and the rest stays
// index 0.
Bytes name_cursor()
{
    Image image(11, 25);
    image.fill(0, 21, 11, 4, 144);
    return kit_image(11, 25, image.pixels);
}

// Coloured rings at 4:3. `quarter`, 0 to 3, shifts red up and blue down, so the four pictures
// differ in colour.
Bytes honors_backdrop(int quarter, int width)
{
    int const height = width * 3 / 4;
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rings are width / 12 thick, so the three sizes show the same design: the corner
            // falls in ring 7 whether the width is 640 or 320.
            int const ring = static_cast<int>(std::hypot(x - width / 2.0, y - height / 2.0) * 12 / width);
            image.at(x, y) = cube(std::min(5, quarter + ring % 3), 1 + ring % 2, 3 - quarter % 3);
        }
    }
    return kit_image(width, height, image.pixels);
}

// Units to 16.16 fixed point, rounded to nearest: 1.5 becomes 98304. The value must stay within
// about 32768 either way to fit in 32 bits.
std::int32_t q16(double value)
{
    return static_cast<std::int32_t>(std::lround(value * 65536.0));
}

// A closed ribbon of road in the x-y plane with the normals along +z. The track number changes
// both radii and the number of bulges, so each preview has its own outline.
Bytes track_preview(int track)
{
    Kr3dSpec spec;
    Kr3dMeshSpec road;
    road.name = "TRACK" + std::to_string(track);
    constexpr int segments = 32;
    double const rx = 16.0 + track;
    double const ry = 10.0 + (track % 4) * 2.0;
    for (int i = 0; i < segments; ++i) {
        double const a = 6.283185307179586 * i / segments;
        // The factor in front of the angle is a whole number, 2 to 4, so the bulge is the same at
        // 0 and at the full turn and the ribbon closes without a step.
        double const wobble = 1.0 + 0.15 * std::sin(a * (2 + track % 3));
        // An outer and then an inner vertex per step, which is what the indices 2 * i and 2 * i +
        // 1 below count on.
        for (double const r : {1.0, 0.82}) {
            Kr3dVertexSpec v;
            v.x = q16(std::cos(a) * rx * r * wobble);
            v.y = q16(std::sin(a) * ry * r * wobble);
            v.z = 0;
            v.nx = 0;
            v.ny = 0;
            v.nz = 0x10000;
            road.vertices.push_back(v);
        }
    }
    for (int i = 0; i < segments; ++i) {
        auto const o0 = static_cast<std::uint16_t>(2 * i);
        auto const i0 = static_cast<std::uint16_t>(2 * i + 1);
        // The modulo joins the last segment to the first: for i = 31 the next pair is vertices 0
        // and 1, not 64 and 65.
        auto const o1 = static_cast<std::uint16_t>(2 * ((i + 1) % segments));
        auto const i1 = static_cast<std::uint16_t>(2 * ((i + 1) % segments) + 1);
        std::array<std::uint8_t, 4> const grey{140, 140, 140, 0};
        std::array<std::uint8_t, 4> const kerb = i % 2 == 0 ? std::array<std::uint8_t, 4>{40, 40, 230, 0}
                                                            : std::array<std::uint8_t, 4>{230, 230, 230, 0};
        // Two triangles per segment, cut from o0 to i1. Segments 0, 8, 16 and 24 have the first
        // one in the kerb colour, and the second one of segment 0 alone carries texture 0 as the
        // start mark.
        road.faces.push_back({{o0, o1, i1}, -1, i % 8 == 0 ? kerb : grey, 0});
        road.faces.push_back({{o0, i1, i0}, static_cast<std::int16_t>(i == 0 ? 0 : -1), grey, 0});
    }
    spec.meshes.push_back(road);
    Kr3dNodeSpec node;
    node.variants = {0};
    spec.nodes.push_back(node);
    Image checker(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Squares of 2 x 2 pixels in the fixed entries 97, nearly white, and 1, nearly black,
            // which do not change with the palette's hue.
            checker.at(x, y) = (x / 2 + y / 2) % 2 == 0 ? 97 : 1;
        }
    }
    spec.textures.push_back({"START", kit_image(8, 8, checker.pixels), std::nullopt});
    return write_kr3d(spec);
}

// Fills an RGBA buffer, top row first, by asking `colour` for each pixel; `seed` is passed through
// unchanged. The plain function pointer means that a lambda given here cannot capture, so whatever
// it needs has to travel in `seed`.
std::vector<std::uint8_t> solid_rgba(int width, int height,
                                     std::array<std::uint8_t, 4> (*colour)(int, int, int), int seed)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto const c = colour(x, y, seed);
            std::copy(c.begin(), c.end(), rgba.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4);
        }
    }
    return rgba;
}

} // namespace

// 256 entries in the order blue, green, red, 0. Entry 0 stays black, 2 to 15 are tinted by `hue`,
// 16 to 231 are the colour cube and 232 to 255 greys. The fixed colours are set last because all
// of them but entry 1 lie inside the cube and would otherwise be overwritten by it.
std::vector<std::uint8_t> frontend_kit_palette(int hue)
{
    std::vector<std::uint8_t> palette(1024, 0);
    auto set = [&palette](int i, int r, int g, int b) {
        palette[static_cast<std::size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(b);
        palette[static_cast<std::size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(g);
        palette[static_cast<std::size_t>(i) * 4 + 2] = static_cast<std::uint8_t>(r);
    };
    // The mask wraps the hue into the eight entries, so 8 means the same as 0.
    auto const tint = backdrop_hues[static_cast<std::size_t>(hue & 7)];
    // A ramp in the backdrop's tint. For hue 0, (0, 1, 3), entry 15 has v = 240 and becomes (96,
    // 144, 240); the largest tint, 3, gives v itself, so nothing exceeds a byte.
    for (int i = 2; i < 16; ++i) {
        int const v = i * 16;
        set(i, v * (2 + tint[0]) / 5, v * (2 + tint[1]) / 5, v * (2 + tint[2]) / 5);
    }
    // Six steps of 51 cover 0 to 255 exactly.
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                set(cube_entry(r, g, b), r * 51, g * 51, b * 51);
            }
        }
    }
    // 24 greys from 8 to 238 in steps of 10, finer than the cube's own.
    for (int i = 232; i < 256; ++i) {
        int const v = 8 + (i - 232) * 10;
        set(i, v, v, v);
    }
    set(1, 8, 8, 12);
    set(40, 150, 170, 210);
    set(93, 255, 140, 0);
    set(97, 240, 240, 240);
    set(144, 255, 220, 0);
    set(155, 0, 0, 0);
    return palette;
}

// The entry with the smallest squared distance in red, green and blue; `palette` must hold 256
// entries of 4 bytes. The search begins at 1, so index 0 is never the answer, and on a tie the
// lowest index wins: exact black gives 16, although 155 is black too.
std::uint8_t nearest_kit_index(std::span<std::uint8_t const> palette, int r, int g, int b)
{
    int best = 1;
    int best_distance = 1 << 30;
    for (int i = 1; i < 256; ++i) {
        int const db = palette[static_cast<std::size_t>(i) * 4] - b;
        int const dg = palette[static_cast<std::size_t>(i) * 4 + 1] - g;
        int const dr = palette[static_cast<std::size_t>(i) * 4 + 2] - r;
        int const d = dr * dr + dg * dg + db * db;
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// A blending table: the entry at c * 256 + bg is the palette index nearest to the average of the
// colours c and bg. As nearest_kit_index never gives 0, no pair blends to index 0, not even 0 with
// 0.
Bytes frontend_alias_table(std::span<std::uint8_t const> palette)
{
    Bytes table(65536);
    std::map<int, std::uint8_t> nearest; // by packed mean colour: most pairs repeat
    for (int c = 0; c < 256; ++c) {
        for (int bg = 0; bg < 256; ++bg) {
            auto channel = [&](int k) {
                return (palette[static_cast<std::size_t>(c) * 4 + k] +
                        palette[static_cast<std::size_t>(bg) * 4 + k]) /
                       2;
            };
            // Each mean is at most 255, so the three fit side by side without mixing. The cache
            // lives for one call only, since its answers depend on this palette.
            int const key = channel(2) << 16 | channel(1) << 8 | channel(0);
            auto found = nearest.find(key);
            if (found == nearest.end()) {
                found = nearest.emplace(key, nearest_kit_index(palette, channel(2), channel(1), channel(0)))
                            .first;
            }
            table[static_cast<std::size_t>(c) * 256 + bg] = found->second;
        }
    }
    return table;
}

// Wraps width x height indices, top row first, as an 8-bit BMP with the kit palette. `hue` changes
// just entries 2 to 15, so cube and fixed colours look the same in each image whatever its hue.
Bytes kit_image(int width, int height, std::span<std::uint8_t const> pixels, int hue)
{
    std::vector<std::uint8_t> const palette = frontend_kit_palette(hue);
    return make_bmp8(width, height, palette, 256, pixels);
}

// Scales the kit letters into an atlas of 16 cells per row. `row_scale` of 0 means square dots. A
// non-zero `outline` adds a shadow one pixel down and to the right, and a non-empty `rows`
// replaces `body` with one colour per pixel row. Atlas and cell sizes are minimums that grow to
// fit the letters.
FontSpec kit_font(int scale, std::uint8_t body, std::uint8_t outline, bool with_parentheses, int atlas_width,
                  int atlas_height, std::vector<std::uint8_t> const& rows, int cell_height, int row_scale)
{
    int const row_pixels = row_scale != 0 ? row_scale : scale;
    std::string codes;
    for (auto const& [code, rows_of_letter] : letters()) {
        if (with_parentheses || (code != '(' && code != ')')) {
            codes.push_back(code);
        }
    }
    // Small letters get glyph entries and cells of their own, though letter() gives them the
    // pictures of the capitals. That makes 81 glyphs with the parentheses and 79 without.
    for (char c = 'a'; c <= 'z'; ++c) {
        codes.push_back(c);
    }
    // The extra column and row leave room for the shadow. At scale 3 a cell is 16 wide, so 16 of
    // them make 256.
    int const cell_w = 5 * scale + 1;
    int const cell_h = std::max(cell_height, 7 * row_pixels + 1);
    // Centres the letter in a taller cell: scale 2 needs 15 rows, and in a cell of 28 it starts 6
    // rows down.
    int const top = (cell_h - (7 * row_pixels + 1)) / 2;
    int const per_row = 16;
    // Rounded up to whole rows: 81 glyphs need 6 rows, 79 need 5.
    int const glyph_rows = (static_cast<int>(codes.size()) + per_row - 1) / per_row;
    FontSpec spec;
    spec.width = std::max(atlas_width, per_row * cell_w);
    spec.height = std::max(atlas_height, glyph_rows * cell_h);
    spec.cell_height = cell_h;
    spec.space_advance = 3 * scale;
    spec.letter_spacing = scale - 1;
    spec.palette = frontend_kit_palette();
    spec.pixels.assign(static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height), 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int const x0 = static_cast<int>(i % per_row) * cell_w;
        int const cell_y = static_cast<int>(i / per_row) * cell_h;
        int const y0 = cell_y + top;
        // Safe to dereference, since each code either comes from the table or is a small letter
        // whose capital is in it.
        auto const& g = *letter(codes[i]);
        auto put = [&](int x, int y, std::uint8_t index) {
            std::uint8_t& p = spec.pixels[static_cast<std::size_t>(y) * spec.width + x];
            // A shadow may only take an empty pixel, while the letter may cover a shadow laid by
            // an earlier dot; otherwise shadows would eat into strokes to their right and below.
            // With row colours each write goes through.
            if (p == 0 || index == body || !rows.empty()) {
                p = index;
            }
        };
        for (int row = 0; row < 7 * row_pixels; ++row) {
            for (int column = 0; column < 5 * scale; ++column) {
                if (g[row / row_pixels][column / scale] != '#') {
                    continue;
                }
                // `rows` needs at least 7 * row_pixels entries, 21 at scale 3; at() throws
                // std::out_of_range if it is shorter.
                std::uint8_t const index = rows.empty() ? body : rows.at(static_cast<std::size_t>(row));
                put(x0 + column, y0 + row, index);
                if (outline != 0) {
                    put(x0 + column + 1, y0 + row + 1, outline);
                }
            }
        }
        // The glyph box starts at the top of the cell and not at the letter, and takes the whole
        // cell height, so the centring survives when it is drawn. Its width grows by one only if
        // there is a shadow.
        spec.glyphs.push_back({static_cast<std::uint8_t>(codes[i]),
                               static_cast<std::uint16_t>(x0),
                               static_cast<std::uint16_t>(cell_y),
                               static_cast<std::uint16_t>(5 * scale + (outline ? 1 : 0)),
                               static_cast<std::uint16_t>(cell_h),
                               {},
                               {}});
    }
    return spec;
}

// The order matters: the array fills members 24 to 27 of the archive, and write_mega_menu_artwork
// takes entry 2 as the source of the parentheses that entries 0 and 1 lack.
std::array<FontSpec, 4> kit_menu_fonts()
{
    std::vector<std::uint8_t> gold;
    for (int row = 0; row < 21; ++row) {
        // One colour for each of the 21 pixel rows of a title, from cube(5, 5, 0) at the top to
        // cube(5, 1, 2) at the bottom.
        gold.push_back(cube(5, 5 - row / 5, row / 7));
    }
    // The labels are as wide as the titles but 15 rows high: the records tables step their rows
    // by the label height plus a fixed gap (the Time Trial record code 18 rows under the lap
    // time, nine championship rows inside the panel), which labels over 16 rows high with their
    // shadow overrun.
    return {kit_font(3, 1, 0, false, 0, 0, {}, 0, 2), // labels
            kit_font(2, 1, 0, false),                 // the labels' fallback
            kit_font(2, 1, 0, true),                  // help lines
            kit_font(3, 1, 0, true, 0, 0, gold)};     // titles in their own colours
}

std::vector<Bytes> frontend_bfp_members()
{
    // 29 single members and then eight backgrounds of five: 29 + 5 * 8 = 69. Each slot is filled
    // below by its number, so a change of one range must keep the others in place.
    std::vector<Bytes> members(69);
    for (int i = 0; i < 4; ++i) {
        members[static_cast<std::size_t>(i)] = icon_sheet(i);
    }
    members[4] = decoration(true);
    for (std::size_t i = 5; i <= 17; ++i) {
        members[i] = decoration(false);
    }
    for (int i = 0; i < 4; ++i) {
        members[static_cast<std::size_t>(18 + i)] = badge(i);
    }
    members[22] = records_picture();
    members[23] = unavailable_mark();
    std::array<FontSpec, 4> const fonts = kit_menu_fonts();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        members[24 + i] = write_font(fonts[i]);
    }
    members[28] = name_cursor();
    for (int b = 0; b < 8; ++b) {
        // Background 0 takes members 29 to 33 and background 7 takes 64 to 68. The fourth slot of
        // each group holds only a short text, which keeps the step at five.
        std::size_t const base = 29 + 5 * static_cast<std::size_t>(b);
        members[base] = backdrop(b);
        members[base + 1] = panel(b, false);
        members[base + 2] = panel(b, true);
        members[base + 3] = bytes_of("unused");
        // Built from the palette of the same hue as the three images of this group, as its indices
        // mean nothing under another palette.
        members[base + 4] = frontend_alias_table(frontend_kit_palette(b));
    }
    return members;
}

Bytes write_frontend_bfp()
{
    return write_bfp(frontend_bfp_members());
}

Bytes write_cscreens_bfp()
{
    std::vector<Bytes> members;
    for (int quarter = 0; quarter < 4; ++quarter) {
        // The three widths follow each other within a quarter, so a member's number is 3 * quarter
        // + size: quarter 2 at 512 is member 7.
        for (int width : {640, 512, 320}) {
            members.push_back(honors_backdrop(quarter, width));
        }
    }
    return write_bfp(members);
}

Bytes write_liltrax_bfp()
{
    std::vector<Bytes> members;
    for (int track = 0; track < 10; ++track) {
        members.push_back(track_preview(track));
    }
    return write_bfp(members);
}

// Light letters with a dark shadow, readable over sky and grass alike.
Bytes big_caption_font()
{
    // Scale 3 gives 16 cells of 16 pixels, exactly the 256 of the atlas width; the 6 rows of 22
    // fill 132 of its 256 rows.
    return write_font(kit_font(3, 97, 1, true, 256, 256));
}

namespace {

// Shared by the archive font and its WebP atlas, which differ in the two indices but must agree in
// the place of each glyph.
FontSpec small_caption_spec(std::uint8_t body, std::uint8_t outline)
{
    return kit_font(2, body, outline, true, 256, 256, {}, 28);
}

} // namespace

Bytes small_caption_font()
{
    return write_font(small_caption_spec(97, 1));
}

namespace {

// The atlas indices of `font` as the menu fonts 0 and 1 extend them: cell_height rows more, with
// '(' and ')' scaled from the help font's glyphs when the font has none.
std::vector<std::uint8_t> extended_atlas(FontSpec const& font, FontSpec const& help, int& height)
{
    std::vector<std::uint8_t> pixels = font.pixels;
    height = font.height + font.cell_height;
    // Rows are stored from the top and the width stays the same, so growing the vector adds empty
    // rows at the bottom without moving a pixel.
    pixels.resize(static_cast<std::size_t>(font.width) * static_cast<std::size_t>(height), 0);
    int pen = 0;
    for (char const code : {'(', ')'}) {
        auto const has = [code](FontSpec const& f) {
            return std::find_if(f.glyphs.begin(), f.glyphs.end(), [code](FontGlyphSpec const& g) {
                return g.code == static_cast<std::uint8_t>(code);
            });
        };
        if (has(font) != font.glyphs.end()) {
            continue;
        }
        // `help` must contain the glyph, as the iterator is used without a test. kit_menu_fonts
        // gives entry 2 both parentheses.
        FontGlyphSpec const& g = *has(help);
        // Width scaled in proportion to the height and rounded to nearest. A help glyph of 10 x 15
        // for a cell height of 15 gives (150 + 7) / 15 = 10, and the result is never below 1.
        int const w = std::max(1, (font.cell_height * g.width + g.height / 2) / g.height);
        for (int i = 0; i < font.cell_height; ++i) {
            int const source_row = g.y + g.height * i / font.cell_height;
            for (int j = 0; j < w; ++j) {
                int const source_column = g.x + g.width * j / w;
                // Nearest-pixel copy into the new band. The glyphs added must fit in font.width
                // together, as nothing here stops a row from running into the next; the two menu
                // atlases are 256 and 176 wide for 20 columns.
                pixels[static_cast<std::size_t>(font.height + i) * font.width + pen + j] =
                    help.pixels[static_cast<std::size_t>(source_row) * help.width + source_column];
            }
        }
        pen += w;
    }
    return pixels;
}

// Indices scaled four times into RGBA: `shadow` indices opaque black, the other non-zero ones
// opaque white, index 0 transparent.
std::vector<std::uint8_t> fourfold(std::vector<std::uint8_t> const& pixels, int width, int height,
                                   bool shadows)
{
    int const w = 4 * width;
    int const h = 4 * height;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Dividing both coordinates by 4 repeats each source pixel in a 4 x 4 block.
            std::uint8_t const index = pixels[static_cast<std::size_t>(y / 4) * width + x / 4];
            if (index == 0) {
                continue;
            }
            // The shadow indices are 2 and 3, and they turn black only on request; otherwise each
            // painted index becomes white, and the colours of the source are lost.
            std::uint8_t const v = shadows && (index == 2 || index == 3) ? 0 : 255;
            std::uint8_t* const p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return rgba;
}

// Indexed by background number, in step with backdrop_hues.
constexpr char const* mega_backdrop_names[8] = {
    "menu-background-wide.webp",         "menu-background-renault-wide.webp",
    "menu-background-honda-wide.webp",   "menu-background-volvo-wide.webp",
    "menu-background-ford-wide.webp",    "menu-background-nissan-wide.webp",
    "menu-background-peugeot-wide.webp", "menu-background-vectra-wide.webp"};

} // namespace

void write_mega_menu_artwork(std::filesystem::path const& ui_root)
{
    std::filesystem::path const set = ui_root / "original";
    std::array<FontSpec, 4> const fonts = kit_menu_fonts();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        FontSpec const& font = fonts[i];
        int height = font.height;
        std::vector<std::uint8_t> pixels = font.pixels;
        // Only the two fonts without parentheses get the extra band. `height` is updated with it,
        // so the encoded size below matches the pixels.
        if (i < 2) {
            pixels = extended_atlas(font, fonts[2], height);
        }
        write_bytes(set / "hud" / ("menufont-" + std::to_string(i) + ".webp"),
                    encode_webp(4 * font.width, 4 * height, fourfold(pixels, font.width, height, false)));
    }
    for (bool const small : {false, true}) {
        // Same layout as big_caption_font, but with 4 for the letters and 2 for the shadow,
        // because fourfold() knows a shadow by its index.
        FontSpec const caption = small ? small_caption_spec(4, 2) : kit_font(3, 4, 2, true, 256, 256);
        char const* const name = small ? "caption-small.webp" : "caption-big.webp";
        // 1024 is four times the 256 of the caption atlases, whose cells take less than that
        // minimum in both directions.
        write_bytes(set / "hud" / name, encode_webp(1024, 1024, fourfold(caption.pixels, 256, 256, true)));
    }
    for (int b = 0; b < 8; ++b) {
        auto const hue = backdrop_hues[static_cast<std::size_t>(b)];
        std::vector<std::uint8_t> rgba(1280 * 720 * 4);
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 1280; ++x) {
                // Falls from 255 at the top to 56 in the last row, and the diagonal stripes take
                // off 30 more, so the least is 26. With the largest hue, 3, the channel is at most
                // 255 * 3 / 4 = 191 and fits in a byte.
                int const level = 255 - y * 200 / 720 - (((x + y) / 80) % 2) * 30;
                std::uint8_t* const p = rgba.data() + (static_cast<std::size_t>(y) * 1280 + x) * 4;
                p[0] = static_cast<std::uint8_t>(std::max(0, level * hue[0] / 4));
                p[1] = static_cast<std::uint8_t>(std::max(0, level * hue[1] / 4));
                p[2] = static_cast<std::uint8_t>(std::max(0, level * hue[2] / 4));
                p[3] = 255;
            }
        }
        write_bytes(set / mega_backdrop_names[b], encode_webp(1280, 720, rgba));
    }
    std::vector<std::uint8_t> frame(640 * 480 * 4, 0);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // A band 4 pixels wide, the outer rectangle without the inner one. Its inner edge is
            // that of the frame in decoration(), and it reaches 2 pixels further out on each side;
            // the other pixels stay transparent.
            bool const outer = x >= 29 && x < 611 && y >= 56 && y < 424;
            bool const inner = x >= 33 && x < 607 && y >= 60 && y < 420;
            if (outer && !inner) {
                std::uint8_t* const p = frame.data() + (static_cast<std::size_t>(y) * 640 + x) * 4;
                p[0] = 200;
                p[1] = 210;
                p[2] = 255;
                p[3] = 255;
            }
        }
    }
    write_bytes(set / "menu-frame.webp", encode_webp(640, 480, frame));
}

void write_frontend_artwork(std::filesystem::path const& ui_root)
{
    write_mega_menu_artwork(ui_root);
    auto const wide = [](int x, int y, int) {
        // Fades from 200 to 0 at y = 540. Below that the difference turns negative, and the limit
        // keeps it from wrapping round in the byte.
        auto const shade = static_cast<std::uint8_t>(std::max(0, 200 - y * 200 / 540));
        // Dashes 60 pixels long with gaps of the same length, in rows 561 to 599.
        bool const band = y > 560 && y < 600 && (x / 60) % 2 == 0;
        return std::array<std::uint8_t, 4>{band ? std::uint8_t{230} : static_cast<std::uint8_t>(shade / 8),
                                           band ? std::uint8_t{30} : static_cast<std::uint8_t>(shade / 5),
                                           band ? std::uint8_t{30} : static_cast<std::uint8_t>(shade / 2),
                                           255};
    };
    write_bytes(ui_root / "original" / "title-wide.webp",
                encode_webp(1280, 720, solid_rgba(1280, 720, wide, 0)));
    auto const garage = [](int x, int y, int seed) {
        // Undoes the packing of the call below, variant * 10 + car: seed 27 is variant 2, car 7.
        // It works as long as car stays below 10.
        int const car = seed % 10;
        int const variant = seed / 10;
        bool const floor = y > 250;
        // Each variant takes 10 more pixels off both ends of the body: variant 1 spans x 131 to
        // 439, variant 4 spans 161 to 409.
        bool const body = y > 170 && y < 270 && x > 120 + variant * 10 && x < 450 - variant * 10;
        bool const wheel = y > 240 && y < 300 && ((x > 160 && x < 220) || (x > 350 && x < 410));
        // The wheels overlap the lower part of the body, so they are tested first.
        if (wheel) {
            return std::array<std::uint8_t, 4>{20, 20, 20, 255};
        }
        if (body) {
            // The factors keep all ten cars within a byte: car 0 is (60, 200, 90) and car 9 is
            // (231, 47, 207).
            return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(60 + 19 * car),
                                               static_cast<std::uint8_t>(200 - 17 * car),
                                               static_cast<std::uint8_t>(90 + 13 * car), 255};
        }
        auto const wall = static_cast<std::uint8_t>(40 + 20 * variant);
        return floor ? std::array<std::uint8_t, 4>{70, 70, 75, 255}
                     : std::array<std::uint8_t, 4>{wall, wall, 50, 255};
    };
    // Variants count from 1 and cars from 0, in the file names as well: 40 pictures from gar1-car0
    // to gar4-car9.
    for (int variant = 1; variant <= 4; ++variant) {
        for (int car = 0; car < 10; ++car) {
            write_bytes(ui_root / "original" / "garage" /
                            ("gar" + std::to_string(variant) + "-car" + std::to_string(car) + ".webp"),
                        encode_webp(573, 357, solid_rgba(573, 357, garage, variant * 10 + car)));
        }
    }
}

} // namespace varn::test
