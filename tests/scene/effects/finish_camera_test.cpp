/*
 * Tests the camera that watches a car from fixed posts, from the choice of post to the finished
 * view matrix. update picks the nearest post and then counts down before it chooses again; in
 * finished mode a further settling delay comes first. close_position and view work from the chosen
 * post and can move the camera in near the car, which needs a ground surface. Much of the file
 * counts updates exactly, so a change to the countdown or the delay shows up as a shifted index.
 */
#include "scene/effects/finish_camera.hpp"
#include "tests/scene/effects/camera_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::scene {
namespace {

using test::error_text;
using test::q16;
using test::transform_point;

FinishCameraTransform post_at(double x, double y, double z)
{
    FinishCameraTransform t{};
    t[0] = t[5] = t[10] = 65536;
    t[12] = q16(x);
    t[13] = q16(y);
    t[14] = q16(z);
    t[15] = 65536;
    return t;
}

Q16Vector at(double x, double y, double z)
{
    return {q16(x), q16(y), q16(z)};
}

// Flat ground at height `y` over -512..512 in x and z.
HpcSurface flat_ground(double y)
{
    std::int32_t const h = q16(y);
    return HpcSurface(test::write_hpc(test::hpc_uniform_surface(
        4, 4, 2, -512 * 65536, -512 * 65536, [h](std::int32_t, std::int32_t) { return h; })));
}

TEST(FinishCamera, NormalizeIsSlightlyShortAndPrescalesLargeVectors)
{
    // Unit length comes out as 65522, not 65536. The 3-4-5 vector likewise gives 39315 and 52420,
    // a little under the exact 0.6 and 0.8, and a zero vector stays zero.
    EXPECT_EQ(normalize_q16(65536, 0, 0), (Q16Vector{65522, 0, 0}));
    EXPECT_EQ(normalize_q16(3 * 65536, 4 * 65536, 0), (Q16Vector{39315, 52420, 0}));
    EXPECT_EQ(normalize_q16(0, 0, 0), (Q16Vector{0, 0, 0}));
    // 100.0 and a bit: all three are divided by 512 first, so the tiny one vanishes.
    Q16Vector const large = normalize_q16(0x640001, 0, 511);
    EXPECT_EQ(large[2], 0);
    EXPECT_NEAR(large[0], 65536, 200);
    // Exactly 100.0 is not yet scaled down, so the small component survives; above that, 511 / 512
    // becomes 0.
    EXPECT_NE(normalize_q16(0x640000, 0, 511)[2], 0);
}

TEST(FinishCamera, ChoosesTheNearestPostAlongTheRouteEvery31stStep)
{
    FinishCamera camera({post_at(0, 5, 0), post_at(100, 5, 0), post_at(200, 5, 0)});
    std::vector<std::uint32_t> chosen;
    for (int step = 0; step < 100; ++step) {
        // At 2.5 units per update the car is at 77.5 on update 31, which is 22.5 from the second
        // post and 77.5 from the first.
        camera.update(at(step * 2.5, 0, 3), false); // the car drives along +x
        chosen.push_back(camera.selected());
    }
    // Choices at updates 0, 31, 62 and 93: the car at 0, 77.5, 155 and 232.5.
    EXPECT_EQ(chosen[0], 0u);
    EXPECT_EQ(chosen[30], 0u);
    EXPECT_EQ(chosen[31], 1u);
    EXPECT_EQ(chosen[61], 1u);
    EXPECT_EQ(chosen[62], 2u);
    EXPECT_EQ(chosen[99], 2u);
    // A choice sets the countdown to 30. The last one was at update 93, and updates 94 to 99 take
    // off six.
    EXPECT_EQ(camera.countdown(), 24u);

    // With the countdown cleared, the very next update chooses again.
    camera.clear_countdown();
    camera.update(at(90, 0, 0), false);
    EXPECT_EQ(camera.selected(), 1u);
    camera.reset();
    EXPECT_EQ(camera.selected(), 0u);
    EXPECT_EQ(camera.countdown(), 0u);
}

TEST(FinishCamera, TiesGoToTheEarlierPostAndFractionsAreIgnored)
{
    // In whole units both posts are 10 away; the second is truly nearer.
    FinishCamera camera({post_at(-10, 0, 0), post_at(10.9, 0, 0)});
    // The true distances are 10.9 and about 10.0, but whole units make both 10, and a later post
    // has to be strictly nearer to win.
    camera.update(at(0.9, 0, 0.9), false);
    EXPECT_EQ(camera.selected(), 0u);
    FinishCamera single({post_at(3, 0, 3)});
    for (int i = 0; i < 40; ++i) {
        single.update(at(i, 0, 0), false);
        EXPECT_EQ(single.selected(), 0u);
    }
    EXPECT_EQ(single.countdown(), 22u); // chosen at updates 0 and 31, then 8 counted
}

TEST(FinishCamera, FinishedModeHoldsAChangeForSixtyUpdates)
{
    FinishCamera camera({post_at(0, 0, 0), post_at(100, 0, 0)});
    camera.update(at(0, 0, 0), false); // choose post 0
    // Takes the ordinary countdown out of the way, so that the settling delay alone is measured.
    camera.clear_countdown();
    // The settle count starts at 0: sixty updates pass before the countdown runs.
    int changed_at = -1;
    for (int i = 0; i < 200; ++i) {
        camera.update(at(100, 0, 0), true);
        if (camera.selected() == 1 && changed_at < 0) {
            changed_at = i;
        }
    }
    EXPECT_EQ(changed_at, 60);
    // After the change: 60 held updates, then 31 counted ones before the next choice.
    FinishCamera back({post_at(0, 0, 0), post_at(100, 0, 0)});
    // These 61 updates end exactly on the change to post 1, so the next loop counts from there: 60
    // held updates, 30 that run the countdown to 0, and the choice at index 90.
    for (int i = 0; i < 61; ++i) {
        back.update(at(100, 0, 0), true);
    }
    ASSERT_EQ(back.selected(), 1u);
    int back_at = -1;
    for (int i = 0; i < 200; ++i) {
        back.update(at(0, 0, 0), true);
        if (back.selected() == 0 && back_at < 0) {
            back_at = i;
        }
    }
    EXPECT_EQ(back_at, 60 + 30);
}

TEST(FinishCamera, CloseCameraStandsFifteenUnitsOutAboveTheGround)
{
    HpcSurface const ground = flat_ground(-10.0);
    FinishCamera camera({post_at(40, 1, 0)});
    camera.update(at(0, 0, 0), false);
    // Without the close mode the post's own position is returned, and no ground is needed.
    EXPECT_EQ(camera.close_position(at(0, 0, 0), nullptr, false), at(40, 1, 0));
    Q16Vector const close = camera.close_position(at(0, 0, 0), &ground, true);
    EXPECT_NEAR(close[0], q16(15.0), 1000);
    EXPECT_EQ(close[2], 0);
    // Ground + 3.0 = -7 lies below the line towards the post, 15 / 40 units up.
    EXPECT_NEAR(close[1], q16(0.375), 300);

    HpcSurface const high_ground = flat_ground(1.0);
    // Ground at 1.0 plus 3.0 gives 4.0, which is above the 0.375 of the line, so the higher of the
    // two heights is used.
    EXPECT_NEAR(camera.close_position(at(0, 0, 0), &high_ground, true)[1], q16(4.0), 2);

    EXPECT_EQ(error_text([&] { camera.close_position(at(0, 0, 0), nullptr, true); }),
              "Race-result close camera requires the original HPC surface");
    // Fifteen units from the car toward this post is x = 615, beyond the ground's edge at 512.
    FinishCamera far_post({post_at(5000, 0, 0)});
    EXPECT_EQ(error_text([&] { far_post.close_position(at(600, 0, 0), &ground, true); }),
              "Race-result close camera has no original HPC ground coverage");
}

TEST(FinishCamera, ViewLooksFromThePostAtTheCar)
{
    FinishCamera camera({post_at(20, 6, -10)});
    std::array<float, 16> view{};
    std::array<float, 16> matrix{};
    camera.view(view, at(4, 1, 2), nullptr, false, &matrix);
    EXPECT_EQ(matrix[12], 20.0f);
    EXPECT_EQ(matrix[13], 6.0f);
    EXPECT_EQ(matrix[15], 1.0f);
    auto const car = transform_point(view, {4.0f, 1.0f, 2.0f});
    EXPECT_NEAR(car[0], 0.0f, 0.01f);
    EXPECT_NEAR(car[1], 0.0f, 0.01f);
    // The car is about 20.6 units from the post, the length of (16, 5, 12), and lies straight
    // ahead on the view's z axis.
    EXPECT_GT(car[2], 19.0f);
    auto const eye = transform_point(view, {20.0f, 6.0f, -10.0f});
    for (float c : eye) {
        EXPECT_NEAR(c, 0.0f, 1e-4f);
    }

    HpcSurface const ground = flat_ground(0.0);
    camera.view(view, at(4, 1, 2), &ground, true, nullptr);
    // The close camera stands about 15 units from the car instead; here too the ground plus 3.0
    // stays below the line to the post.
    EXPECT_GT(transform_point(view, {4.0f, 1.0f, 2.0f})[2], 14.0f);
    EXPECT_LT(transform_point(view, {4.0f, 1.0f, 2.0f})[2], 16.0f);

    // The first target coincides with the post and gives no direction. The second is straight
    // below it, parallel to the up axis, so no sideways axis can be formed.
    for (Q16Vector target : {at(20, 6, -10), at(20, -30, -10)}) {
        EXPECT_EQ(error_text([&] { camera.view(view, target, nullptr, false, nullptr); }),
                  "Finish camera target cannot define the original look-at basis");
    }
}

TEST(FinishCamera, RefusesAnEmptyListAndIndexesPastTheEnd)
{
    EXPECT_EQ(error_text([] { FinishCamera camera({}); }),
              "Finish camera requires the original nonempty camera actor list");
    FinishCamera camera({post_at(1, 2, 3)});
    EXPECT_EQ(camera.actor_position(0), at(1, 2, 3));
    // A single post has index 0, so index 1 is the first one out of range.
    EXPECT_THROW(camera.actor_position(1), std::out_of_range);
}

} // namespace
} // namespace varn::scene
