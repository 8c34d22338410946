// The car shadow's picture from the game's two shadow images: colour kept, alpha in sixteen steps.
#include "scene/draw/car_shadow_image.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"

#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

// Makes an 8-bit paletted BMP whose pixels are palette indices; the same palette serves the colour
// and the alpha picture.
std::vector<std::uint8_t> image(int width, int height, std::vector<std::uint8_t> const& pixels)
{
    return test::make_bmp8(width, height, test::make_shared_palette(2), 256, pixels);
}

TEST(CarShadowImage, AlphaTakesSixteenStepsAndColourStays)
{
    // The alpha comes from the index divided by 16, times 17: 255 gives 15 * 17 = 255, 16 gives
    // 17, 15 gives 0 and 130 gives 8 * 17 = 136.
    std::vector<std::uint8_t> levels(64 * 64, 0);
    levels[0] = 255;
    levels[1] = 16;
    levels[2] = 15;
    // The far corner shows that rows and columns keep their places.
    levels[64 * 63 + 63] = 130;
    SurfacePtr const shadow =
        make_car_shadow_image(image(64, 64, std::vector<std::uint8_t>(64 * 64, 40)), image(64, 64, levels));
    ASSERT_EQ(shadow->format, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_EQ(shadow->w, 64);
    ASSERT_EQ(shadow->h, 64);
    // Rows are stepped by pitch, not by width * 4, since SDL may pad them.
    auto const pixel = [&](int x, int y) {
        return static_cast<std::uint8_t const*>(shadow->pixels) +
               static_cast<std::ptrdiff_t>(y) * shadow->pitch + x * 4;
    };
    EXPECT_EQ(pixel(0, 0)[3], 255);
    EXPECT_EQ(pixel(1, 0)[3], 17);
    EXPECT_EQ(pixel(2, 0)[3], 0);
    EXPECT_EQ(pixel(63, 63)[3], 8 * 17);
    std::vector<std::uint8_t> const palette = test::make_shared_palette(2);
    // Pixel 0 is opaque and pixel 5 fully transparent, so the colour has to survive an alpha of 0.
    // Palette entries are four bytes, blue first.
    for (int x : {0, 5}) {
        EXPECT_EQ(pixel(x, 0)[0], palette[40 * 4 + 2]); // red
        EXPECT_EQ(pixel(x, 0)[1], palette[40 * 4 + 1]);
        EXPECT_EQ(pixel(x, 0)[2], palette[40 * 4 + 0]);
    }
}

TEST(CarShadowImage, BothImagesMustBe64Square)
{
    std::vector<std::uint8_t> const square = image(64, 64, std::vector<std::uint8_t>(64 * 64, 1));
    std::vector<std::uint8_t> const wide = image(64, 32, std::vector<std::uint8_t>(64 * 32, 1));
    // Each round makes one of the two arguments 64 by 32, so both sizes have to be checked.
    for (auto const& [rgb, alpha] : {std::pair{wide, square}, std::pair{square, wide}}) {
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { make_car_shadow_image(rgb, alpha); }),
                  "Original car shadow requires64x64 RGB and indexed alpha images");
    }
}

} // namespace
} // namespace varn::scene
