/*
 * Checks how two successive presentation states are mixed by a fraction t, from single matrices
 * and angles up to whole cars and camera views. Matrices hold their basis vectors in elements 0-2,
 * 4-6 and 8-10 and the translation in 12-14, and a full turn of an integer angle is 4096 steps.
 * The small blends are tested first, then interpolate_car and interpolate_view, which use the
 * previous state at t = 0 and the current one at t = 1. Much of the rest pins down when no blend
 * may happen: a missing part, an unusable matrix or a different projection yields the current
 * state, and a fraction that is not finite is refused.
 */
#include "scene/draw/presentation_blend.hpp"
#include "scene/draw/scene_projection.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace varn::scene {
namespace {

using Matrix = std::array<float, 16>;
using test::error_text;

// A rotation of `degrees` about y, at (x, y, z).
Matrix turned(double degrees, float x = 0, float y = 0, float z = 0)
{
    // The angle stays in double until after cos and sin, so a step as small as 10 to 10.00001
    // degrees still changes the float sine: it moves by about 1.7e-7, while floats near 0.17 are
    // about 1.5e-8 apart.
    double const r = degrees * std::numbers::pi / 180.0;
    float const c = static_cast<float>(std::cos(r));
    float const s = static_cast<float>(std::sin(r));
    // At 90 degrees the first row becomes (0, 0, -1), so a point on +x moves to -z.
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, y, z, 1};
}

// The tolerance is absolute and applies to each element, translation included.
void expect_matrix_near(Matrix const& a, Matrix const& b, float tolerance = 1e-5f)
{
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
    }
}

