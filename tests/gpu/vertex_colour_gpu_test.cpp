// The byte order of vertex colours as the device draws them: 0xAARRGGBB words go in through
// vertex_colour and come back from the window as the same colours.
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

} // namespace
} // namespace varn::gpu
