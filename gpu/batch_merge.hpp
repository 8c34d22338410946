#pragma once

#include "gpu/draw_batch.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varn::gpu {

// One GPU draw made of consecutive batches: draws[index] .. draws[end - 1].
struct MergedDraw {
    std::size_t end = 0;
    std::uint32_t count = 0;          // merged element count from buffer_first(draws[index])
    std::uint32_t instance_count = 0; // merged instances from draws[index].first_instance
};

// Same binding (every field), clip, after_resolve, mesh buffer, dynamic, projection and base vertex.
bool alike(DrawBatch const& a, DrawBatch const& b);

// The batch's first element in its buffer: meshes of the arena share one, each from its first vertex.
std::uint64_t buffer_first(DrawBatch const& batch);

// Merges draws[index] with the following batches: contiguous ranges of whole primitives in one
// buffer (across meshes of one arena block), or continuing instance ranges over one element range.
MergedDraw merge_batches(std::span<DrawBatch const> draws, std::size_t index);

} // namespace varn::gpu