// The row lengths get a tolerance for rounding, but the last column must be exactly 0, 0, 0, 1, so
// a blend has to write those four values and not mix them.
void expect_pure_rotation(Matrix const& m)
{
    for (std::size_t r = 0; r < 3; ++r) {
        float const length =
            std::sqrt(m[r * 4] * m[r * 4] + m[r * 4 + 1] * m[r * 4 + 1] + m[r * 4 + 2] * m[r * 4 + 2]);
        EXPECT_NEAR(length, 1.0f, 1e-5f) << "row " << r;
    }
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(BlendRotation, TurnsAlongTheShorterArcAndBlendsTheTranslation)
{
    // Half of the 90 degree turn is 45, and half of the translation (10, -4, 2) is (5, -2, 1).
    expect_matrix_near(blend_rotation(turned(0, 0, 0, 0), turned(90, 10, -4, 2), 0.5f), turned(45, 5, -2, 1));
    // 170 and -170 degrees lie 20 degrees apart: halfway is half a turn, not 0.
    expect_matrix_near(blend_rotation(turned(170), turned(-170), 0.5f), turned(180));
    // Here the ends need to match only within the tolerance; interpolate_car is held to exact
    // equality at its ends.
    expect_matrix_near(blend_rotation(turned(30), turned(60), 0.0f), turned(30));
    expect_matrix_near(blend_rotation(turned(30), turned(60), 1.0f), turned(60));
    // Nearly equal rotations blend componentwise and stay a unit rotation.
    Matrix const near = blend_rotation(turned(10), turned(10.00001), 0.3f);
    expect_pure_rotation(near);
    expect_matrix_near(near, turned(10));
}

TEST(BlendRotation, MirroredAndDegenerateInputsGiveAFiniteRotation)
{
    // Negating elements 8 and 10 reverses the third row, which makes the determinant -1: a
    // reflection that no rotation can represent.
    Matrix mirrored = turned(40);
    mirrored[8] = -mirrored[8];
    mirrored[10] = -mirrored[10];
    Matrix const zero{};
    // The first entry spells out std::pair so that the element type can be deduced; the later
    // entries can then be bare braces.
    for (auto const& [a, b] : {std::pair{mirrored, turned(0)}, {zero, turned(90)}, {zero, zero}}) {
        Matrix const m = blend_rotation(a, b, 0.5f);
        for (float v : m) {
            EXPECT_TRUE(std::isfinite(v));
        }
        expect_pure_rotation(m);
    }
    // With no direction on either side the result falls back to the identity.
    expect_matrix_near(blend_rotation(zero, zero, 0.5f), turned(0));
}

// The difference is taken the shorter way round and added to the start without wrapping the
// result. From 4090 to 10 is +16 steps, so halfway is 4098 and not 2; from 10 to 4090 is -16, so
// halfway is 2.
TEST(BlendAngle, GoesTheShorterWayAndKeepsTheSum)
{
    struct Case {
        std::int16_t a, b;
        float t;
        std::int16_t expected;
    };
    // Halves round away from zero: 1.5 gives 2 and -1.5 gives -2. An exact half turn could go
    // either way, and 0 to 2048 fixes the choice as negative, giving -1024 at the middle.
    Case const cases[] = {
        {4090, 10, 0.5f, 4098}, {4090, 10, 0.25f, 4094}, {10, 4090, 0.5f, 2},   {0, 100, 0.5f, 50},
        {0, 3, 0.5f, 2},        {0, -3, 0.5f, -2},       {100, 100, 0.7f, 100}, {0, 2048, 0.5f, -1024},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(blend_angle(c.a, c.b, c.t), c.expected) << c.a << " -> " << c.b << " at " << c.t;
    }
}

// One steering value feeds the steering, the first wheel and the first lean angle, so a single
// expected number checks that all three are blended alike.
CarPresentation blend_car_at(double degrees, float x, std::int16_t steering)
{
    CarPresentation car;
    car.pose = turned(degrees, x, 0, 0);
    car.steering_angle = steering;
    car.wheel_angles = {steering, 0, 0, 0};
    car.lean_angles = {steering, 1};
    return car;
}

TEST(InterpolateCar, EndsAreExactAndTheMiddleBlends)
{
    CarPresentation previous = blend_car_at(0, 1, 4090);
    CarPresentation current = blend_car_at(90, 3, 10);
    // Both sides need the flag for the shadow points to be blended, and the same is set up for the
    // wheels below.
    previous.has_shadow = current.has_shadow = true;
    previous.shadow.points[0] = {1, -1, 7};
    current.shadow.points[0] = {2, -2, 7};
    current.shadow.draw_type = 2;
    previous.has_wheels = current.has_wheels = true;
    previous.wheels.ground_heights = {0, 10, 0, 0};
    current.wheels.ground_heights = {100, 20, 0, 0};
    current.wheels.distant = 1;
    // Damage and actor are set on the current car only, to show that such discrete values come
    // from it and are not mixed.
    current.damage[3] = 2;
    current.actor = 5;

    CarPresentation const start = interpolate_car(previous, current, 0.0f);
    EXPECT_EQ(start.pose, previous.pose);
    EXPECT_EQ(start.steering_angle, 4090);
    EXPECT_EQ(start.shadow.points[0], previous.shadow.points[0]);
    // Even at t = 0, where the pose is the previous one, the actor is the current car's.
    EXPECT_EQ(start.actor, 5);

    CarPresentation const end = interpolate_car(previous, current, 1.0f);
    EXPECT_EQ(end.pose, current.pose);
    EXPECT_EQ(end.steering_angle, 10);
    // Finite fractions outside 0 to 1 are clamped: 7 acts as 1 and -1 as 0.
    EXPECT_EQ(interpolate_car(previous, current, 7.0f).pose, current.pose);
    EXPECT_EQ(interpolate_car(previous, current, -1.0f).pose, previous.pose);

    CarPresentation const middle = interpolate_car(previous, current, 0.5f);
    expect_matrix_near(middle.pose, turned(45, 2, 0, 0));
    // 4090 and 10 lie 16 steps apart across the wrap, so the middle is 4090 + 8.
    EXPECT_EQ(middle.steering_angle, 4098);
    EXPECT_EQ(middle.wheel_angles[0], 4098);
    EXPECT_EQ(middle.lean_angles[0], 4098);
    // Halves round away from zero.
    EXPECT_EQ(middle.shadow.points[0], (std::array<std::int32_t, 3>{2, -2, 7}));
    EXPECT_EQ(middle.shadow.draw_type, 2);
    EXPECT_EQ(middle.wheels.ground_heights[0], 50);
    EXPECT_EQ(middle.wheels.ground_heights[1], 15);
    EXPECT_EQ(middle.wheels.distant, 1);
    EXPECT_EQ(middle.damage[3], 2);
}

TEST(InterpolateCar, PartsMissingOnOneSideAndMirroredPosesAreNotBlended)
{
    CarPresentation previous = blend_car_at(0, 0, 0);
    CarPresentation current = blend_car_at(60, 2, 0);
    // Only the current car has a shadow, so its points must arrive unchanged at 100 even though t
    // is 0.5.
    current.has_shadow = true;
    current.shadow.points[0] = {100, 100, 100};
    CarPresentation const fresh = interpolate_car(previous, current, 0.5f);
    EXPECT_EQ(fresh.shadow.points[0], current.shadow.points[0]);

    CarPresentation mirrored = previous;
    // With no turn the pose is the identity, so element 10 set to -1 mirrors z. blend_rotation
    // would still return a rotation here, but interpolate_car shows the current pose instead.
    mirrored.pose[10] = -1.0f;
    EXPECT_EQ(interpolate_car(mirrored, current, 0.5f).pose, current.pose);
    CarPresentation flat = previous;
    flat.pose = {};
    EXPECT_EQ(interpolate_car(flat, current, 0.5f).pose, current.pose);

    // NaN cannot be clamped into the range, so it raises an error, unlike 7 or -1.
    EXPECT_EQ(
        error_text([&] { interpolate_car(previous, current, std::numeric_limits<float>::quiet_NaN()); }),
        "Presentation interpolation requires a finite fraction");
}

// A chase view at (x, 2, 0) looking along +x.
PlayerView view_at(float x)
{
    // World x becomes camera depth. The eye (x, 2, 0) lands on the origin, because -2 in element
    // 13 cancels its height and -x in element 14 its distance.
    PlayerView view;
    view.view = RaceCameraView::follow;
    // The inverse of the camera rows (0, 0, -1), (0, 1, 0), (1, 0, 0) at the eye.
    view.camera.matrix = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -2, -x, 1};
    scene_projection(view.camera.projection, 4, 640, 480, RaceCameraView::follow);
    view.camera_position = {x, 2, 0};
    view.has_camera_position = true;
    return view;
}

