/*
 * Checks how detail level, drawable size and camera view turn into the scales, far distance and
 * depth factors of a projection block. The tables run scene_projection on a fresh block per row
 * and compare the fields it wrote, while split screen goes through a function with factors of its
 * own. Bad arguments must be refused before the block is touched. At the end a filled block goes
 * through the camera's own validation, and no device is needed for any of this.
 */
#include "scene/draw/scene_projection.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;

TEST(SceneProjection, DetailsGiveTheirFarDistanceAndDepthFactors)
{
    struct Case {
        std::uint32_t detail;
        float far;
        std::int32_t depth_scale;
        std::int32_t depth_offset;
    };
    // Depth factors are held in 65536ths and cut to whole numbers. For detail 0, 150 / (150 -
    // 0.25) * 65536 = 65645.4 gives 65645, and the offset is -0.25 times that, -16411.25, cut to
    // -16411.
    Case const cases[] = {
        {0, 150, 65645, -16411}, {1, 150, 65645, -16411}, {2, 200, 65618, -16404},
        {3, 250, 65601, -16400}, {4, 500, 65568, -16392},
    };
    for (Case const& c : cases) {
        SceneProjection p;
        scene_projection(p, c.detail, 640, 480, RaceCameraView::follow);
        EXPECT_EQ(p.far, c.far) << c.detail;
        EXPECT_EQ(p.near, 0.25f);
        EXPECT_EQ(p.depth_scale, static_cast<float>(c.depth_scale) / 65536.0f) << c.detail;
        EXPECT_EQ(p.depth_offset, static_cast<float>(c.depth_offset) / 65536.0f) << c.detail;
        EXPECT_EQ(p.width, 640u);
        EXPECT_EQ(p.height, 480u);
        EXPECT_EQ(scene_far_distance(c.detail), static_cast<std::int32_t>(c.far));
    }
}

TEST(SceneProjection, ScalesFollowTheViewAndTheAspect)
{
    struct Case {
        std::uint32_t width, height;
        RaceCameraView view;
        float x_scale, y_scale;
    };
    // The horizontal factor is scaled by height * 4 / (width * 3), which is 1 for 640x480 and 0.5
    // for 1280x480; the vertical one depends on the view alone.
    Case const cases[] = {
        {640, 480, RaceCameraView::follow, 1.279998779296875f, 1.5999908447265625f},
        {640, 480, RaceCameraView::far_chase, 1.279998779296875f, 1.5999908447265625f},
        {640, 480, RaceCameraView::camera0, 1.399993896484375f, 1.7499847412109375f},
        {640, 480, RaceCameraView::cockpit, 1.399993896484375f, 1.7499847412109375f},
        {640, 480, RaceCameraView::near, 1.399993896484375f, 1.7499847412109375f},
        {640, 480, RaceCameraView::rear, 1.399993896484375f, 1.7499847412109375f},
        {1280, 480, RaceCameraView::follow, 1.279998779296875f / 2.0f, 1.5999908447265625f},
    };
    for (Case const& c : cases) {
        SceneProjection p;
        scene_projection(p, 4, c.width, c.height, c.view);
        EXPECT_FLOAT_EQ(p.x_scale, c.x_scale) << c.width << " view " << view_number(c.view);
        EXPECT_EQ(p.y_scale, c.y_scale);
    }
    SceneProjection d;
    default_scene_projection(d, 4, 640, 480);
    EXPECT_EQ(d.x_scale, 1.279998779296875f);
}

TEST(SceneProjection, SplitScreenHasItsOwnFactors)
{
    SceneProjection stacked;
    split_scene_projection(stacked, 2, 1280, 360, false);
    // 360 * 4 / (1280 * 3) = 0.375, so the horizontal factor before the aspect is applied is 2.
    EXPECT_FLOAT_EQ(stacked.x_scale, 0.75f);
    EXPECT_EQ(stacked.y_scale, 2.5f);
    EXPECT_EQ(stacked.far, 200.0f);

    SceneProjection side;
    split_scene_projection(side, 2, 320, 480, true);
    EXPECT_FLOAT_EQ(side.x_scale, 480.0f * 4.0f / (320.0f * 3.0f) * (159860.0f / 65536.0f));
    EXPECT_EQ(side.y_scale, 199825.0f / 65536.0f);
}

TEST(SceneProjection, RefusesBadArgumentsAndKeepsTheBlock)
{
    struct Case {
        std::uint32_t detail, width, height;
        RaceCameraView view;
    };
    Case const cases[] = {{4, 640, 480, static_cast<RaceCameraView>(6)},
                          {5, 640, 480, RaceCameraView::follow},
                          {4, 0, 480, RaceCameraView::follow},
                          {4, 640, 0, RaceCameraView::follow}};
    for (Case const& c : cases) {
        SceneProjection p;
        // No valid detail has a far distance of 7, so a block written before the arguments are
        // checked would show.
        p.far = 7.0f;
        EXPECT_EQ(error_text([&] { scene_projection(p, c.detail, c.width, c.height, c.view); }),
                  "Scene projection needs detail 0..4 and a nonempty drawable");
        EXPECT_EQ(p.far, 7.0f);
    }
    SceneProjection p;
    // Detail 4 is valid, so the refusal comes from the empty drawable, whose width would otherwise
    // be divided by.
    EXPECT_EQ(error_text([&] { split_scene_projection(p, 4, 0, 0, true); }),
              "Scene projection needs detail 0..4 and a nonempty drawable");
}

TEST(SceneProjection, ResultValidatesAsACameraView)
{
    CameraView view;
    view.matrix[0] = view.matrix[5] = view.matrix[10] = view.matrix[15] = 1.0f;
    scene_projection(view.projection, 0, 1920, 1080, RaceCameraView::cockpit);
    EXPECT_NO_THROW(view.validate());
}

} // namespace
} // namespace varn::scene
