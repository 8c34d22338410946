#pragma once

#include <cstdint>

namespace varn {

// Where the 640x480 logical frame lies in a drawable, in drawable pixels.
struct LogicalViewport {
    float scale = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// A point in logical coordinates; inside when 0 <= x < 640 and 0 <= y < 480.
struct LogicalPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool inside = false;
};

// The largest centred 4:3 placement of the logical frame in a width x height drawable, unrounded;
// a drawable with a zero side gives scale 0.
LogicalViewport fit_logical_frame(std::uint32_t width, std::uint32_t height);

// Drawable pixels to logical coordinates, unclamped; (0, 0) outside when the drawable is empty.
LogicalPoint map_to_logical_frame(std::uint32_t drawable_width, std::uint32_t drawable_height, float x,
                                  float y);

} // namespace varn
