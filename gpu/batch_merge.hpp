#pragma once

#include "gpu/draw_batch.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varn::gpu {

// One GPU draw made of consecutive batches: draws[index] .. draws[end - 1].
struct MergedDraw {
    std::size_t end = 0;
    std::uint32_t count = 0;          // merged element count from draws[index].first
    std::uint32_t instance_count = 0; // merged instances from draws[index].first_instance
};

// Same binding (every field), clip, after_resolve, mesh, dynamic, projection and base vertex.
bool alike(DrawBatch const& a, DrawBatch const& b);

// Merges draws[index] with the following batches: contiguous ranges of whole primitives, or
// continuing instance ranges over one element range.
MergedDraw merge_batches(std::span<DrawBatch const> draws, std::size_t index);

} // namespace varn::gpu
