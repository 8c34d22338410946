#pragma once

#include <cstdint>

namespace varn::gpu {

// What the last Renderer::draw did; reset at the start of every draw. Durations in nanoseconds.
struct FrameStatistics {
    std::uint64_t gpu_wait_ns = 0;        // command buffer and swapchain acquisition
    std::uint64_t gpu_upload_ns = 0;      // to the end of the copy pass
    std::uint64_t gpu_encode_ns = 0;      // to the end of recording
    std::uint64_t gpu_submit_ns = 0;      // submission and target swap
    std::uint64_t gpu_draw_calls = 0;     // merged batches count once; seed and background draws count
    std::uint64_t gpu_buffer_growths = 0; // 1 when any buffer grew
    std::uint64_t gpu_samples = 1;
    std::uint64_t gpu_mipmapped_draw_calls = 0;
    std::uint64_t gpu_world_draw_calls = 0;
    std::uint64_t gpu_alpha_tested_world_draw_calls = 0; // through a program with the alpha test
    std::uint64_t gpu_model_draw_calls = 0;
    std::uint64_t gpu_model_instances = 0;
    std::uint64_t gpu_instanced_draw_calls = 0;
    std::uint64_t gpu_anisotropic_draw_calls = 0;
    std::uint64_t gpu_dynamic_draw_calls = 0;
    std::uint64_t gpu_dynamic_line_draw_calls = 0;
    std::uint64_t gpu_pipeline_binds = 0;
    std::uint64_t gpu_viewport_changes = 0;
    std::uint64_t gpu_scissor_changes = 0;
    std::uint64_t gpu_vertex_uniform_pushes = 0;
    std::uint64_t gpu_fragment_uniform_pushes = 0;
    std::uint64_t gpu_storage_buffer_binds = 0;
    std::uint64_t gpu_sampler_binds = 0;
    std::uint64_t vertex_buffer_capacity = 0;
    std::uint64_t index_buffer_capacity = 0;
    std::uint64_t instance_buffer_capacity = 0;
    std::uint64_t corner_buffer_capacity = 0;
    std::uint64_t line_buffer_capacity = 0;
    std::uint64_t frame_upload_capacity = 0;
};

} // namespace varn::gpu
