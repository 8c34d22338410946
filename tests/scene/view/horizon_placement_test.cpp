/*
 * Checks where the sky is placed around a camera and where the sun's lens flare sprites land on
 * screen, against numbers worked out by hand. Two helpers build the cameras: one from a known eye
 * and turn, which the horizon code has to recover, the other from the view position the sun should
 * get. Flare tests pass unclipped boxes to a shared check that repeats the clipping and scaling.
 * The flare cameras are built around track 9's sun, so they hold only while that table row does.
 * Refusals are mostly checked by their exact message.
 */
#include "scene/view/horizon_placement.hpp"
#include "scene/view/lens_flare.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

// A view matrix (row vectors) for an eye at `eye`, turned by `angle` radians about the up axis.
CameraView turned_camera(std::array<float, 3> eye, double angle)
{
    double const c = std::cos(angle);
    double const s = std::sin(angle);
    // World to view: v = (p - eye)·R, with R the rotation's rows.
    std::array<double, 9> const r{c, 0, -s, 0, 1, 0, s, 0, c};
    CameraView camera;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            camera.matrix[row * 4 + column] = static_cast<float>(r[row * 3 + column]);
        }
    }
    // The translation is the negated eye times the rotation, so the eye itself maps to the view
    // origin. Summing in double keeps the rounding small enough for the 1e-3 tolerance of the
    // horizon test.
    for (int column = 0; column < 3; ++column) {
        double t = 0;
        for (int row = 0; row < 3; ++row) {
            t -= eye[row] * r[row * 3 + column];
        }
        camera.matrix[12 + column] = static_cast<float>(t);
    }
    camera.matrix[15] = 1.0f;
    return camera;
}

TEST(HorizonCamera, PlacesTheSkyAtTheEyeLoweredByTheTrackHeight)
{
    // A turn of 0.7 radians makes the translation row differ from the eye, so the position is only
    // right if the basis is really inverted. The result must still have no rotation.
    CameraView const camera = turned_camera({100.0f, 7.0f, -250.0f}, 0.7);
    std::array<float, 16> const placed = horizon_camera(camera, 4);
    EXPECT_NEAR(placed[12], 100.0f, 1e-3);
    // 111411 / 65536 is about 1.7, so for track 4 the sky sits near height 5.3 under an eye at 7.
    EXPECT_NEAR(placed[13], 7.0f - 111411.0f / 65536.0f, 1e-3);
    EXPECT_NEAR(placed[14], -250.0f, 1e-3);
    std::array<float, 12> const rotation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_TRUE(std::equal(rotation.begin(), rotation.end(), placed.begin()));
    EXPECT_EQ(placed[15], 1.0f);

    // The view's own eye wins, even over a singular basis.
    PlayerView view;
    view.camera_position = {1.0f, 2.0f, 3.0f};
    view.has_camera_position = true;
    // The lowering depends on the track: 2 for track 7 and 1.5 for track 0, with x and z left as
    // they are.
    std::array<float, 16> const own = horizon_camera(view, 7);
    EXPECT_EQ(own[12], 1.0f);
    EXPECT_EQ(own[13], 2.0f - 2.0f);
    EXPECT_EQ(own[14], 3.0f);
    EXPECT_EQ(horizon_camera(view, 0)[13], 2.0f - 1.5f);

    // The flag decides, not the stored position: that is still (1, 2, 3), but with the flag off
    // the matrix is used and refused.
    view.has_camera_position = false;
    EXPECT_EQ(test::error_text([&] { horizon_camera(view, 0); }),
              "Scene horizon camera has no invertible basis");
    // Starting from an invertible camera, a single infinite entry is enough for the same refusal.
    view.camera = camera;
    view.camera.matrix[0] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(test::error_text([&] { horizon_camera(view, 0); }),
              "Scene horizon camera has no invertible basis");
    // The camera is valid here, so the error comes from the track number alone.
    EXPECT_THROW(horizon_camera(camera, 10), std::out_of_range);
}

TEST(SunPosition, ScalesTheTrackTable)
{
    EXPECT_EQ(sun_position(0), (std::array<float, 3>{1600.0f, 1000.0f, 2400.0f}));
    EXPECT_EQ(sun_position(7), (std::array<float, 3>{-5600.0f, 2000.0f, 3520.0f}));
    // sun_camera subtracts these same three numbers. If this row changes, the flare tests below
    // shift with it.
    EXPECT_EQ(sun_position(9), (std::array<float, 3>{32.0f, 10.0f, 32.0f}));
    EXPECT_EQ(test::error_text([] { sun_position(10); }), "Sun requires original track0..9");
}

