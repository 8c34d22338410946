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

// The side of the floor's square texture, in texels.
constexpr int floor_side = 256;

// The floor's texels, R, G, B, A in memory: opaque scattered colours, so that neighbouring texels
// differ. The benchmark's own floor and the program's frame sample the same ones.
inline std::vector<std::uint32_t> floor_texels()
{
    std::vector<std::uint32_t> pixels(floor_side * floor_side);
    for (std::uint32_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = 0xff000000u | (((i * 2654435761u) >> 8) & 0xffffffu);
    }
    return pixels;
}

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
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                                 floor_side, floor_side);
        if (texture == nullptr) {
            SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(window);
            return nullptr;
        }
        std::vector<std::uint32_t> const pixels = floor_texels();
        SDL_UpdateTexture(texture, nullptr, pixels.data(), floor_side * 4);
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
        SDL_FRect const source = {0.0f, 0.0f, static_cast<float>(floor_side), static_cast<float>(floor_side)};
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
