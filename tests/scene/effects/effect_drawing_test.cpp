/*
 * Checks effect drawing without a device, by reading the vertices, line ends and draw records that
 * the functions add to a gpu::Frame. Textures are null or default-constructed, since nothing is
 * rendered. Sprites go through three stages, each tested here: a near sprite may be culled, the
 * rest become camera-facing quads, and a batch enters the bounded queue whole or not at all.
 * Streaks, the lightning flash, skid marks and engine sprites are then checked for their colours,
 * filters and binding flags.
 */
#include "scene/effects/effect_drawing.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;

// A camera at the origin looking along +z onto a 64 x 48 target.
CameraView straight_view()
{
    CameraView view;
    // With an identity matrix, camera space equals world space, so the expected coordinates below
    // are simply the fixed-point inputs divided by 65536.
    view.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    view.projection = {1.0f, 1.0f, 0.5f, 100.0f, 1.005f, -0.5025f, 64, 48};
    return view;
}

// Builds a square on the view axis, with z and half in 16.16 fixed point. Alpha and brightness
// differ, so a test can tell which of the two ended up in the colour.
SurfaceSprite sprite_at(std::int32_t z, std::int32_t half, std::uint8_t alpha = 200)
{
    SurfaceSprite s;
    s.position = {0, 0, z};
    s.lower = {-half, -half, 0};
    s.upper = {half, half, 0};
    s.alpha = alpha;
    s.brightness = 100;
    return s;
}

TEST(EffectSprites, QuadCornersFaceTheCamera)
{
    WeatherCamera const camera = make_weather_camera(straight_view());
    WeatherSprite sprite;
    sprite.position = {1 << 16, 0, 5 << 16};
    sprite.lower = {-65536, -32768, 0};
    sprite.upper = {65536, 32768, 0};
    sprite.brightness = 0x40;
    sprite.alpha = 0x80;
    // Offsets are applied crosswise: for corner 0, x is 1 plus the lower y of -0.5, giving 0.5,
    // and y is 0 plus the lower x of -1. The colour holds alpha in the top byte and brightness in
    // the other three.
    auto const q = sprite_quad(sprite, camera);
    // The offsets are (lower y, lower x), (lower y, upper x), (upper y, lower x), (upper y, upper x)
    // along the camera's first and second axes.
    EXPECT_EQ(q[0], (SceneVertex{0.5f, -1.0f, 5.0f, 0x80404040u, 0.0f, 1.0f}));
    EXPECT_EQ(q[1], (SceneVertex{0.5f, 1.0f, 5.0f, 0x80404040u, 0.0f, 0.0f}));
    EXPECT_EQ(q[2], (SceneVertex{1.5f, -1.0f, 5.0f, 0x80404040u, 1.0f, 1.0f}));
    EXPECT_EQ(q[3], (SceneVertex{1.5f, 1.0f, 5.0f, 0x80404040u, 1.0f, 0.0f}));

    // Flags 2 keeps alpha 0x90 and uses brightness 100, or 0x64, as the grey. Flags 6 moves alpha
    // into the grey and sets the alpha byte to 0xFF. Other flags are refused.
    SurfaceSprite const s = sprite_at(5 << 16, 65536, 0x90);
    EXPECT_EQ(flagged_sprite_quad(s, 2, camera)[0].colour, 0x90646464u);
    EXPECT_EQ(flagged_sprite_quad(s, 6, camera)[0].colour, 0xFF909090u);
    EXPECT_EQ(error_text([&] { flagged_sprite_quad(s, 3, camera); }),
              "Surface sprite requires its original497070 Flags2/6");
}

TEST(EffectSprites, NearSpritesAreDrawnOnlyWhenSmall)
{
    WeatherCamera const camera = make_weather_camera(straight_view());
    // The sides are 3 units long, and the size of 18 is the squared diagonal, 3 * 3 + 3 * 3. The
    // last case has sides of 2 and so a size of 8, which is kept even at depth 1.
    Q16Vector const lower{-98304, -98304, 0};
    Q16Vector const upper{98304, 98304, 0};
    EXPECT_FALSE(sprite_kept({0, 0, 1 << 16}, lower, upper, camera)); // size 18 above 10
    EXPECT_TRUE(sprite_kept({0, 0, 3 << 16}, lower, upper, camera));
    EXPECT_TRUE(sprite_kept({0, 0, 1 << 16}, {-65536, -65536, 0}, {65536, 65536, 0}, camera));
}

