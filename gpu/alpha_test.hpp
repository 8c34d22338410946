#pragma once

#include "gpu/frame.hpp"

#include <cstdint>

namespace varn::gpu {

// The model instance flag that halves the alpha of every corner (the ghost car's).
inline constexpr std::uint32_t instance_half_alpha = 2;

// Whether the alpha test of a draw of `binding` can discard a fragment. It discards where the
// texel's alpha times the colour's is at or below the cut-off; with every texel and every corner's
// colour at full alpha the product stays within a rounding of one, so no cut-off under 0.99 is
// reached, and the draw may take a program without the test (unmasked_program). False without the
// test.
bool alpha_test_can_discard(TextureBinding const& binding, bool opaque_texels, bool opaque_colours);

// Whether every corner of a world batch reaches the fragment program at full alpha: a resident mesh
// whose colours are all opaque (WorldMesh::opaque_colours), drawn alone or by instances of the
// frame none of which halves the alpha, or the frame's dynamic triangles of the batch's range, each
// corner opaque (looked at on every draw: they are the frame's own). Lines and ranges outside the
// frame are never taken as opaque.
bool batch_colours_opaque(DrawBatch const& batch, Frame const& frame);

} // namespace varn::gpu
