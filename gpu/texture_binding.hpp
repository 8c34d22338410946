#pragma once

#include <SDL3/SDL_gpu.h>
#include <cstdint>

namespace varn::gpu {

// The texture and the pipeline, sampler and fragment state of one draw. Every flag is 0 or 1
// unless stated. Nine of the flags form the pipeline key (see pipeline_key.hpp).
struct TextureBinding {
    SDL_GPUTexture* texture = nullptr; // borrowed; null draws the renderer's white texture
    std::uint8_t depth_test = 0;
    std::uint8_t blend = 0;         // source-alpha blending
    std::uint8_t alpha_test = 0;    // fragment: discard texels at or below fragment_value alpha
    std::uint8_t fragment_flag = 0; // fragment: add the secondary colour
    std::uint8_t wireframe = 0;
    std::uint8_t depth_write = 0; // effective only with depth_test
    std::uint8_t lines = 0;
    std::uint8_t additive = 0;
    std::uint8_t linear_filter = 0;
    std::uint8_t clamp = 0;
    std::uint8_t depth_bias = 0;
    float fragment_value = 0.0f; // alpha cut-off of the alpha test
    std::uint8_t mipmapped = 0;
    std::uint8_t anisotropy = 0; // 0 none, 1 anisotropy 2, 2 anisotropy 4 (with mipmapped)
    std::uint8_t depth_always = 0;
    std::uint8_t depth_less = 0;
    std::uint8_t indexed_point = 0;
    std::uint8_t indexed_linear = 0;
    // A world backdrop drawn at the far end of the depth range, behind everything the world writes:
    // with a depth test it shows only where nothing was drawn yet (see passes.cpp).
    std::uint8_t depth_far = 0;

    friend bool operator==(TextureBinding const&, TextureBinding const&) = default;
};

} // namespace varn::gpu
