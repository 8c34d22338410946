#pragma once

#include "gpu/frame.hpp"

#include <SDL3/SDL_gpu.h>

namespace varn::gpu {

// What a frame is checked against besides its own content.
struct FrameValidationContext {
    SDL_GPUDevice* device = nullptr; // resident meshes must belong to it
    bool reference_world = false;    // the renderer uses the reference world program
    bool model_lighting = false;     // the model lighting table is uploaded
};

// Checks the whole frame before any GPU work; throws std::runtime_error with the fixed sentence
// of the first rule it breaks (corners, line ends, emptiness, each batch, instances, images).
void validate_frame(Frame const& frame, FrameValidationContext const& context);

} // namespace varn::gpu
