// An SDL GPU device comes up on the software Vulkan driver, with no window.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <string>

TEST(Smoke, CreatesGpuDeviceOnVulkan)
{
    // The offscreen video driver loads Vulkan without any display.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "vulkan");
    ASSERT_NE(device, nullptr) << SDL_GetError();
    EXPECT_EQ(std::string(SDL_GetGPUDeviceDriver(device)), "vulkan");
    EXPECT_TRUE(SDL_GetGPUShaderFormats(device) & SDL_GPU_SHADERFORMAT_SPIRV);
    SDL_DestroyGPUDevice(device);
    SDL_Quit();
}
