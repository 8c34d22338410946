/*
 * Checks the camera placements for the follow, race and cockpit views against fixed numbers. Each
 * test builds a level body, calls one of the transform functions and gets back two matrices:
 * `view`, which takes world points into camera space, and `rows`, which holds the camera's own
 * axes and position in the world. The eye and forward direction are read from `rows`, and
 * expect_inverse then ties `view` to it, so one set of expected numbers covers both. The last test
 * covers arguments and bases that are refused.
 */
#include "scene/effects/camera_transform.hpp"
#include "tests/scene/effects/camera_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;
using test::level_body;
using test::transform_point;

// Bit 8 is set for either kind of split and bit 0 tells side by side from stacked.
constexpr std::uint16_t full = 0x0000;
constexpr std::uint16_t stacked = 0x0100;
constexpr std::uint16_t side_by_side = 0x0101;

std::array<float, 3> eye_of(CameraRows const& rows)
{
    // The matrices are four rows of four for row vectors, so the position is the last row, and the
    // forward axis read below is the third.
    return {rows[12], rows[13], rows[14]};
}
std::array<float, 3> forward_of(CameraRows const& rows)
{
    return {rows[8], rows[9], rows[10]};
}

// Multiplies the two matrices and expects the identity. The sums are taken in double so that the
// check adds next to no rounding of its own; the tolerance is for the float elements.
void expect_inverse(CameraRows const& rows, CameraTransform const& view)
{
    EXPECT_EQ(view[15], 1.0f);
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 4; ++k) {
                sum += static_cast<double>(rows[r * 4 + k]) * view[k * 4 + c];
            }
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-4) << r << "," << c;
        }
    }
}

TEST(CameraTransform, FollowViewStandsBehindAlongTheHeadingInEachShape)
{
    auto const body = level_body(10, 2, -3);
    struct Case {
        std::uint16_t heading, split;
        std::array<float, 3> eye;
    };
    // The body faces +x throughout, so the heading argument alone decides where the camera goes.
    // Heading 0 puts it about 5.4 units back along -x; 1024 is a quarter turn and puts it the same
    // distance along +z. Stacked views stand at about 5.2 units and side-by-side views at about
    // 6.9, all 1.5 units up.
    Case const cases[] = {
        {0, full, {10.0f - 353934 / 65536.0f, 2.0f + 98319 / 65536.0f, -3.0f}},
        {1024, full, {10.0f, 2.0f + 98319 / 65536.0f, -3.0f + 353934 / 65536.0f}},
        {0, stacked, {10.0f - 340828 / 65536.0f, 2.0f + 98319 / 65536.0f, -3.0f}},
        {0, side_by_side, {10.0f - 453494 / 65536.0f, 2.0f + 98319 / 65536.0f, -3.0f}},
    };
    for (Case const& c : cases) {
        CameraTransform view{};
        CameraRows rows{};
        follow_camera_transform(view, body, c.heading, false, c.split, &rows);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(eye_of(rows)[i], c.eye[i], 1e-4) << c.heading << " " << c.split;
        }
        expect_inverse(rows, view);
        // The car lies ahead of the camera, below its axis: the view is pitched down onto it.
        auto const car = transform_point(view, {10.0f, 2.0f, -3.0f});
        EXPECT_GT(car[2], 5.0f);
        EXPECT_LT(car[1], 0.0f);
        EXPECT_NEAR(car[0], 0.0f, 1e-4);
    }
    CameraRows rows{};
    CameraTransform view{};
    follow_camera_transform(view, body, 0, false, full, &rows);
    // The two components form a unit vector (0.986 and -0.168), a downward pitch of about 9.7
    // degrees.
    EXPECT_NEAR(forward_of(rows)[0], 64605 / 65536.0f, 1e-6);
    EXPECT_NEAR(forward_of(rows)[1], -11006 / 65536.0f, 1e-6);
}

TEST(CameraTransform, RaisedViewIsFortyUnitsAboveInEveryShape)
{
    auto const body = level_body(1, 2, 3);
    for (std::uint16_t split : {full, stacked, side_by_side}) {
        CameraTransform view{};
        CameraRows rows{};
        // The raised flag overrides both the requested view and the split. The eye sits straight
        // above the body, 2 + 40 = 42, whatever the heading.
        race_camera_transform(view, body, 300, RaceCameraView::far_chase, 0, true, 4, split, &rows);
        EXPECT_EQ(eye_of(rows), (std::array<float, 3>{1.0f, 42.0f, 3.0f}));
        // The camera looks almost straight down but not quite: a horizontal part of about 0.054 is
        // left.
        EXPECT_NEAR(forward_of(rows)[1], -65441 / 65536.0f, 1e-6);
        expect_inverse(rows, view);
    }
}

