#pragma once

// The frame of ../shared/perf/textured_floor.c drawn in the benchmark's own process, so that a race
// block can be measured beside it block by block: SDL's 2-D renderer on a window of its own fills
// the window with one bilinear-filtered 256x256 texture over a clear and presents it, straight into
// the window's image. Run as a program of its own, a minute apart from the race, the same frame
// moves with the machine's pace by more than a cut of the race does.

#include <SDL3/SDL.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace varn::bench {

class ProgramFloor {
  public:
    // The floor's window at (x, 0), or nothing when SDL has no such renderer or window here.
    static std::unique_ptr<ProgramFloor> open(int x, int width, int height)
    {
        SDL_Window* window = SDL_CreateWindow("textured floor", width, height, 0);
        if (window == nullptr) {
            return nullptr;
        }
        SDL_SetWindowPosition(window, x, 0);
        SDL_Renderer* renderer = SDL_CreateRenderer(window, "vulkan");
        if (renderer == nullptr) {
            renderer = SDL_CreateRenderer(window, "gpu");
        }
        if (renderer == nullptr) {
            SDL_DestroyWindow(window);
            return nullptr;
        }
        SDL_SetRenderVSync(renderer, 0);
        constexpr int side = 256;
        SDL_Texture* texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, side, side);
        if (texture == nullptr) {
            SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(window);
            return nullptr;
        }
        // The program's texels: opaque scattered colours.
        std::vector<std::uint32_t> pixels(side * side);
        for (std::uint32_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = 0xff000000u | (((i * 2654435761u) >> 8) & 0xffffffu);
        }
        SDL_UpdateTexture(texture, nullptr, pixels.data(), side * 4);
        SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
        return std::unique_ptr<ProgramFloor>(new ProgramFloor(window, renderer, texture));
    }

    ~ProgramFloor()
    {
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
    }
    ProgramFloor(ProgramFloor const&) = delete;
    ProgramFloor& operator=(ProgramFloor const&) = delete;

    // One frame, as the program draws it.
    void draw()
    {
        SDL_SetRenderDrawColor(renderer_, 20, 40, 60, 255);
        SDL_RenderClear(renderer_);
        SDL_FRect const source = {0.0f, 0.0f, 256.0f, 256.0f};
        SDL_RenderTexture(renderer_, texture_, &source, nullptr);
        SDL_RenderPresent(renderer_);
    }

    // Returns once the driver has done every frame drawn so far: reading a pixel back waits for it.
    void wait_idle()
    {
        SDL_Rect const pixel = {0, 0, 1, 1};
        SDL_DestroySurface(SDL_RenderReadPixels(renderer_, &pixel));
    }

  private:
    ProgramFloor(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture)
        : window_(window), renderer_(renderer), texture_(texture)
    {
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
};

} // namespace varn::bench