TEST(InterpolateView, BlendsThePlacementOfOneCamera)
{
    PlayerView previous = view_at(0);
    PlayerView current = view_at(10);
    previous.has_camera_position_q16 = current.has_camera_position_q16 = true;
    // The components 1.5 and -1.5 at the middle test rounding away from zero; 0 to 6 gives a plain
    // 3.
    previous.camera_position_q16 = {1, -1, 0};
    current.camera_position_q16 = {2, -2, 6};

    EXPECT_EQ(interpolate_view(previous, current, 0.0f).camera.matrix, previous.camera.matrix);
    EXPECT_EQ(interpolate_view(previous, current, 0.0f).camera_position_q16, previous.camera_position_q16);
    EXPECT_EQ(interpolate_view(previous, current, 1.0f).camera.matrix, current.camera.matrix);
    EXPECT_EQ(interpolate_view(previous, current, 1.0f).camera_position_q16, current.camera_position_q16);

    PlayerView const middle = interpolate_view(previous, current, 0.5f);
    // The views differ only in the eye's x, so halfway between 0 and 10 must equal the view built
    // at 5.
    expect_matrix_near(middle.camera.matrix, view_at(5).camera.matrix);
    EXPECT_EQ(middle.camera_position, (std::array<float, 3>{5, 2, 0}));
    EXPECT_EQ(middle.camera_position_q16, (std::array<std::int32_t, 3>{2, -2, 3}));

    // The previous view still has its position, but one side alone is not enough for the result to
    // carry one.
    current.has_camera_position = false;
    EXPECT_FALSE(interpolate_view(previous, current, 0.5f).has_camera_position);
    EXPECT_EQ(
        error_text([&] { interpolate_view(previous, current, std::numeric_limits<float>::infinity()); }),
        "Presentation interpolation requires a finite fraction");
}