TEST(CameraTransform, FarChaseNearAndRearPlacements)
{
    // With the body at the origin and facing +x, the expected eye is the camera's offset itself.
    auto const body = level_body(0, 0, 0);
    struct Case {
        RaceCameraView view;
        std::uint32_t car, detail;
        std::uint16_t split;
        std::array<float, 3> eye;
        float forward_x;
    };
    // The numbers depend on more than the view. Car 8 in the near view moves from 0.5 to 0.3 ahead
    // when the detail goes from 1 to 2, and a split changes both offset and pitch. Rear views have
    // a negative forward x, as they look back along the car.
    Case const cases[] = {
        {RaceCameraView::far_chase, 0, 4, full, {-7.0f, 2.0f, 0.0f}, 65294 / 65536.0f},
        {RaceCameraView::far_chase,
         0,
         4,
         stacked,
         {-445676 / 65536.0f, 137637 / 65536.0f, 0.0f},
         64605 / 65536.0f},
        {RaceCameraView::far_chase,
         0,
         4,
         side_by_side,
         {-498034 / 65536.0f, 108799 / 65536.0f, 0.0f},
         64605 / 65536.0f},
        {RaceCameraView::near, 6, 4, full, {0.4f, 45875 / 65536.0f, 0.0f}, 1.0f},
        {RaceCameraView::near, 8, 1, full, {32767 / 65536.0f, 45875 / 65536.0f, 0.0f}, 1.0f},
        {RaceCameraView::near, 8, 2, full, {0.3f, 45875 / 65536.0f, 0.0f}, 1.0f},
        {RaceCameraView::near, 9, 0, stacked, {1.0f, 58982 / 65536.0f, 0.0f}, 64605 / 65536.0f},
        {RaceCameraView::near,
         3,
         0,
         side_by_side,
         {49549 / 65536.0f, 30200 / 65536.0f, 0.0f},
         65258 / 65536.0f},
        {RaceCameraView::rear, 4, 0, full, {-1.3f, 0.75f, 0.0f}, -1.0f},
        {RaceCameraView::rear, 9, 0, side_by_side, {-0.7f, 0.75f, 0.0f}, -1.0f},
        {RaceCameraView::rear, 0, 0, stacked, {-76208 / 65536.0f, 59019 / 65536.0f, 0.0f}, -64605 / 65536.0f},
    };
    for (Case const& c : cases) {
        CameraTransform view{};
        CameraRows rows{};
        race_camera_transform(view, body, 0, c.view, c.car, false, c.detail, c.split, &rows);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(eye_of(rows)[i], c.eye[i], 1e-4)
                << "view " << view_number(c.view) << " car " << c.car;
        }
        EXPECT_NEAR(forward_of(rows)[0], c.forward_x, 1e-5)
            << "view " << view_number(c.view) << " car " << c.car;
        expect_inverse(rows, view);
    }
}

TEST(CameraTransform, CockpitExpressesTheHeadInTheSmoothedBasis)
{
    auto const body = level_body(5, 1, 0);
    Q16Basis const car{{{0, 0, -65536}, {0, 65536, 0}, {65536, 0, 0}}}; // turned a quarter turn
    Q16Basis const head{{{0, 0, -65536}, {0, 65536, 0}, {65536, 0, 0}}};
    CameraTransform view{};
    CameraRows rows{};
    // The offset is (0, 0.4, 0.4) along the rows of `car`, not those of the body. Row 1 is up and
    // row 2 is +x here, so the eye is (5, 1, 0) + (0.4, 0.4, 0) = (5.4, 1.4, 0). Both bases are
    // given in world axes: stacking the head's quarter turn on the car's would make it face -x.
    cockpit_camera_transform(view, body, car, head, {0, 26214, 26214}, &rows);
    EXPECT_NEAR(rows[12], 5.0f + 0.4f, 1e-5);
    EXPECT_NEAR(rows[13], 1.4f, 1e-5);
    EXPECT_NEAR(rows[14], 0.0f, 1e-5);
    // Head forward = car forward row = (0, 0, -1).
    EXPECT_NEAR(rows[10], -1.0f, 1e-6);
    expect_inverse(rows, view);
}

TEST(CameraTransform, RefusesBadViewsAndSingularBases)
{
    auto const body = level_body(0, 0, 0);
    CameraTransform view{};
    // Each set breaks one limit by a single step: views 1 and 6, car 10 and detail 5.
    for (auto [v, car, detail] : {std::tuple{1, 0, 0}, {6, 0, 0}, {2, 10, 0}, {2, 0, 5}}) {
        EXPECT_EQ(error_text([&] {
                      race_camera_transform(view, body, 0, static_cast<RaceCameraView>(v), car, false, detail,
                                            0);
                  }),
                  "Race camera requires source view2..5, car0..9 and detail0..4");
    }
    // A basis of zeros cannot be inverted, so it must be refused before any division by its
    // determinant could spoil the matrix.
    EXPECT_EQ(error_text([&] { cockpit_camera_transform(view, body, Q16Basis{}, Q16Basis{}, {}); }),
              "Initial follow camera has no invertible basis");
    auto flat = body;
    // The near view takes its axes from the body's rows, so clearing them is enough to make it
    // fail.
    flat.rows = {};
    EXPECT_EQ(error_text([&] { race_camera_transform(view, flat, 0, RaceCameraView::near, 0, false, 0, 0); }),
              "Initial follow camera has no invertible basis");
}

} // namespace
} // namespace varn::scene
