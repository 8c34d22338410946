#pragma once

#include "gpu/frame.hpp"

#include <cstddef>

namespace varn::scene {

// Gathers the opaque mesh draws of frame.draws[first_draw..] that the renderer can merge (one
// state and one mesh range, or one state in one buffer) next to the first of them, and renumbers
// the instances from frame.instances[first_instance] in the new order so that gathered instanced
// draws continue one another. Only depth-tested, depth-writing mesh draws without blending, bias
// or clip move, and none moves across another draw: what they cover is decided by the depth test,
// not by their order. The draws from first_draw may use no instance before first_instance, and no
// earlier draw one after it. Draws whose instance ranges overlap without being equal leave the frame
// as it is.
void group_opaque_draws(gpu::Frame& frame, std::size_t first_draw, std::size_t first_instance);

} // namespace varn::scene
