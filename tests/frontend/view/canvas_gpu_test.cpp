// The canvas uploaded and drawn on a real device into a 640x480 window and read back.
#include "frontend/view/canvas.hpp"
#include "gpu/renderer.hpp"
#include "tests/frontend/view/canvas_fixture.hpp"
#include "tests/gpu/window_fixture.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>

namespace varn::frontend {
namespace {

class CanvasDraw : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A fatal failure inside `open` returns only from `open`. The wrapper makes `SetUp` return
        // as well, before the renderer is used to create textures.
        ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480));
        full = renderer->create_texture(640, 480, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                        SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
        masked = renderer->create_texture(640, 480, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                          SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    }
    void TearDown() override
    {
        // The textures go while the renderer that created them is still open. Left to the member
        // destructors, they would outlive `close`.
        full.reset();
        masked.reset();
        renderer.close();
    }
    // The window after drawing `texture` over a red clear colour, then the overlays of `f`.
    std::vector<std::uint32_t> show(SDL_GPUTexture* texture, test::CanvasFixture const* f = nullptr)
    {
        gpu::Frame frame;
        // Red marks transparency: wherever the drawn texture has alpha 0 the clear colour stays,
        // and it reads back as 0xffff0000.
        frame.clear_colour = {1.0f, 0.0f, 0.0f, 1.0f};
        gpu::TextureBinding binding;
        binding.texture = texture;
        binding.blend = 1;
        binding.depth_write = 1;
        binding.clamp = 1;
        frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 640, 480, 0.5f, binding);
        if (f != nullptr) {
            f->canvas.emit_overlays(frame);
        }
        EXPECT_TRUE(renderer->draw(frame, false));
        return renderer->read_back_window();
    }
    static std::uint32_t at(std::vector<std::uint32_t> const& pixels, int x, int y)
    {
        return pixels.at(static_cast<std::size_t>(y * 640 + x));
    }

    gpu::test::WindowedRenderer renderer;
    gpu::TexturePtr full;
    gpu::TexturePtr masked;
};

TEST_F(CanvasDraw, MaskedUploadDropsTheBaseImage)
{
    test::CanvasFixture f(renderer.get());
    // Palette entry 0x80 is grey in the fixture, so the full texture shows 0xff808080 where
    // nothing was drawn, while the masked one lets the red through.
    f.base.assign(canvas_pixels, 0x80);
    f.canvas.clear();
    f.canvas.pixel(10, 10) = 0xff;
    f.canvas.upload(full.get(), masked.get(), false, false);
    // `clear` started the tracking and this upload ends it, so later pixels leave the mask alone
    // until the next `clear`.
    EXPECT_FALSE(f.mask_tracking);
    auto const shown = show(full.get());
    EXPECT_EQ(at(shown, 10, 10), 0xffffffffu);
    EXPECT_EQ(at(shown, 300, 300), 0xff808080u);
    auto const drawn = show(masked.get());
    EXPECT_EQ(at(drawn, 10, 10), 0xffffffffu);
    EXPECT_EQ(at(drawn, 300, 300), 0xffff0000u);
}

TEST_F(CanvasDraw, SilhouetteTurnsIndexOneBlackAndZeroTransparent)
{
    test::CanvasFixture f(renderer.get());
    f.canvas.clear_to_zero();
    f.canvas.pixel(5, 5) = 1;
    // Index 77 would be a dark grey through the palette. White in the result shows that the
    // silhouette ignores the palette for it.
    f.canvas.pixel(6, 5) = 77;
    f.canvas.upload(full.get(), masked.get(), true, true);
    auto const shown = show(masked.get());
    EXPECT_EQ(at(shown, 5, 5), 0xff000000u);
    EXPECT_EQ(at(shown, 6, 5), 0xffffffffu);
    EXPECT_EQ(at(shown, 7, 5), 0xffff0000u);
}

TEST_F(CanvasDraw, TextAboveAnOverlayEntryGetsItsOwnOverlayTextures)
{
    test::CanvasFixture f(renderer.get());
    f.canvas.clear_to_zero();
    // A blit is mirrored into an overlay only if the list already holds something, so this entry
    // is a placeholder and the sprite's own overlay becomes entry 1.
    f.overlays.emplace_back(TextureQuad{full.get(), 0, 0, 1, 1});
    SurfacePtr const sprite = test::indexed_surface(2, 2, {200, 200, 200, 200});
    f.canvas.blit_indexed(sprite.get(), 0, 0, 2, 2, 100, 100, true, false);
    ASSERT_EQ(f.overlays.size(), 2u);
    auto const* picture = std::get_if<OverlayTexture>(&f.overlays[1]);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->x, 100);
    EXPECT_EQ(picture->width, 2);
    // With the placeholder gone, the sprite's overlay is the one entry left to emit. Its index 200
    // is 0xc8 in each channel of the grey palette.
    f.overlays.erase(f.overlays.begin());
    f.canvas.upload(full.get(), masked.get(), true, false);
    auto const shown = show(nullptr, &f);
    EXPECT_EQ(at(shown, 101, 101), 0xffc8c8c8u);
}

} // namespace
} // namespace varn::frontend