TEST(EffectSprites, BatchesFitTheQueueWholeOrNotAtAll)
{
    CameraView const view = straight_view();
    std::vector<SurfaceSprite> sprites(30, sprite_at(5 << 16, 6553));
    sprites[3] = sprite_at(1 << 16, 5 << 16); // near and large: culled, still counted
    gpu::Frame frame;
    // 100 + 30 does not fit the queue, so the count comes back unchanged and the frame stays
    // empty.
    EXPECT_EQ(draw_sprite_batch(frame, view, nullptr, sprites.data(), sprites.size(), 2, 100, 1), 100u);
    EXPECT_TRUE(frame.triangle_corners.empty());
    // 97 + 30 = 127 fits. The culled sprite still takes its place in the count, while 29 quads of
    // six corners are stored.
    EXPECT_EQ(draw_sprite_batch(frame, view, nullptr, sprites.data(), sprites.size(), 6, 97, 1), 127u);
    EXPECT_EQ(frame.triangle_corners.size(), 29u * 6);
    ASSERT_EQ(frame.draws.size(), 1u);
    gpu::TextureBinding const& b = frame.draws[0].binding;
    // Six 0-or-1 flags add up to 6 exactly when they are all set.
    EXPECT_EQ(b.depth_test + b.blend + b.alpha_test + b.clamp + b.additive + b.indexed_point, 6);
    EXPECT_EQ(b.depth_write, 0);
    EXPECT_EQ(frame.draws[0].count, 29u * 12);
    // An empty batch returns before its flags are looked at: 9 would be refused if there were a
    // sprite to draw, and the null pointer is not read.
    EXPECT_EQ(draw_sprite_batch(frame, view, nullptr, nullptr, 0, 9, 127, 0), 127u);
    EXPECT_EQ(error_text([&] { draw_sprite_batch(frame, view, nullptr, sprites.data(), 1, 2, 128, 0); }),
              "Surface effects require the source bounded sprite queue");
    EXPECT_EQ(error_text([&] { draw_sprite_batch(frame, view, nullptr, sprites.data(), 1, 3, 0, 0); }),
              "Surface sprite batch requires original Flags2/6");
    CameraView broken = view;
    broken.projection.width = 0;
    EXPECT_EQ(error_text([&] { draw_sprite_batch(frame, broken, nullptr, sprites.data(), 1, 2, 0, 0); }),
              "Scene projection requires finite original camera parameters and a nonempty target");
}

TEST(EffectDrawing, StreaksFadeTowardTheParticleAndTheFlashCoversTheTarget)
{
    CameraView const view = straight_view();
    WeatherPresentation weather;
    // The first point keeps the full colour and the second gets alpha 0 with the same red, green
    // and blue, so the line fades out without shifting toward black.
    weather.streaks.push_back({{0, 65536, 5 << 16}, {0, 0, 5 << 16}, 0xB4969696u});
    gpu::Frame frame;
    draw_weather_streaks(frame, view, weather);
    ASSERT_EQ(frame.line_ends.size(), 2u);
    EXPECT_EQ(frame.line_ends[0].y, 1.0f);
    EXPECT_EQ(frame.line_ends[0].colour, 0xB4969696u);
    EXPECT_EQ(frame.line_ends[1].colour, 0x00969696u);
    EXPECT_EQ(frame.draws.at(0).binding.lines, 1);

    // Lightning is still 0 here, and the flash then adds no quad.
    draw_lightning_flash(frame, view, weather);
    EXPECT_EQ(frame.vertices.size(), 0u);
    weather.lightning = 180;
    draw_lightning_flash(frame, view, weather);
    ASSERT_EQ(frame.vertices.size(), 4u);
    EXPECT_EQ(frame.vertices[0].colour, 0xB4FFFFFFu);
    // The far corner lies half a pixel inside the 64 x 48 size, at 63.5 and 47.5.
    EXPECT_EQ(frame.vertices[2].x, 63.5f);
    EXPECT_EQ(frame.vertices[2].y, 47.5f);
    EXPECT_EQ(frame.draws.back().binding.depth_test, 0);

    // Index 3 names no weather texture. The index is checked even though the textures passed here
    // are empty.
    weather.sprites.push_back({});
    weather.sprites[0].image = 3;
    EXPECT_EQ(error_text([&] { draw_weather_sprites(WeatherTextures{}, frame, view, weather); }),
              "Weather sprite requires its original texture index");
}

