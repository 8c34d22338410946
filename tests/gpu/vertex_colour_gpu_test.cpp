// The byte order of vertex colours as the device draws them: 0xAARRGGBB words go in through
// vertex_colour and come back from the window as the same colours; and a 2-D draw's secondary
// colour.
#include "gpu/frame.hpp"
#include "gpu/vertex.hpp"
#include "tests/gpu/window_fixture.hpp"

#include <array>
#include <gtest/gtest.h>

namespace varn::gpu {
namespace {

TEST(VertexColour, SwapsRedAndBlueAndKeepsGreenAndAlpha)
{
    static_assert(vertex_colour(0xFF64B4D0u) == 0xFFD0B464u);
    static_assert(vertex_colour(0x80FF8000u) == 0x800080FFu);
    static_assert(vertex_colour(vertex_colour(0x12345678u)) == 0x12345678u);
}

class VertexColourDraw : public test::WindowRenderer {};

TEST_F(VertexColourDraw, RedGreenAndBlueQuadsReadBackAsWritten)
{
    std::array<std::uint32_t, 3> const colours{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    Frame frame;
    frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        frame.add_quad(vertex_colour(colours[i]), 0xFF000000u, 20.0f * static_cast<float>(i), 0.0f, 20.0f,
                       48.0f, 0.5f, {});
    }
    ASSERT_TRUE(renderer().draw(frame, false));
    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(pixels[24 * 64 + 10 + 20 * i], colours[i]) << i;
    }
}

// World draws take programs without the secondary colour; a 2-D draw with the fragment flag still
// adds its own, each channel at most one.
TEST_F(VertexColourDraw, TwoDimensionalQuadsWithTheFragmentFlagAddTheirSecondaryColour)
{
    struct Case {
        std::uint32_t colour;
        std::uint32_t secondary;
        std::uint32_t shown;
    };
    std::array<Case, 2> const cases{{{0xFF402010u, 0xFF102030u, 0xFF504040u},   // summed
                                     {0xFFF00080u, 0xFF200001u, 0xFFFF0081u}}}; // red capped
    Frame frame;
    frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
    TextureBinding flagged;
    flagged.fragment_flag = 1;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        frame.add_quad(vertex_colour(cases[i].colour), vertex_colour(cases[i].secondary),
                       20.0f * static_cast<float>(i), 0.0f, 20.0f, 48.0f, 0.5f, flagged);
    }
    ASSERT_TRUE(renderer().draw(frame, false));
    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(pixels[24 * 64 + 10 + 20 * i], cases[i].shown) << i;
    }
}

} // namespace
} // namespace varn::gpu
