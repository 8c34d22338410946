#pragma once

#include "gpu/frame.hpp"
#include "gpu/model_instance.hpp"

#include <cstdint>
#include <vector>

namespace varn::gpu {

// Multiplies the frame's instances out once per projection that an instanced batch uses:
// `base[p]` is the first prepared record of projection p, 0xFFFFFFFF when unused. Throws
// "Prepared model projections exceed GPU byte capacity".
void prepare_model_instances(Frame const& frame, std::vector<PreparedInstance>& prepared,
                             std::vector<std::uint32_t>& base);

// Byte offsets and sizes of one frame's staging upload.
struct UploadLayout {
    std::uint64_t vertex_bytes = 0;            // frame vertices, at offset 0
    std::uint64_t background_vertex_bytes = 0; // directly behind them
    std::uint64_t index_bytes = 0;
    std::uint64_t background_index_bytes = 0;
    std::uint64_t index_offset = 0;
    std::uint64_t instance_offset = 0; // each of the last three on a 16-byte boundary when not empty
    std::uint64_t instance_bytes = 0;
    std::uint64_t corner_offset = 0;
    std::uint64_t corner_bytes = 0;
    std::uint64_t line_offset = 0;
    std::uint64_t line_bytes = 0;
    std::uint64_t total = 0;
};

// The staging layout; throws "Frame upload exceeds GPU byte capacity" past any byte limit.
UploadLayout plan_frame_upload(Frame const& frame, Frame const& background, std::size_t prepared_instances);

// Capacity of a buffer that must hold `need` bytes: need + need / 2, at least 256, at most 2^32 - 1.
std::uint32_t grown_capacity(std::uint64_t need);

// Copies the sections of the layout into `staging`.
void fill_frame_upload(std::uint8_t* staging, UploadLayout const& layout, Frame const& frame,
                       Frame const& background, std::vector<PreparedInstance> const& prepared);

} // namespace varn::gpu
