// The effect textures and every effect kind drawn on a real device and read back.
#include "scene/effects/effect_drawing.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/effect_image_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;

// A camera at the origin looking along +z onto the 64 x 48 test window.
CameraView straight_view()
{
    CameraView view;
    view.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The fifth and sixth values follow from the third and fourth: 100 / (100 - 0.5) is 1.005 and
    // -0.5 * 1.005 is -0.5025. Change them together.
    view.projection = {1.0f, 1.0f, 0.5f, 100.0f, 1.005f, -0.5025f, 64, 48};
    return view;
}

// Converts to 16.16 fixed point and cuts toward zero, so 5.0 becomes 327680 and 0.1 becomes 6553.
std::int32_t units(double value)
{
    return static_cast<std::int32_t>(value * 65536.0);
}

// The corners are offsets from the position, so the square is centred on (x, y) at depth 5, the
// depth that the screen formula in the frame test divides by.
SurfaceSprite square(double x, double y, double half, std::uint8_t alpha, std::uint8_t brightness)
{
    SurfaceSprite s;
    s.position = {units(x), units(y), units(5.0)};
    s.lower = {-units(half), -units(half), 0};
    s.upper = {units(half), units(half), 0};
    s.alpha = alpha;
    s.brightness = brightness;
    return s;
}

// A read-back pixel is laid out as 0xAARRGGBB; the alpha byte is dropped here.
std::array<int, 3> rgb(std::uint32_t pixel)
{
    return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
            static_cast<int>(pixel & 0xff)};
}

// A difference of up to 8 per channel passes, which leaves room for rounding in filtering and
// blending.
void expect_near(std::uint32_t pixel, std::array<int, 3> expected, char const* what)
{
    auto const got = rgb(pixel);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_LE(std::abs(got[i] - expected[i]), 8) << what << " channel " << i << ": " << std::hex << pixel;
    }
}

// What a colour becomes over a black target when it is weighted by numerator / 255; 200 leaves
// about 78 percent of it.
std::array<int, 3> scaled(std::array<std::uint8_t, 3> colour, int numerator)
{
    return {colour[0] * numerator / 255, colour[1] * numerator / 255, colour[2] * numerator / 255};
}

// Gives each test a window renderer and an asset store that reads a generated image archive from a
// temporary directory. The store is declared after the directory, so it is also destroyed before
// it.
class EffectDrawingGpu : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the set-up would carry on without a working renderer.
        if (HasFatalFailure()) {
            return;
        }
        test::write_bytes(root.path() / "data/image640.bfp", test::write_image640());
        store.emplace(root.path(), std::filesystem::path());
    }
    void TearDown() override
    {
        store.reset();
        WindowRenderer::TearDown();
    }

    std::uint32_t pixel(std::vector<std::uint32_t> const& pixels, int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y * 64 + x)];
    }

    test::TempDir root;
    std::optional<AssetStore> store;
};

