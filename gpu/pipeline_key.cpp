/*
 * Packs a draw's flags into a key and builds the SDL graphics pipeline for the same flags.
 * pipeline_key and build_pipeline read the same inputs, so a new flag that changes the pipeline
 * must also reach the key or the table slot, or two different pipelines would share one slot. The
 * untextured choice and the alpha test stay out of the key, and pipeline_slot separates them.
 * Nothing is cached here: each build_pipeline call creates another pipeline.
 */
#include "gpu/pipeline_key.hpp"

namespace varn::gpu {

bool indexed_sampling(TextureBinding const& state)
{
    return state.indexed_point != 0 || state.indexed_linear != 0;
}

// Calling it twice need not restore a linear binding: point 0, linear 1 becomes 0, 0 and then 1,
// 0. The key still returns to its first value, as both flags share one bit.
TextureBinding other_sampling_form(TextureBinding const& state)
{
    TextureBinding other = state;
    other.indexed_point = indexed_sampling(state) ? 0 : 1;
    other.indexed_linear = 0;
    return other;
}

// An indexed world draw with depth test and depth write gives 1 + 8 + 512 + 8192 = 8713. The model
// flag counts only with world, since build_pipeline ignores it elsewhere and a second key would
// duplicate the pipeline.
unsigned pipeline_key(TextureBinding const& s, bool multisample, bool world, bool reference_world,
                      bool counter_clockwise, bool model)
{
    auto bit = [](bool on, unsigned value) { return on ? value : 0u; };
    return bit(s.depth_test != 0, 1) | bit(s.blend != 0, 2) | bit(s.wireframe != 0, 4) |
           bit(s.depth_write != 0, 8) | bit(s.lines != 0, 16) | bit(s.additive != 0, 32) |
           bit(multisample, 64) | bit(s.depth_bias != 0, 128) | bit(s.depth_always != 0, 256) |
           bit(world, 512) | bit(s.depth_less != 0, 1024) | bit(reference_world, 2048) |
           bit(counter_clockwise, 4096) | bit(indexed_sampling(s), 8192) | bit(world && model, 16384);
}

SDL_GPUGraphicsPipeline* build_pipeline(SDL_GPUDevice* device, PipelineShaders const& shaders,
                                        SDL_GPUTextureFormat colour_format, TextureBinding const& s,
                                        bool multisample, bool world, bool reference_world,
                                        bool counter_clockwise, bool untextured, bool model)
{
    SDL_GPUVertexBufferDescription buffer{};
    buffer.slot = 0;
    buffer.pitch = 32;
    buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    SDL_GPUVertexAttribute attributes[4]{};
    attributes[0] = {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 0};
    attributes[1] = {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 16};
    attributes[2] = {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 20};
    attributes[3] = {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 24};

    SDL_GPUColorTargetDescription target{};
    target.format = colour_format;
    if (s.blend != 0) {
        target.blend_state.enable_blend = true;
        bool const additive = s.additive != 0;
        // The additive form scales the target by one minus the source, so sums of values up to 1
        // stay within 1: 0.8 over 0.5 gives 0.8 + 0.5 * 0.2 = 0.9.
        target.blend_state.src_color_blendfactor =
            additive ? SDL_GPU_BLENDFACTOR_ONE : SDL_GPU_BLENDFACTOR_SRC_ALPHA;
        target.blend_state.dst_color_blendfactor =
            additive ? SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_COLOR : SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        target.blend_state.color_blend_op = SDL_GPU_BLENDOP_ADD;
        target.blend_state.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        target.blend_state.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        target.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    }

    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.fragment_shader = untextured            ? shaders.untextured_fragment
                           : indexed_sampling(s) ? shaders.indexed_fragment
                                                 : shaders.legacy_fragment;
    // The program its table slot is kept for (pipeline_slot).
    SDL_GPUShader* const unmasked_fragment =
        indexed_sampling(s) ? shaders.world_unmasked_indexed_fragment : shaders.world_unmasked_fragment;
    // pipeline_slot decides through the same unmasked_program, so slot and program agree. With a
    // null unmasked program the draw falls back to the alpha-testing world one, still in the
    // unmasked slot.
    bool const unmasked =
        unmasked_fragment != nullptr &&
        unmasked_program(pipeline_key(s, multisample, world, reference_world, counter_clockwise, model),
                         untextured, s.alpha_test != 0);
    SDL_GPUShader* const world_fragment = untextured            ? shaders.world_untextured_fragment
                                          : unmasked            ? unmasked_fragment
                                          : indexed_sampling(s) ? shaders.world_indexed_fragment
                                                                : shaders.world_fragment;
    if (world && world_fragment != nullptr) {
        info.fragment_shader = world_fragment;
    }
    if (world) {
        info.vertex_shader =
            model || shaders.world_mesh_vertex == nullptr ? shaders.world_vertex : shaders.world_mesh_vertex;
    } else {
        info.vertex_shader = shaders.legacy_vertex;
        // World pipelines declare no vertex buffers. The info keeps pointers to these locals, so
        // they must outlive the create call at the end.
        info.vertex_input_state.vertex_buffer_descriptions = &buffer;
        info.vertex_input_state.num_vertex_buffers = 1;
        info.vertex_input_state.vertex_attributes = attributes;
        info.vertex_input_state.num_vertex_attributes = 4;
    }
    bool const lines = s.lines != 0;
    if (!reference_world) {
        info.primitive_type = lines ? SDL_GPU_PRIMITIVETYPE_LINELIST : SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
        info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    } else {
        // In a reference world, lines only turns culling off; the primitives stay triangles.
        info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
        info.rasterizer_state.cull_mode = lines ? SDL_GPU_CULLMODE_NONE : SDL_GPU_CULLMODE_BACK;
    }
    info.rasterizer_state.fill_mode = s.wireframe != 0 ? SDL_GPU_FILLMODE_LINE : SDL_GPU_FILLMODE_FILL;
    info.rasterizer_state.front_face =
        counter_clockwise ? SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE : SDL_GPU_FRONTFACE_CLOCKWISE;
    info.rasterizer_state.enable_depth_clip = true;
    if (s.depth_bias != 0) {
        info.rasterizer_state.enable_depth_bias = true;
        info.rasterizer_state.depth_bias_constant_factor = -1.0f;
    }
    info.multisample_state.sample_count = multisample ? SDL_GPU_SAMPLECOUNT_2 : SDL_GPU_SAMPLECOUNT_1;
    bool const depth_test = s.depth_test != 0;
    info.depth_stencil_state.enable_depth_test = depth_test;
    // Depth is written only with the depth test on, so key 8 alone neither tests nor writes.
    // Writing regardless of the stored depth takes depth_test, depth_write and depth_always
    // together.
    info.depth_stencil_state.enable_depth_write = depth_test && s.depth_write != 0;
    info.depth_stencil_state.compare_op = s.depth_always != 0 ? SDL_GPU_COMPAREOP_ALWAYS
                                          : s.depth_less != 0 ? SDL_GPU_COMPAREOP_LESS
                                                              : SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
    info.target_info.color_target_descriptions = &target;
    info.target_info.num_color_targets = 1;
    // Declared even when the depth test is off, so every pass using these pipelines needs a D16
    // depth target.
    info.target_info.depth_stencil_format = SDL_GPU_TEXTUREFORMAT_D16_UNORM;
    info.target_info.has_depth_stencil_target = true;
    return SDL_CreateGPUGraphicsPipeline(device, &info);
}

} // namespace varn::gpu
