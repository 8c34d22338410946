#pragma once

#include "gpu/texture_binding.hpp"

#include <SDL3/SDL_gpu.h>
#include <cstdint>

namespace varn::gpu {

inline constexpr unsigned pipeline_slot_count = 32768;
// The table holds each key twice: the textured program's pipeline at the key, the untextured one's
// (untextured_program) after all keys, where the unmasked programs take the slots that leaves free.
inline constexpr unsigned pipeline_table_size = 2 * pipeline_slot_count;
inline constexpr unsigned background_pipeline_key = 8; // depth_write only
inline constexpr unsigned seed_pipeline_key = 72;      // depth_write and multisample

// The 15-bit key of a pipeline: nine flags of the binding, four pass parameters, whether the
// binding samples an indexed texture (indexed_point or indexed_linear: the fragment program) and
// whether a world draw places model instances (the vertex program, bit 16384).
unsigned pipeline_key(TextureBinding const& state, bool multisample, bool world, bool reference_world,
                      bool counter_clockwise, bool model = false);

// One pipeline to build ahead of drawing; the binding's texture is cleared.
struct PipelineRequest {
    TextureBinding binding;
    std::uint8_t multisample = 0;
    std::uint8_t world = 0;
    std::uint8_t reference_world = 0;
    std::uint8_t counter_clockwise = 0;
    std::uint8_t untextured = 0;
    std::uint8_t model = 0;
    std::uint64_t key = 0; // its table slot (pipeline_slot)
};

// The programs every pipeline is made from: one vertex program of each kind, and the fragment
// program of direct or of indexed sampling. World draws of model instances take world_vertex, the
// others world_mesh_vertex (world_vertex when it is null). World draws take the world fragment
// programs, which leave out the secondary colour (the legacy ones when they are null), and a
// textured one without the alpha test the unmasked program of its sampling form.
struct PipelineShaders {
    SDL_GPUShader* legacy_vertex = nullptr;
    SDL_GPUShader* legacy_fragment = nullptr;
    SDL_GPUShader* world_vertex = nullptr;
    SDL_GPUShader* world_mesh_vertex = nullptr;
    SDL_GPUShader* indexed_fragment = nullptr;
    SDL_GPUShader* untextured_fragment = nullptr;
    SDL_GPUShader* world_fragment = nullptr;
    SDL_GPUShader* world_indexed_fragment = nullptr;
    SDL_GPUShader* world_untextured_fragment = nullptr;
    SDL_GPUShader* world_unmasked_fragment = nullptr;
    SDL_GPUShader* world_unmasked_indexed_fragment = nullptr;
};

// Whether a draw of this binding takes the untextured fragment program: it has no texture, so the
// renderer's white texel would multiply its colour by one, and no alpha test, which that program
// leaves out (an untextured draw with one reads the white texel).
inline bool untextured_program(TextureBinding const& state)
{
    return state.texture == nullptr && state.alpha_test == 0;
}

// Whether a draw of a key's binding takes a world program without the alpha test: a textured world
// draw without one (`alpha_test`, the binding's, or cleared where the test can discard nothing:
// alpha_test_can_discard).
inline bool unmasked_program(unsigned key, bool untextured, bool alpha_test)
{
    return !untextured && !alpha_test && (key & 512u) != 0;
}

// The table slot of a key's pipeline of the textured or the untextured program. The untextured
// program reads no texel, so both sampling forms of a key share its slot, and the untextured half's
// slots of indexed keys are free. There the unmasked program of a world key takes the slot of its
// indexed form when it samples directly, and of its form without the world bit when it is indexed
// (no unmasked key lacks that bit).
inline unsigned pipeline_slot(unsigned key, bool untextured, bool alpha_test = true)
{
    if (unmasked_program(key, untextured, alpha_test)) {
        return ((key & 8192u) == 0 ? key + 8192u : key & ~512u) + pipeline_slot_count;
    }
    return untextured ? (key & ~8192u) + pipeline_slot_count : key;
}

// Whether the binding's texels are read from level 0 (indexed sampling).
bool indexed_sampling(TextureBinding const& state);

// The binding in the other fragment program's form: a plain one reads an indexed texture with
// point sampling, an indexed one (point or linear) reads directly. Its key differs from the
// binding's in bit 8192 only.
TextureBinding other_sampling_form(TextureBinding const& state);

// Builds the pipeline of a key on `device`, drawing into `colour_format` targets, with the
// untextured fragment program when `untextured` and the model vertex program when `model`; null
// when SDL refuses (SDL's error is set). Safe to call from the preparation worker.
SDL_GPUGraphicsPipeline* build_pipeline(SDL_GPUDevice* device, PipelineShaders const& shaders,
                                        SDL_GPUTextureFormat colour_format, TextureBinding const& state,
                                        bool multisample, bool world, bool reference_world,
                                        bool counter_clockwise, bool untextured = false, bool model = false);

} // namespace varn::gpu
