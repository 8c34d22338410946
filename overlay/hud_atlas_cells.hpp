#pragma once

// Where the HUD's pictures stand in its 256 x 256 images of "data/image640.bfp": the primary
// image (member 33, or 32 for the other languages) and the secondary one (member 36). The HUD and
// the result tables cut these cells; nothing else decides them.

#include <array>

namespace varn::race {

struct AtlasRect {
    int x, y, w, h;
};

// The primary image's plates.
inline constexpr AtlasRect speed_plate_cell{15, 190, 150, 20};
inline constexpr AtlasRect tacho_plate_cell{123, 144, 116, 41};
inline constexpr AtlasRect lap_plate_cell{0, 212, 186, 28};
inline constexpr AtlasRect time_plate_cell{178, 186, 72, 25};
inline constexpr AtlasRect position_plate_cell{0, 241, 187, 15};
inline constexpr AtlasRect split_plate_cell{1, 132, 75, 11};

// The primary image's tachometer segments, from the lowest revs up.
inline constexpr std::array<AtlasRect, 12> tacho_segment_cells{{{5, 179, 20, 11},
                                                                {28, 175, 20, 15},
                                                                {53, 171, 19, 18},
                                                                {75, 169, 20, 19},
                                                                {96, 164, 19, 17},
                                                                {20, 150, 16, 16},
                                                                {39, 147, 16, 16},
                                                                {55, 147, 14, 17},
                                                                {69, 146, 12, 17},
                                                                {83, 145, 10, 16},
                                                                {93, 145, 9, 16},
                                                                {102, 145, 17, 16}}};

// The big digits 0..9 of both images (the primary's lap, the secondary's position); cells 10 and
// 11 exist only in the gear row, which stands `gear_row_offset` lines lower in the secondary image
// and holds the gears 1..6 in cells 1..6, "R" in 10 and "N" in 11.
inline constexpr std::array<AtlasRect, 12> big_digit_cells{{{60, 70, 62, 35},
                                                            {0, 0, 36, 35},
                                                            {36, 0, 63, 35},
                                                            {99, 0, 62, 35},
                                                            {161, 0, 60, 35},
                                                            {0, 35, 61, 35},
                                                            {61, 35, 61, 35},
                                                            {123, 35, 57, 35},
                                                            {180, 35, 62, 35},
                                                            {0, 70, 60, 35},
                                                            {122, 70, 65, 35},
                                                            {187, 70, 64, 35}}};
inline constexpr int gear_row_offset = 106;

// The primary image's time glyphs "0".."9", ":", "-", "+", "."; the same glyphs in the alternate
// colour stand at row `alternate_time_row`.
inline constexpr std::array<AtlasRect, 14> time_glyph_cells{{{0, 106, 19, 12},
                                                             {21, 106, 19, 12},
                                                             {40, 106, 19, 12},
                                                             {59, 106, 19, 12},
                                                             {78, 106, 19, 12},
                                                             {97, 106, 19, 12},
                                                             {116, 106, 19, 12},
                                                             {135, 106, 19, 12},
                                                             {154, 106, 19, 12},
                                                             {173, 106, 19, 12},
                                                             {192, 106, 7, 12},
                                                             {200, 106, 19, 12},
                                                             {219, 106, 11, 12},
                                                             {235, 106, 7, 12}}};
inline constexpr int alternate_time_row = 118;

// The primary image's icons of the ten cars, which the result tables show.
inline constexpr std::array<AtlasRect, 10> car_icon_cells{{{225, 230, 28, 23},
                                                           {216, 129, 39, 15},
                                                           {232, 70, 24, 24},
                                                           {172, 131, 43, 11},
                                                           {190, 235, 33, 14},
                                                           {229, 1, 27, 19},
                                                           {187, 72, 26, 25},
                                                           {213, 72, 18, 25},
                                                           {187, 211, 30, 23},
                                                           {239, 144, 17, 42}}};

} // namespace varn::race