// Places one effect of each kind on its own patch of the window, draws them in a single frame and
// probes a pixel inside each patch.
TEST_F(EffectDrawingGpu, AFrameOfEveryEffectKind)
{
    WeatherTextures const weather_textures(renderer(), WeatherImages(*store));
    SurfaceTextures const surface_textures(renderer(), SurfaceImages(*store, test::content_for(1, 0)));
    EngineTexture const engine_texture(renderer(), EngineImages(*store));
    EXPECT_EQ(weather_textures.textures[0].indexed, 1);
    EXPECT_EQ(engine_texture.texture.indexed, 1);

    CameraView const view = straight_view();
    gpu::Frame frame;
    frame.clear_colour = {0, 0, 0, 1};

    WeatherPresentation weather;
    WeatherSprite snow;
    // By the screen formula below, x = -3.5 lands at (1 - 0.7) * 32 = 9.6 and y = 2 at (1 - 0.4) *
    // 24 = 14.4, which is why the snow is probed at (10, 14).
    snow.position = {units(-3.5), units(2.0), units(5.0)};
    snow.lower = {-units(0.5), -units(0.5), 0};
    snow.upper = {units(0.5), units(0.5), 0};
    snow.image = 0;
    weather.sprites.push_back(snow);
    weather.streaks.push_back({{0, -units(1.0), units(5.0)}, {0, -units(3.0), units(5.0)}, 0xFF969696u});
    draw_weather_sprites(weather_textures, frame, view, weather);
    draw_weather_streaks(frame, view, weather);

    SurfaceGroup gravel{515, {square(-1.0, 2.0, 0.5, 255, 255)}};
    // The queue count is handed from one sprite draw to the next: one gravel sprite takes it from
    // 0 to 1, and the exhaust sprite then takes it to 2.
    std::uint32_t queue = draw_surface_group(surface_textures, frame, view, gravel, 0);
    EXPECT_EQ(queue, 1u);
    EnginePresentation engine;
    // Brightness 0 does not darken this sprite, because engine sprites take their grey level from
    // alpha. That is why the exhaust is expected at 200 / 255 of its colour.
    engine.sprites = {square(1.5, 2.0, 0.5, 200, 0)};
    engine.view_masks = {1};
    queue = draw_engine_sprites(engine_texture, frame, view, engine, queue, 1);
    EXPECT_EQ(queue, 2u);

    SkidMarkQuad mark;
    mark.corners = {{{units(2.5), units(1.0), units(5.0)},
                     {units(4.0), units(1.0), units(5.0)},
                     {units(4.0), units(3.0), units(5.0)},
                     {units(2.5), units(3.0), units(5.0)}}};
    mark.colour = 0xFF00FF00u;
    mark.sector = 2;
    // The gate equals the last argument of draw_skid_marks; the empty sector list there means that
    // no sector is filtered out.
    mark.gate = 1;
    draw_skid_marks(frame, view, std::span(&mark, 1), {}, 1);

    ASSERT_TRUE(renderer().draw(frame, false));
    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    // Screen x = (x / 5 + 1) * 32, y = (1 - y / 5) * 24.
    expect_near(pixel(pixels, 10, 14), scaled(test::effect_sprite_colour(13), 254), "snow");
    auto const gravel_rgb = test::effect_sprite_colour(7);
    expect_near(pixel(pixels, 25, 14), {gravel_rgb[0], gravel_rgb[1], gravel_rgb[2]}, "gravel");
    expect_near(pixel(pixels, 41, 14), scaled(test::effect_sprite_colour(16), 200), "exhaust");
    expect_near(pixel(pixels, 52, 14), {0, 255, 0}, "skid mark");
    std::uint32_t brightest = 0;
    for (int x = 30; x <= 34; ++x) {
        // The streak runs down x = 32 from row 28.8 and fades toward its lower end, so row 29 is
        // close to the bright end. Five columns are searched because the line may be rasterised on
        // either side of 32, and one channel is enough for a grey.
        brightest = std::max(brightest, pixel(pixels, x, 29) & 0xffu);
    }
    EXPECT_GT(brightest, 60u) << "rain streak";
    // No effect covers this pixel, so it must still hold the clear colour exactly.
    EXPECT_EQ(pixel(pixels, 10, 40), 0xFF000000u);
    // The corners of a sprite's image are transparent.
    EXPECT_EQ(pixel(pixels, 7, 12), 0xFF000000u);
}

TEST_F(EffectDrawingGpu, LightningWhitensTheWholeTarget)
{
    gpu::Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    WeatherPresentation weather;
    // White at alpha 180 over black gives 180 in each channel. The two opposite corner pixels show
    // that the quad reaches the edges of the target.
    weather.lightning = 180;
    draw_lightning_flash(frame, straight_view(), weather);
    ASSERT_TRUE(renderer().draw(frame, false));
    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    expect_near(pixel(pixels, 0, 0), {180, 180, 180}, "corner");
    expect_near(pixel(pixels, 63, 47), {180, 180, 180}, "far corner");
}

