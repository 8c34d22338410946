#pragma once

#include "data/model_container.hpp"
#include "gpu/release.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace varn::gpu {
class Renderer;
}

namespace varn::scene {

// One effect sprite image on the GPU, palette index 0 transparent.
struct EffectTexture {
    gpu::TexturePtr texture;
    std::uint8_t indexed = 0; // decoded from a palette image
};

// Each set decodes its BMP images and uploads them without mipmaps; a failure releases what was made
// and passes the decoder's or the upload's error on.
// A default set is empty: its sprites are drawn untextured.
struct WeatherTextures {
    std::array<EffectTexture, 3> textures;
    WeatherTextures() = default;
    WeatherTextures(gpu::Renderer& renderer, WeatherImages const& images);
};

struct SurfaceTextures {
    std::array<EffectTexture, 6> textures;
    SurfaceTextures() = default;
    SurfaceTextures(gpu::Renderer& renderer, SurfaceImages const& images);
};

struct EngineTexture {
    EffectTexture texture;
    EngineTexture() = default;
    EngineTexture(gpu::Renderer& renderer, EngineImages const& images);
};

// The sun's seven flare images, uploaded as they are.
struct LensTextures {
    struct Slot {
        gpu::TexturePtr texture;
        std::uint8_t webp = 0;
    };
    std::array<Slot, 7> slots;

    // Throws std::runtime_error "Sun lens view requires seven original image slots" or "Lens texture
    // dimensions exceed the original/Mega contract" (a game image not square at its slot's size, an
    // upgraded one not square within 1..256), besides the decoder's and the upload's errors.
    LensTextures(gpu::Renderer& renderer, std::span<ModelContainer::Texture const> images);
};

} // namespace varn::scene
