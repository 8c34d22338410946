#pragma once

#include "gpu/frame.hpp"

namespace varn::scene {

// Empties every list of `frame`, keeping their storage (the draws release what they held), and
// resets the clear colour to (16, 24, 32)/255, the mode, the view pointer, both image slots and the
// final flag.
inline void reset_frame(gpu::Frame& frame)
{
    frame.clear_colour = {16.0f / 255.0f, 24.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    frame.kind = 0;
    frame.vertices.clear();
    frame.indices.clear();
    frame.draws.clear();
    frame.projections.clear();
    frame.instances.clear();
    frame.triangle_corners.clear();
    frame.line_ends.clear();
    frame.backdrop = nullptr;
    frame.alternative_ui_image = {};
    frame.ui_background_image = {};
    frame.allow_multisample = 0;
}

} // namespace varn::scene
