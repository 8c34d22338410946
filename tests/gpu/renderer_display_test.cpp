// The renderer on the software driver: device, resources, upload ring, drawing and readback.
#include "window_fixture.hpp"

#include "gpu/renderer_impl.hpp"

#include <gmock/gmock.h>

namespace varn::gpu::test {
namespace {

using RendererTest = WindowRenderer;

TEST_F(RendererTest, ClearsAndReadsBack)
{
    Frame frame;
    frame.clear_colour = {16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 1.0f};
    frame.add_quad(0xff0000ffu, 0xff000000u, 0, 0, 8, 8, 0.5f, {});
    ASSERT_TRUE(renderer().draw(frame, false));
    std::vector<std::uint32_t> pixels = renderer().read_back_window();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    EXPECT_EQ(pixels[0], 0xffff0000u);
    EXPECT_EQ(pixels[10], 0xff102030u);
}

} // namespace
} // namespace varn::gpu::test