TEST(EffectDrawing, SkidMarksNeedASectorInViewAndTheViewportsGate)
{
    CameraView const view = straight_view();
    auto mark = [](std::int16_t sector, std::uint8_t gate) {
        SkidMarkQuad q;
        q.corners = {{{0, 0, 5 << 16}, {65536, 0, 5 << 16}, {65536, 65536, 5 << 16}, {0, 65536, 5 << 16}}};
        q.colour = 0xA0000000u;
        q.sector = sector;
        q.gate = gate;
        return q;
    };
    // One mark for each outcome: sectors 4 and 7 can be drawn, sector -1 is left out even when no
    // visible list is given, and the last mark belongs to another gate.
    std::vector<SkidMarkQuad> const quads{mark(4, 1), mark(-1, 1), mark(7, 1), mark(4, 2)};
    gpu::Frame all;
    draw_skid_marks(all, view, quads, {}, 1);
    EXPECT_EQ(all.triangle_corners.size(), 12u); // sectors 4 and 7 of gate 1
    // Of the marks with gate 1, sector 7 alone is in this list; sector 9 matches no mark, which is
    // harmless.
    std::vector<std::uint16_t> const visible{7, 9};
    gpu::Frame some;
    draw_skid_marks(some, view, quads, visible, 1);
    ASSERT_EQ(some.triangle_corners.size(), 6u);
    EXPECT_EQ(some.triangle_corners[1].x, 1.0f); // corner 2 second
    EXPECT_EQ(some.triangle_corners[1].y, 1.0f);
    EXPECT_EQ(some.triangle_corners[0].colour, 0xA0000000u);
    // Skid marks write depth, unlike the sprite batches above.
    EXPECT_EQ(some.draws[0].binding.depth_write, 1);
}

TEST(EffectDrawing, EngineSpritesOfTheViewportOnly)
{
    CameraView const view = straight_view();
    EnginePresentation engine;
    engine.sprites = {sprite_at(5 << 16, 6553), sprite_at(6 << 16, 6553), sprite_at(7 << 16, 6553)};
    // The masks are tested bit by bit against viewport mask 1, so 1 and 3 pass and 2 does not. Two
    // sprites are drawn and the queue goes from 10 to 12.
    engine.view_masks = {1, 2, 3};
    EngineTexture const none;
    gpu::Frame frame;
    EXPECT_EQ(draw_engine_sprites(none, frame, view, engine, 10, 1), 12u);
    EXPECT_EQ(frame.triangle_corners.size(), 12u);
    EXPECT_EQ(frame.draws[0].binding.additive, 1);
    engine.view_masks.pop_back();
    EXPECT_EQ(error_text([&] { draw_engine_sprites(none, frame, view, engine, 0, 1); }),
              "Engine effects require original BANG2 sprites, view masks and hardware Flags6");
    // Brings the mask count back to three, so that the next refusal can come from sprite_flags
    // alone.
    engine.view_masks.push_back(1);
    engine.sprite_flags = 2;
    EXPECT_EQ(error_text([&] { draw_engine_sprites(none, frame, view, engine, 0, 1); }),
              "Engine effects require original BANG2 sprites, view masks and hardware Flags6");
}

} // namespace
} // namespace varn::scene