TEST_F(EffectDrawingGpu, SurfaceGroupsNeedTheirTextureAndLensImagesTheirSizes)
{
    SurfaceTextures const textures(renderer(), SurfaceImages(*store, test::content_for(1, 0)));
    gpu::Frame frame;
    // No surface texture is loaded for group 6, so the draw has to fail instead of going on
    // without one.
    SurfaceGroup group{6, {square(0, 0, 0.1, 255, 255)}};
    EXPECT_EQ(error_text([&] { draw_surface_group(textures, frame, straight_view(), group, 0); }),
              "Surface batch requires an original texture");
    // An empty group hands back the queue count it was given.
    EXPECT_EQ(draw_surface_group(textures, frame, straight_view(), SurfaceGroup{515, {}}, 5), 5u);
    // Thirty sprites on top of 100 would make 130, which does not fit, so the batch is dropped and
    // the count stays at 100. A starting count of 128 is an error in itself.
    std::vector<SurfaceSprite> const thirty(30, square(0, 0, 0.1, 255, 255));
    EXPECT_EQ(draw_surface_group(textures, frame, straight_view(), SurfaceGroup{515, thirty}, 100), 100u);
    EXPECT_EQ(error_text([&] {
                  draw_surface_group(textures, frame, straight_view(), SurfaceGroup{515, thirty}, 128);
              }),
              "Surface effects require the source bounded sprite queue");

    // The side lengths by slot. The refusals below work on slot 2, whose bitmap has to be 64 wide.
    constexpr std::array<int, 7> sizes{32, 32, 64, 16, 64, 64, 128};
    std::vector<ModelContainer::Texture> images;
    for (int size : sizes) {
        images.push_back({"LENS", test::effect_sprite_bmp(size, {255, 255, 255}), false});
    }
    LensTextures const lens(renderer(), images);
    EXPECT_EQ(lens.slots[6].webp, 0);

    // The sun of track 9 straight ahead: seven flare quads, all in the overlay pass.
    CameraView sun_view;
    sun_view.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -32, -10, 68, 1};
    sun_view.projection = {1.0f, 1.0f, 0.5f, 100.0f, 1.005f, -0.5025f, 640, 480};
    gpu::Frame flare;
    // Puts an ordinary quad in the frame first, to show that the lens draws are appended and that
    // earlier draws keep after_resolve at 0. Lens slot i is therefore draw i + 1.
    flare.add_quad(0xFFFFFFFFu, 0xFF000000u, 0, 0, 1, 1, 0, {});
    draw_sun_lens(lens, flare, sun_view, 9);
    ASSERT_EQ(flare.draws.size(), 8u);
    EXPECT_EQ(flare.draws[0].after_resolve, 0);
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_EQ(flare.draws[i].after_resolve, 1);
        EXPECT_EQ(flare.draws[i].binding.texture, lens.slots[i - 1].texture.get());
        EXPECT_EQ(flare.draws[i].binding.additive, 1);
        EXPECT_EQ(flare.draws[i].binding.clamp, 1);
    }
    // Vertices 0 to 3 belong to the ordinary quad, so vertex 4 is the first one of the lens: white
    // with alpha 0x50.
    EXPECT_EQ(flare.vertices[4].colour, 0x50FFFFFFu);
    auto refused = images;
    refused[2].bytes = test::effect_sprite_bmp(32, {255, 255, 255});
    EXPECT_EQ(error_text([&] { LensTextures(renderer(), refused); }),
              "Lens texture dimensions exceed the original/Mega contract");
    // A WebP image may be larger than the bitmap it replaces: slot 2 takes 200 x 200, but 300 x
    // 300 is refused.
    auto upgraded = images;
    upgraded[2] = {"LENS", test::encode_webp(200, 200, std::array<std::uint8_t, 4>{255, 255, 255, 255}),
                   true};
    EXPECT_EQ(LensTextures(renderer(), upgraded).slots[2].webp, 1);
    upgraded[2].bytes = test::encode_webp(300, 300, std::array<std::uint8_t, 4>{255, 255, 255, 255});
    EXPECT_EQ(error_text([&] { LensTextures(renderer(), upgraded); }),
              "Lens texture dimensions exceed the original/Mega contract");
    // This shortens the shared list to six images, so it has to come after the cases that copy the
    // full list.
    images.pop_back();
    EXPECT_EQ(error_text([&] { LensTextures(renderer(), images); }),
              "Sun lens view requires seven original image slots");
}

} // namespace
} // namespace varn::scene
