// A window opens on the display and a cleared frame is presented through the GPU swapchain.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

// The loop feeds one command buffer per attempt through acquire, clear and submit, and ends at the
// first frame that had a swapchain texture.
TEST(Smoke, PresentsClearedFrameInWindow)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("VARN", 64, 48, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "vulkan");
    ASSERT_NE(device, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device, window)) << SDL_GetError();

    int presented = 0;
    // A successful acquire can still leave the texture null, for example while the window is
    // minimized, so that costs one of ten attempts and is no failure.
    for (int attempt = 0; attempt < 10 && presented == 0; ++attempt) {
        SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
        ASSERT_NE(commands, nullptr) << SDL_GetError();
        SDL_GPUTexture* swapchain = nullptr;
        ASSERT_TRUE(SDL_WaitAndAcquireGPUSwapchainTexture(commands, window, &swapchain, nullptr, nullptr))
            << SDL_GetError();
        if (swapchain != nullptr) {
            SDL_GPUColorTargetInfo target{};
            target.texture = swapchain;
            target.clear_color = SDL_FColor{0.25f, 0.5f, 0.75f, 1.0f};
            target.load_op = SDL_GPU_LOADOP_CLEAR;
            target.store_op = SDL_GPU_STOREOP_STORE;
            // The pass needs no draw calls: its clear load op fills the texture and its store op
            // keeps the result.
            SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
            ASSERT_NE(pass, nullptr) << SDL_GetError();
            SDL_EndGPURenderPass(pass);
            ++presented;
        }
        // Submitting presents the acquired texture; a buffer that got none is submitted too, so
        // that none is left pending.
        ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(commands)) << SDL_GetError();
    }
    EXPECT_EQ(presented, 1);

    SDL_ReleaseWindowFromGPUDevice(device, window);
    SDL_DestroyGPUDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
