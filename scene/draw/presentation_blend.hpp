#pragma once

#include "scene/draw/car_presentation.hpp"
#include "scene/view/player_view.hpp"

#include <array>

// The blends of a presented frame between the last two 40 ms steps.
namespace varn::scene {

// The rotation of `a` turned towards that of `b` by `t` along the shorter arc (through unit
// quaternions, so the result is a pure rotation whatever the inputs), the translation blended
// linearly; element 15 is 1.
std::array<float, 16> blend_rotation(std::array<float, 16> const& a, std::array<float, 16> const& b, float t);

// The camera `fraction` of the way from `previous` to `current` (clamped to 0..1): the camera's
// placement in the world blends, everything else is the current view's. A view whose projection
// differs, or whose matrix cannot be inverted, is shown as `current`. Throws std::runtime_error
// "Presentation interpolation requires a finite fraction".
PlayerView interpolate_view(PlayerView const& previous, PlayerView const& current, float fraction);

// The car `fraction` of the way from `previous` to `current` (clamped to 0..1): pose, steering, wheel
// and lean angles, shadow outline and wheel corners blend; everything else is the current record's.
// A pose that is mirrored or has no volume is not blended (the current pose shows). Throws
// std::runtime_error "Presentation interpolation requires a finite fraction".
CarPresentation interpolate_car(CarPresentation const& previous, CarPresentation const& current,
                                float fraction);

// The blend of one angle in 1/4096 turn the shorter way round; the sum is not reduced to 0..4095.
std::int16_t blend_angle(std::int16_t a, std::int16_t b, float t) noexcept;

// The blend of one float: t·b + (1 − t)·a across zero, else a + t·(b − a) never passing b.
float blend_float(float a, float b, float t) noexcept;

} // namespace varn::scene
