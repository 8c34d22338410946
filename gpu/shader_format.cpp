/*
 * Picks one shader format from the device's offered set, a bit mask, so each test is an AND, not
 * an equality.
 */
#include "gpu/shader_format.hpp"

namespace varn::gpu {

ShaderFormatChoice choose_shader_format(SDL_GPUShaderFormat offered)
{
    if (offered & SDL_GPU_SHADERFORMAT_SPIRV) {
        return {SDL_GPU_SHADERFORMAT_SPIRV, ".spv", "main"};
    }
    if (offered & SDL_GPU_SHADERFORMAT_DXIL) {
        return {SDL_GPU_SHADERFORMAT_DXIL, ".dxil", "main"};
    }
    // Metal does not accept an entry point called main.
    return {SDL_GPU_SHADERFORMAT_MSL, ".msl", "main0"};
}

} // namespace varn::gpu