TEST(InterpolateView, ACutOrASingularMatrixShowsTheCurrentView)
{
    PlayerView const previous = view_at(0);
    std::vector<std::pair<char const*, PlayerView>> cuts;
    // Each case starts from the same view at x = 10 and changes one thing, so a failure names the
    // single cause. A blend by mistake would show up as a matrix between the two eyes.
    auto cut = [&](char const* name, auto change) {
        PlayerView v = view_at(10);
        change(v);
        cuts.emplace_back(name, v);
    };
    cut("view number", [](PlayerView& v) { v.view = RaceCameraView::cockpit; });
    cut("cockpit flag", [](PlayerView& v) { v.cockpit_variant = 1; });
    cut("near", [](PlayerView& v) { v.camera.projection.near = 0.5f; });
    // Only the width changes and the scales stay, so the aspect-corrected scale is no longer the
    // same.
    cut("aspect", [](PlayerView& v) { v.camera.projection.width = 800; });
    cut("singular", [](PlayerView& v) { v.camera.matrix = {}; });
    // Infinity is used because it equals itself; a NaN element would make the matrix comparison
    // below fail even for an exact copy.
    cut("not finite", [](PlayerView& v) { v.camera.matrix[0] = std::numeric_limits<float>::infinity(); });
    for (auto const& [name, current] : cuts) {
        PlayerView const shown = interpolate_view(previous, current, 0.5f);
        EXPECT_EQ(shown.camera.matrix, current.camera.matrix) << name;
        EXPECT_EQ(shown.camera_position, current.camera_position) << name;
    }
    // A singular previous matrix is refused the same way.
    PlayerView singular = view_at(0);
    singular.camera.matrix = {};
    EXPECT_EQ(interpolate_view(singular, view_at(10), 0.5f).camera.matrix, view_at(10).camera.matrix);
}

TEST(SameProjection, ComparesEverythingThatMakesACut)
{
    PlayerView const base = view_at(0);
    // The eye may be anywhere: position is no part of the projection.
    EXPECT_TRUE(base.same_projection(view_at(99)));
    // The same aspect-corrected scale on a wider target is the same projection.
    PlayerView wide = view_at(0);
    scene_projection(wide.camera.projection, 4, 1280, 960, RaceCameraView::follow);
    EXPECT_TRUE(base.same_projection(wide));

    struct Case {
        char const* name;
        void (*change)(PlayerView&);
    };
    // Each entry makes one change that must count as a cut. The captureless lambdas convert to the
    // plain function pointer in Case.
    Case const cases[] = {
        {"view", [](PlayerView& v) { v.view = RaceCameraView::far_chase; }},
        {"hands", [](PlayerView& v) { v.enlarged_hands = 1; }},
        {"own car", [](PlayerView& v) { v.hide_own_car = 1; }},
        {"q16 flag", [](PlayerView& v) { v.has_camera_position_q16 = true; }},
        {"zero width", [](PlayerView& v) { v.camera.projection.width = 0; }},
        {"zero height", [](PlayerView& v) { v.camera.projection.height = 0; }},
        {"y scale", [](PlayerView& v) { v.camera.projection.y_scale = 2.5f; }},
        {"far", [](PlayerView& v) { v.camera.projection.far = 200.0f; }},
        {"depth scale", [](PlayerView& v) { v.camera.projection.depth_scale = 1.0f; }},
        {"depth offset", [](PlayerView& v) { v.camera.projection.depth_offset = 0.0f; }},
        {"NaN", [](PlayerView& v) { v.camera.projection.far = std::numeric_limits<float>::quiet_NaN(); }},
    };
    for (Case const& c : cases) {
        PlayerView changed = view_at(0);
        c.change(changed);
        EXPECT_FALSE(base.same_projection(changed)) << c.name;
        // Asking in both directions keeps the comparison symmetric, and puts a zero size or a NaN
        // on either side of it.
        EXPECT_FALSE(changed.same_projection(base)) << c.name;
    }
}

} // namespace
} // namespace varn::scene
