#pragma once

#include "gpu/texture_binding.hpp"
#include "scene/draw/car_lamps.hpp"
#include "scene/draw/wheel_presentation.hpp"

#include <array>
#include <cstdint>

namespace varn::scene {

// One glow or reflection sprite in 16.16 world coordinates; an empty slot has 255 in its last two
// bytes.
struct GlowSprite {
    std::array<std::int32_t, 3> position{};
    std::array<std::int32_t, 3> lower{}; // corner offsets
    std::array<std::int32_t, 3> upper{};
    std::uint8_t intensity = 255;
    std::uint8_t image = 255;
    friend bool operator==(GlowSprite const&, GlowSprite const&) = default;
};

// The glows of one car seen from one camera, and their wet-road reflections.
struct CarLightGlow {
    std::array<GlowSprite, 2> glows{};
    std::uint64_t glow_count = 0;
    std::array<GlowSprite, 2> reflections{};
    std::uint64_t reflection_count = 0;
    std::uint8_t front = 0; // the camera sees the front
    std::int32_t fade = 0;  // 16.16: 0 along the lamps' axis, about 1.0 at right angles
};

// The headlamp glows when the camera sees car `car`'s front (render identity 0..10), the tail or
// brake lamp glows when it sees the rear, brighter in weather `weather` 3..5 with reflections where
// the wheel below stands on surface 0. `car_matrix` and `body_matrix` are row-vector world matrices
// (the body node's places the glow points); `camera` is 16.16; `wheels` may be null. Throws
// std::runtime_error "Car light glow requires an original vehicle and resolved weather" and "Car
// light transform requires finite source coordinates".
CarLightGlow& car_light_glow(CarLightGlow& out, unsigned car, unsigned weather, CarLampState const& lamps,
                             std::array<float, 16> const& car_matrix,
                             std::array<float, 16> const& body_matrix,
                             std::array<std::int32_t, 3> const& camera, WheelPresentation const* wheels);

// The draw states of a car's lit lamp triangles and of the glows' reflections on a wet road; also
// given to the renderer before a race (see pipeline_samples.hpp).
gpu::TextureBinding car_lamp_state(SDL_GPUTexture* texture);
gpu::TextureBinding glow_reflection_state(SDL_GPUTexture* texture);

} // namespace varn::scene
