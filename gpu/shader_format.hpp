#pragma once

#include <SDL3/SDL_gpu.h>

namespace varn::gpu {

// The compiled form of the shader programs to load on a device.
struct ShaderFormatChoice {
    SDL_GPUShaderFormat format;
    char const* extension; // ".spv", ".dxil" or ".msl"
    char const* entry;     // "main", or "main0" for MSL
};

// SPIR-V first, then DXIL, otherwise MSL (also when the device offers none of them).
ShaderFormatChoice choose_shader_format(SDL_GPUShaderFormat offered);

} // namespace varn::gpu
