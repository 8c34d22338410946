#pragma once

#include "gpu/draw_batch.hpp"

#include <cstddef>
#include <vector>

namespace varn::scene {

// Moves the backdrop draws[first..end) (depth_far draws, which show only where the depth is still
// clear) past the opaque world drawn after them: to just before the first later draw that could
// show through it or be hidden by it, one without depth test or depth write, blended, or not of
// the world. The picture is the same, and the pixels the world covers are never shaded for the
// backdrop. A range with a draw that is not depth_far stays where it is. Returns where the backdrop
// begins now.
std::size_t place_backdrop_behind_opaque(std::vector<gpu::DrawBatch>& draws, std::size_t first,
                                         std::size_t end);

} // namespace varn::scene
