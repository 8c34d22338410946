#pragma once

#include "data/surface_ptr.hpp"

#include <cstdint>
#include <span>

namespace varn::scene {

// The picture the car shadows are drawn with: the 64x64 colour image as 32-bit RGBA, its alpha
// taken in sixteen steps (0, 17, ..., 255) from the 64x64 indexed alpha image. Throws
// std::runtime_error "Convert original car shadow RGB: <SDL error>", "Original car shadow
// requires64x64 RGB and indexed alpha images" and what the BMP decoder throws.
SurfacePtr make_car_shadow_image(std::span<std::uint8_t const> rgb, std::span<std::uint8_t const> alpha);

} // namespace varn::scene
