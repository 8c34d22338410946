/*
 * Computes the scale and depth numbers of a viewport's projection from graphics detail, viewport
 * size and camera view. scene_projection does the checks and the depth terms; the split-screen
 * form calls it and then puts in its own scale pair, and the default form just fixes the view.
 * Results are built in a local and copied out last, so a throw leaves the caller's object alone.
 */
#include "scene/draw/scene_projection.hpp"

#include "data/fixed_point_float.hpp"

#include <array>
#include <stdexcept>

namespace varn::scene {

namespace {

constexpr std::array<std::int32_t, 5> far_distances{150, 150, 200, 250, 500};

// The x factor applies to a 4:3 drawable; other aspects are corrected through the viewport's size.
float aspect_x_scale(std::uint32_t width, std::uint32_t height, float factor)
{
    // At 640 x 480 the ratio is 1 and the factor stays as given; at 1920 x 1080 it is 4320 / 5760,
    // so 0.75 of the factor.
    return static_cast<float>(height) * 4.0f / (static_cast<float>(width) * 3.0f) * factor;
}

} // namespace

std::int32_t scene_far_distance(std::uint32_t detail)
{
    return far_distances.at(detail);
}

SceneProjection& scene_projection(SceneProjection& out, std::uint32_t detail, std::uint32_t width,
                                  std::uint32_t height, RaceCameraView view)
{
    if (!is_named_view(view) || detail > 4 || width == 0 || height == 0) {
        throw std::runtime_error("Scene projection needs detail 0..4 and a nonempty drawable");
    }
    std::int64_t const far = far_distances[detail];
    bool const chase = is_chase_view(view);
    SceneProjection p;
    p.width = width;
    p.height = height;
    p.near = 0.25f;
    p.far = static_cast<float>(far);
    p.x_scale = aspect_x_scale(width, height, chase ? q16_to_float(83886) : q16_to_float(91750));
    p.y_scale = chase ? q16_to_float(104857) : q16_to_float(114687);
    // In 16.16 fixed point d is far - near, so the scale is far / (far - near) and the offset is
    // -near times that, with truncating divisions. For far 150, d is 9814016 and the quotients are
    // 65645 and 16411, about 1.0017 and 0.2504.
    std::int64_t const d = far * 65536 - 0x4000;
    p.depth_scale = q16_to_float((far << 32) / d);
    p.depth_offset = -q16_to_float((far << 30) / d);
    out = p;
    return out;
}

SceneProjection& split_scene_projection(SceneProjection& out, std::uint32_t detail, std::uint32_t width,
                                        std::uint32_t height, bool side_by_side)
{
    SceneProjection p;
    // The follow view only serves to pass the view check: both scales are replaced below, while
    // size, near, far and depth terms are kept.
    scene_projection(p, detail, width, height, RaceCameraView::follow);
    p.x_scale = aspect_x_scale(width, height, side_by_side ? q16_to_float(159860) : 2.0f);
    p.y_scale = side_by_side ? q16_to_float(199825) : 2.5f;
    out = p;
    return out;
}

SceneProjection& default_scene_projection(SceneProjection& out, std::uint32_t detail, std::uint32_t width,
                                          std::uint32_t height)
{
    return scene_projection(out, detail, width, height, RaceCameraView::follow);
}

} // namespace varn::scene
