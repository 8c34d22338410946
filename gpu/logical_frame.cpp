/*
 * Fits the 640x480 frame into a drawable and maps drawable points back through that same fit, so
 * both directions agree on scale and borders.
 */
#include "gpu/logical_frame.hpp"

#include <algorithm>

namespace varn {

LogicalViewport fit_logical_frame(std::uint32_t width, std::uint32_t height)
{
    float const w = static_cast<float>(width);
    float const h = static_cast<float>(height);
    LogicalViewport v;
    // The tighter side decides: 1920x1080 gives min(2.25, 3) = 2.25, so a 1440x1080 area at x 240,
    // y 0.
    v.scale = std::min(h / 480.0f, w / 640.0f);
    v.x = (w - 640.0f * v.scale) * 0.5f;
    v.y = (h - 480.0f * v.scale) * 0.5f;
    v.width = 640.0f * v.scale;
    v.height = 480.0f * v.scale;
    return v;
}

LogicalPoint map_to_logical_frame(std::uint32_t drawable_width, std::uint32_t drawable_height, float x,
                                  float y)
{
    LogicalViewport const v = fit_logical_frame(drawable_width, drawable_height);
    if (!(v.scale > 0.0f)) {
        return {};
    }
    LogicalPoint p;
    p.x = (x - v.x) / v.scale;
    p.y = (y - v.y) / v.scale;
    p.inside = p.x >= 0.0f && p.x < 640.0f && p.y >= 0.0f && p.y < 480.0f;
    return p;
}

} // namespace varn