// A camera looking along +z from the origin whose translation puts track 9's sun (32, 10, 32) at
// view (vx, vy, vz).
CameraView sun_camera(double vx, double vy, double vz, std::uint32_t width = 640, std::uint32_t height = 480)
{
    CameraView camera;
    camera.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With an identity rotation the sun's view position is its world position plus this
    // translation. For vx = 100 the entry is 68, and 68 + 32 gives 100.
    camera.matrix[12] = static_cast<float>(vx - 32.0);
    camera.matrix[13] = static_cast<float>(vy - 10.0);
    camera.matrix[14] = static_cast<float>(vz - 32.0);
    // Unit scales keep the arithmetic simple: on a canvas 640 wide the sun lands at x = 320 + 320
    // * vx / vz.
    camera.projection.x_scale = 1.0f;
    camera.projection.y_scale = 1.0f;
    camera.projection.width = width;
    camera.projection.height = height;
    return camera;
}

// Sprites are square, so one size serves both directions. The box may reach past the canvas.
struct Expected {
    double left, top, size; // canvas units, unclipped
};

void expect_sprite(LensSprite const& sprite, std::uint32_t image, double cw, double k, Expected e)
{
    // Clipping comes before scaling: cw is the canvas width, its height is 480 in every test, and
    // k is the number of target pixels per canvas unit.
    double const l = std::max(e.left, 0.0), r = std::min(cw, e.left + e.size);
    double const t = std::max(e.top, 0.0), b = std::min(480.0, e.top + e.size);
    EXPECT_EQ(sprite.image, image);
    EXPECT_FLOAT_EQ(sprite.x, static_cast<float>(l * k)) << image;
    EXPECT_FLOAT_EQ(sprite.y, static_cast<float>(t * k)) << image;
    EXPECT_FLOAT_EQ(sprite.width, static_cast<float>((r - l) * k)) << image;
    EXPECT_FLOAT_EQ(sprite.height, static_cast<float>((b - t) * k)) << image;
    // Texture coordinates are measured from the unclipped box, so a cut sprite shows the matching
    // part of its image instead of a squeezed whole. The 0.1 is added at both ends, so an uncut 32
    // wide sprite runs from 0.1 / 32 to 32.1 / 32.
    EXPECT_FLOAT_EQ(sprite.u0, static_cast<float>((l - e.left + 0.1) / e.size)) << image;
    EXPECT_FLOAT_EQ(sprite.v0, static_cast<float>((t - e.top + 0.1) / e.size)) << image;
    EXPECT_FLOAT_EQ(sprite.u1, static_cast<float>((r - e.left + 0.1) / e.size)) << image;
    EXPECT_FLOAT_EQ(sprite.v1, static_cast<float>((b - e.top + 0.1) / e.size)) << image;
}

// Sprite sizes in canvas units, indexed by image number.
std::array<double, 7> const sizes{32, 32, 64, 16, 64, 64, 128};

TEST(LensFlare, SunStraightAheadCentresEverySprite)
{
    // A sun on the view axis has no offset from the centre, so all seven sprites share the centre
    // (320, 240). Image 0, 32 wide, then starts at (304, 224).
    std::vector<LensSprite> const sprites = project_lens_flare(sun_camera(0, 0, 100), 9);
    ASSERT_EQ(sprites.size(), 7u);
    for (std::uint32_t i = 0; i < 7; ++i) {
        expect_sprite(sprites[i], i, 640, 1, {320 - sizes[i] / 2, 240 - sizes[i] / 2, sizes[i]});
    }
}

TEST(LensFlare, SpritesRunFromBeyondTheSunThroughTheCentre)
{
    // vx/vz = 100/320 puts the sun 100 canvas units right of the centre: step v = 39.
    std::vector<LensSprite> const sprites = project_lens_flare(sun_camera(100, 0, 320), 9);
    ASSERT_EQ(sprites.size(), 7u);
    // The first two lie one and two steps beyond the sun, 100 + 39 and 100 + 78. The other five
    // lie one to five steps on the far side of the centre, down to -195.
    std::array<double, 7> const offsets{139, 178, -39, -78, -117, -156, -195};
    for (std::uint32_t i = 0; i < 7; ++i) {
        expect_sprite(sprites[i], i, 640, 1, {320 + offsets[i] - sizes[i] / 2, 240 - sizes[i] / 2, sizes[i]});
    }
}

