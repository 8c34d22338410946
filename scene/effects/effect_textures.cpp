/*
 * Turns encoded effect images into GPU textures owned by the sets. BMP sprites go through one
 * helper that also notes whether the decoded picture has a palette. Lens images take their own
 * path, with their number checked first and each size before its upload. Decoded surfaces live
 * only until their upload returns.
 */
#include "scene/effects/effect_textures.hpp"

#include "data/image_decode.hpp"
#include "gpu/texture_upload.hpp"

#include <SDL3/SDL_pixels.h>
#include <stdexcept>

namespace varn::scene {

namespace {

EffectTexture effect_texture(gpu::Renderer& renderer, std::span<std::uint8_t const> bmp)
{
    SurfacePtr const surface = decode_bmp(bmp, {});
    EffectTexture out;
    out.indexed = SDL_ISPIXELFORMAT_INDEXED(surface->format) ? 1 : 0;
    out.texture = gpu::upload_surface(renderer, surface.get(), true, false);
    return out;
}

// Required side in pixels for each slot's image when it is not WebP.
constexpr std::array<int, 7> lens_sizes{32, 32, 64, 16, 64, 64, 128};

} // namespace

WeatherTextures::WeatherTextures(gpu::Renderer& renderer, WeatherImages const& images)
{
    for (std::size_t i = 0; i < textures.size(); ++i) {
        textures[i] = effect_texture(renderer, images.images[i]);
    }
}

SurfaceTextures::SurfaceTextures(gpu::Renderer& renderer, SurfaceImages const& images)
{
    for (std::size_t i = 0; i < textures.size(); ++i) {
        textures[i] = effect_texture(renderer, images.images[i]);
    }
}

EngineTexture::EngineTexture(gpu::Renderer& renderer, EngineImages const& images)
    : texture(effect_texture(renderer, images.image))
{
}

LensTextures::LensTextures(gpu::Renderer& renderer, std::span<ModelContainer::Texture const> images)
{
    // The loop indexes images by slot, so the counts must agree first.
    if (images.size() != slots.size()) {
        throw std::runtime_error("Sun lens view requires seven original image slots");
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SurfacePtr const surface = decode_model_texture(images[i], {});
        int const w = surface->w;
        // Slot 3 takes a plain image only at 16x16, but a square WebP of any side up to 256.
        bool const fits = w == surface->h && (images[i].webp ? (w >= 1 && w <= 256) : w == lens_sizes[i]);
        if (!fits) {
            throw std::runtime_error("Lens texture dimensions exceed the original/Mega contract");
        }
        slots[i].texture = gpu::upload_surface(renderer, surface.get(), false, false);
        slots[i].webp = images[i].webp ? 1 : 0;
    }
}

} // namespace varn::scene
