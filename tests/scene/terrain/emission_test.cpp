// The pixel rewrites of the car lamp emission textures.
#include "scene/terrain/model_textures.hpp"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace varn::scene {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Runs both emission rewrites on single pixels and compares all four bytes. The white values fit
// factors 0.9, 0.85 and 0.72 times alpha with fractions dropped: blue 30 gives 21.6, stored as 21.
// Output alpha is 255 even for a fully transparent input.
TEST(LampEmission, RedKeepsOnlyReddishPixelsAndWhiteScalesByAlpha)
{
    struct Case {
        Pixel in;
        Pixel red;
        Pixel white;
    };
    Case const cases[] = {
        {{200, 40, 30, 255}, {235, 10, 4, 255}, {180, 34, 21, 255}},
        {{100, 100, 100, 255}, {0, 0, 0, 255}, {90, 85, 72, 255}},
        {{255, 255, 255, 0}, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {{80, 40, 40, 255}, {56, 5, 3, 255}, {72, 34, 28, 255}}, // redness (80-40-8)/64 = 0.5
        {{48, 40, 40, 255}, {0, 0, 0, 255}, {43, 34, 28, 255}},  // exactly 8 above: nothing
        {{200, 40, 30, 51}, {47, 2, 0, 255}, {36, 6, 4, 255}},   // alpha 0.2 scales both
    };
    for (Case const& c : cases) {
        std::vector<std::uint8_t> red(c.in.begin(), c.in.end());
        // The rewrites work in place, so the white copy is taken before the red one changes its
        // buffer.
        std::vector<std::uint8_t> white = red;
        make_red_emission(red);
        make_white_emission(white);
        EXPECT_EQ(Pixel({red[0], red[1], red[2], red[3]}), c.red) << int(c.in[0]) << "," << int(c.in[3]);
        EXPECT_EQ(Pixel({white[0], white[1], white[2], white[3]}), c.white)
            << int(c.in[0]) << "," << int(c.in[3]);
    }
}

} // namespace
} // namespace varn::scene