TEST(LensFlare, ScalesTheCanvasToTheTargetAndClipsAtItsEdges)
{
    // 1280x960: k = 2, canvas 640 wide. The sun 200 canvas units right of the centre: v = 79.
    std::vector<LensSprite> const sprites = project_lens_flare(sun_camera(200, 0, 320, 1280, 960), 9);
    // Same pattern with a step of 79, now as positions: 320 + 200 + 79 = 599 and 320 - 79 = 241.
    // Image 1 starts at 678 - 16 = 662, past 640, and image 6 ends at -75 + 64 = -11.
    std::array<double, 7> const centres{599, 678, 241, 162, 83, 4, -75};
    // Sprite 1 lies beyond the right edge, sprite 6 beyond the left; sprite 5 is cut on the left.
    ASSERT_EQ(sprites.size(), 5u);
    // Sprites wholly off the canvas are left out, so the place in the result is no longer the
    // image number.
    std::array<std::uint32_t, 5> const shown{0, 2, 3, 4, 5};
    for (std::size_t n = 0; n < shown.size(); ++n) {
        std::uint32_t const i = shown[n];
        expect_sprite(sprites[n], i, 640, 2, {centres[i] - sizes[i] / 2, 240 - sizes[i] / 2, sizes[i]});
    }
    // Entry 4 is image 5. Its box runs from 4 - 32 = -28 to 36, so 28 units are cut and 36 remain,
    // doubled to 72 pixels.
    EXPECT_FLOAT_EQ(sprites[4].x, 0.0f);
    EXPECT_FLOAT_EQ(sprites[4].width, 72.0f); // 36 canvas units
    EXPECT_FLOAT_EQ(sprites[4].u0, static_cast<float>(28.1 / 64));
}

TEST(LensFlare, NoSpritesBehindTheEyeOrOffTheCanvas)
{
    // This sun is in the middle of the screen, so only its depth can rule it out: a depth of 1 is
    // already too near. The last case sits at about 2.1e10 canvas units, more than a 32-bit
    // integer can hold.
    EXPECT_TRUE(project_lens_flare(sun_camera(0, 0, 1.0), 9).empty());
    EXPECT_TRUE(project_lens_flare(sun_camera(0, 0, -50), 9).empty());
    // 40 canvas units beyond the left edge: px = -40.
    EXPECT_TRUE(project_lens_flare(sun_camera(-360.0 / 320 * 100, 0, 100), 9).empty());
    // 31 units beyond the left edge still flares.
    EXPECT_FALSE(project_lens_flare(sun_camera(-351.0 / 320 * 100, 0, 100), 9).empty());
    // A huge screen position.
    EXPECT_TRUE(project_lens_flare(sun_camera(1e8, 0, 1.5), 9).empty());
}

TEST(LensFlare, RefusesUnusableCameras)
{
    std::string const camera_message = "Lens projection requires a finite nonempty camera";
    // Copies a camera that does flare and applies one change, so each refusal has a single cause.
    auto broken = [](auto change) {
        CameraView camera = sun_camera(0, 0, 100);
        change(camera);
        return camera;
    };
    for (CameraView const& camera : std::vector<CameraView>{
             broken([](CameraView& c) { c.projection.width = 0; }),
             broken([](CameraView& c) { c.projection.height = 0; }),
             broken([](CameraView& c) { c.projection.x_scale = 0; }),
             broken([](CameraView& c) { c.projection.y_scale = -1; }),
             broken([](CameraView& c) { c.projection.x_scale = std::numeric_limits<float>::infinity(); }),
             broken([](CameraView& c) { c.projection.y_scale = std::numeric_limits<float>::quiet_NaN(); }),
         }) {
        EXPECT_EQ(test::error_text([&] { project_lens_flare(camera, 9); }), camera_message);
    }
    // The projection stays valid here. The NaN first appears in the sun's view depth, which is why
    // the message differs.
    CameraView const nan_view =
        broken([](CameraView& c) { c.matrix[14] = std::numeric_limits<float>::quiet_NaN(); });
    EXPECT_EQ(test::error_text([&] { project_lens_flare(nan_view, 9); }),
              "Lens projection requires finite view coordinates");
    // The text is the same as for sun_position(10), so a bad track gives one message through
    // either call.
    EXPECT_EQ(test::error_text([] { project_lens_flare(sun_camera(0, 0, 100), 10); }),
              "Sun requires original track0..9");
}

} // namespace
} // namespace varn::scene
