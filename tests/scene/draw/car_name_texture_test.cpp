/*
 * Creates small SDL surfaces and checks which of them check_car_name_image accepts for a given
 * detail, comparing the text of the error it throws.
 */
#include "scene/draw/car_name_texture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

TEST(CarNameImage, SizeFollowsTheDetailAndTheFormatIsRgba)
{
    struct Case {
        int width, height;
        SDL_PixelFormat format;
        unsigned detail;
        bool accepted;
    };
    // Detail 4 needs 256 by 32 and the others tried need 128 by 16, so each size is also tried
    // with the wrong detail. The last two rows change only the channel order or one row of height.
    Case const cases[] = {
        {128, 16, SDL_PIXELFORMAT_ABGR8888, 0, true},  {128, 16, SDL_PIXELFORMAT_ABGR8888, 3, true},
        {256, 32, SDL_PIXELFORMAT_ABGR8888, 4, true},  {128, 16, SDL_PIXELFORMAT_ABGR8888, 4, false},
        {256, 32, SDL_PIXELFORMAT_ABGR8888, 3, false}, {128, 16, SDL_PIXELFORMAT_ARGB8888, 0, false},
        {128, 17, SDL_PIXELFORMAT_ABGR8888, 0, false},
    };
    for (Case const& c : cases) {
        SDL_Surface* surface = SDL_CreateSurface(c.width, c.height, c.format);
        ASSERT_NE(surface, nullptr);
        std::string const error =
            test::error_text<std::runtime_error>([&] { check_car_name_image(*surface, c.detail); });
        EXPECT_EQ(error, c.accepted ? "(no exception)" : "Car name requires128x16 RGBA, doubled for Mega")
            << c.width << "x" << c.height << " detail " << c.detail;
        // Still reached for refused surfaces, because error_text catches the exception and returns
        // its text.
        SDL_DestroySurface(surface);
    }
}

} // namespace
} // namespace varn::scene
