// Camera view check and its world projection record.
#include "scene/view/camera_view.hpp"
#include "tests/support/error_text.hpp"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

// The matrix holds 1 to 16, all different, so a swapped or shifted element shows up in the copy
// test. near is 0.25 and far is 1000, which the spoiled cases build on.
CameraView good_view()
{
    CameraView view;
    for (int i = 0; i < 16; ++i) {
        view.matrix[i] = static_cast<float>(i + 1);
    }
    view.projection = {1.5f, 2.0f, 0.25f, 1000.0f, 1.0f, -0.25f, 640, 480};
    return view;
}

TEST(CameraView, ValidateRefusesUnprojectableViews)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    // spoil changes one field of a fresh good view, so a refusal can only come from that field.
    struct Case {
        char const* name;
        std::function<void(CameraView&)> spoil;
    };
    Case const cases[] = {
        {"near equals far", [](CameraView& v) { v.projection.far = v.projection.near; }},
        {"near 0", [](CameraView& v) { v.projection.near = 0.0f; }},
        {"near beyond far", [](CameraView& v) { v.projection.near = 2000.0f; }},
        {"negative x scale", [](CameraView& v) { v.projection.x_scale = -1.0f; }},
        {"zero y scale", [](CameraView& v) { v.projection.y_scale = 0.0f; }},
        {"width 0", [](CameraView& v) { v.projection.width = 0; }},
        {"height 0", [](CameraView& v) { v.projection.height = 0; }},
        {"NaN in the matrix", [nan](CameraView& v) { v.matrix[7] = nan; }},
        {"infinite depth factor", [inf](CameraView& v) { v.projection.depth_offset = inf; }},
        {"NaN far", [nan](CameraView& v) { v.projection.far = nan; }},
    };
    // The unspoiled view must pass first, or the refusals below would prove nothing.
    EXPECT_NO_THROW(good_view().validate());
    for (Case const& c : cases) {
        CameraView view = good_view();
        c.spoil(view);
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { view.validate(); }),
                  "Scene projection requires finite original camera parameters and a nonempty target")
            << c.name;
    }
}

TEST(CameraView, WorldProjectionCopiesTheViewAndZeroesTheRest)
{
    CameraView view = good_view();
    // The largest 32-bit width has no exact float and rounds up to 4294967296, the value expected
    // in the block below.
    view.projection.width = 4294967295u;
    gpu::WorldProjection const p = view.world_projection();
    // Reading the record as raw floats checks its layout as well as its values: 16 for the matrix,
    // 8 for the projection, then 28 that must be zero.
    float floats[52];
    std::memcpy(floats, &p, sizeof(floats));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(floats[i], view.matrix[i]);
    }
    float const block[8] = {1.5f, 2.0f, 0.25f, 1000.0f, 1.0f, -0.25f, 4294967296.0f, 480.0f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(floats[16 + i], block[i]) << i;
    }
    for (int i = 24; i < 52; ++i) {
        EXPECT_EQ(floats[i], 0.0f) << i;
    }
    gpu::WorldProjection const again = view.world_projection();
    // The byte comparison covers the whole record, including any padding, so two calls on an
    // unchanged view must agree in every byte.
    EXPECT_EQ(std::memcmp(&p, &again, sizeof(p)), 0);
}

} // namespace
} // namespace varn::scene
