/*
 * Checks how the side artwork is built from the loading picture: two horizontal bands are copied,
 * the rest is opaque black, and part of the top band is replaced by columns from further right
 * with a short cross-fade. The source encodes its coordinates in its colours, so a pixel of the
 * result shows which column and row it was taken from. The same geometry is tested at normal and
 * at fourfold size.
 */
#include "overlay/loading_screen.hpp"

#include <gtest/gtest.h>

namespace varn::race {
namespace {

// Red counts columns and green rows (both mod 256), so every copied pixel tells where it came from.
SurfacePtr coordinate_artwork(int width, int height)
{
    SurfacePtr image = adopt_surface(SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888));
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by pitch, since SDL may pad them beyond four bytes per pixel.
        auto* row = static_cast<std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(x);
            row[4 * x + 1] = static_cast<std::uint8_t>(y);
            row[4 * x + 2] = 7;
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

// Returns the bytes as int, so a failed comparison prints numbers and not characters.
std::array<int, 4> pixel(SDL_Surface const& s, int x, int y)
{
    auto const* p =
        static_cast<std::uint8_t const*>(s.pixels) + static_cast<std::ptrdiff_t>(y) * s.pitch + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

TEST(LoadingSides, BandsCopiedAndTopSpanCrossFaded)
{
    SurfacePtr const art = coordinate_artwork(640, 480);
    SurfacePtr const sides = build_loading_sides(*art);
    ASSERT_EQ(sides->w, 640);
    ASSERT_EQ(sides->h, 480);
    EXPECT_EQ(pixel(*sides, 300, 100), (std::array<int, 4>{0, 0, 0, 255}));    // outside the bands
    // Column 300 wraps to 300 - 256 = 44 in the red channel.
    EXPECT_EQ(pixel(*sides, 300, 225), (std::array<int, 4>{44, 225, 7, 255})); // the thin band
    EXPECT_EQ(pixel(*sides, 300, 233), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*sides, 5, 10), (std::array<int, 4>{5, 10, 7, 255}));     // before the span
    EXPECT_EQ(pixel(*sides, 8, 10), (std::array<int, 4>{8, 10, 7, 255}));     // fade starts at the artwork
    // Columns 8 to 159 take their colour from 242 columns further right, faded in over 16 columns.
    // Column 16 is halfway, mixing its own 16 with column 258, stored as 2: 152 / 16, cut to 9.
    EXPECT_EQ(pixel(*sides, 16, 10), (std::array<int, 4>{9, 10, 7, 255}));    // (16 * 8 + 2 * 8 + 8) / 16
    EXPECT_EQ(pixel(*sides, 24, 10), (std::array<int, 4>{10, 10, 7, 255}));   // from column 266
    // The last column of the span: 159 + 242 = 401, stored as 145.
    EXPECT_EQ(pixel(*sides, 159, 71), (std::array<int, 4>{145, 71, 7, 255})); // column 401
    EXPECT_EQ(pixel(*sides, 160, 71), (std::array<int, 4>{160, 71, 7, 255})); // after the span
    EXPECT_EQ(pixel(*sides, 100, 72), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(LoadingSides, FourfoldBandsAndFade)
{
    SurfacePtr const art = coordinate_artwork(2560, 1920);
    SurfacePtr const sides = build_loading_sides(*art);
    ASSERT_EQ(sides->w, 2560);
    ASSERT_EQ(sides->h, 1920);
    // The bounds scale by four: the top band ends after row 287 and the thin one covers rows 888
    // to 931.
    EXPECT_EQ(pixel(*sides, 2000, 287)[1], 287 % 256);
    EXPECT_EQ(pixel(*sides, 2000, 288), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*sides, 2000, 888 + 43)[1], (888 + 43) % 256);
    EXPECT_EQ(pixel(*sides, 2000, 888 + 44), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*sides, 32, 0)[0], 32);
    // The fade is now 64 columns long, so column 96 is the first one taken wholly from the shifted
    // source, 1000 + 64.
    EXPECT_EQ(pixel(*sides, 32 + 64, 0)[0], (1000 + 64) % 256);
    EXPECT_EQ(pixel(*sides, 639, 0)[0], 1607 % 256);
    EXPECT_EQ(pixel(*sides, 640, 0)[0], 640 % 256);
}

} // namespace
} // namespace varn::race
