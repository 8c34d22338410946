#pragma once

#include "scene/view/camera_view.hpp"

#include <cstdint>
#include <vector>

namespace varn::scene {

// One lens-flare sprite in target pixels (origin top left) with the texture part it shows.
struct LensSprite {
    std::uint32_t image = 0; // lens image 0..6
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
};

// Projects the track's sun through `camera` and lays the seven flare sprites, in image order, along
// the line from the sun through the screen centre on a canvas 480 units high; sprites off screen
// are left out, and none at all when the sun is behind the eye or off the canvas. Throws
// std::runtime_error for an empty or non-finite projection, non-finite view coordinates or a track
// above 9. Allocates only its result.
std::vector<LensSprite> project_lens_flare(CameraView const& camera, unsigned track);

} // namespace varn::scene
