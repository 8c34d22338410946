#pragma once

// A canvas with storage of its own for tests: an indexed 640x480 surface with a grey palette
// (index i is (i, i, i)), an identity-free alias table (colour ^ background) and blank fonts.

#include "frontend/view/canvas.hpp"

#include <SDL3/SDL.h>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace varn::test {
}

namespace varn::frontend::test {

// The shared test kit answers through this namespace too: a file batched after this header still
// finds `test::error_text` and the writers.
using namespace varn::test;

struct CanvasFixture {
    std::array<Font, frontend_font_count> fonts;
    std::array<FontTextureCache, frontend_font_count> font_textures;
    std::vector<OverlayEntry> overlays;
    SurfacePtr indexed = adopt_surface(SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_INDEX8));
    SurfacePtr rgba = adopt_surface(SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_ABGR8888));
    std::vector<std::uint8_t> base = std::vector<std::uint8_t>(canvas_pixels, 0);
    std::vector<std::uint8_t> alias_table = std::vector<std::uint8_t>(65536, 0);
    std::vector<std::uint8_t> drawn_mask = std::vector<std::uint8_t>(canvas_pixels, 0);
    bool mask_tracking = false;
    bool mega = false;
    bool honors = false;
    Canvas canvas;

    explicit CanvasFixture(gpu::Renderer* renderer = nullptr)
        : canvas(renderer, CanvasStorage{fonts, font_textures, overlays, indexed, rgba, base, alias_table,
                                         drawn_mask, mask_tracking, mega, honors})
    {
        EXPECT_NE(indexed, nullptr) << SDL_GetError();
        SDL_Palette* const palette = SDL_CreateSurfacePalette(indexed.get());
        for (int i = 0; i < 256; ++i) {
            palette->colors[i] =
                SDL_Color{static_cast<Uint8>(i), static_cast<Uint8>(i), static_cast<Uint8>(i), 255};
        }
        for (std::size_t i = 0; i < alias_table.size(); ++i) {
            alias_table[i] = static_cast<std::uint8_t>((i >> 8) ^ (i & 0xff));
        }
    }

    std::uint8_t at(int x, int y) const { return surface_index(indexed.get(), x, y); }
    std::uint8_t mask(int x, int y) const { return drawn_mask[static_cast<std::size_t>(y) * 640 + x]; }
};

// An INDEX8 surface of `width` x `height` whose pixels are `pixels` (row by row).
inline SurfacePtr indexed_surface(int width, int height, std::vector<std::uint8_t> const& pixels)
{
    SurfacePtr s = adopt_surface(SDL_CreateSurface(width, height, SDL_PIXELFORMAT_INDEX8));
    SDL_CreateSurfacePalette(s.get());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            surface_index(s.get(), x, y) = pixels.at(static_cast<std::size_t>(y * width + x));
        }
    }
    return s;
}

} // namespace varn::frontend::test
