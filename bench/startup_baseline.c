/* The floor for start-up and memory: a bare SDL3 program that opens a 1280x720 window and a GPU
   device, clears and presents FRAMES frames (1 by default), and exits. startup_bench runs it side
   by side with varn. Usage: startup_baseline [FRAMES] */
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 1;
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        fprintf(stderr, "init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* w = SDL_CreateWindow("baseline", 1280, 720, 0);
    SDL_GPUDevice* d = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, NULL);
    if (!w || !d || !SDL_ClaimWindowForGPUDevice(d, w)) {
        fprintf(stderr, "gpu: %s\n", SDL_GetError());
        return 1;
    }
    for (int i = 0; i < frames; ++i) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_GPUCommandBuffer* cb = SDL_AcquireGPUCommandBuffer(d);
        SDL_GPUTexture* tex = NULL;
        if (SDL_WaitAndAcquireGPUSwapchainTexture(cb, w, &tex, NULL, NULL) && tex) {
            SDL_GPUColorTargetInfo t = {0};
            t.texture = tex;
            t.clear_color = (SDL_FColor){0.1f, 0.2f, 0.3f, 1.0f};
            t.load_op = SDL_GPU_LOADOP_CLEAR;
            t.store_op = SDL_GPU_STOREOP_STORE;
            SDL_EndGPURenderPass(SDL_BeginGPURenderPass(cb, &t, 1, NULL));
        }
        SDL_SubmitGPUCommandBuffer(cb);
    }
    SDL_ReleaseWindowFromGPUDevice(d, w);
    SDL_DestroyGPUDevice(d);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
