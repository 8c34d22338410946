/*
 * Builds the car shadow picture by converting one bitmap to RGBA and writing the second bitmap's
 * pixel values into its alpha bytes.
 */
#include "scene/draw/car_shadow_image.hpp"

#include "data/image_decode.hpp"

#include <SDL3/SDL_surface.h>
#include <stdexcept>
#include <string>

namespace varn::scene {

SurfacePtr make_car_shadow_image(std::span<std::uint8_t const> rgb_bytes,
                                 std::span<std::uint8_t const> alpha_bytes)
{
    SurfacePtr const rgb = decode_bmp(rgb_bytes, {});
    SurfacePtr const alpha = decode_bmp(alpha_bytes, {});
    SurfacePtr rgba = adopt_surface(SDL_ConvertSurface(rgb.get(), SDL_PIXELFORMAT_ABGR8888));
    if (!rgba) {
        throw std::runtime_error(std::string("Convert original car shadow RGB: ") + SDL_GetError());
    }
    // The loop below reads both images as 64 rows of fixed width, with one byte per alpha pixel,
    // so these sizes and the indexed format must hold.
    if (rgba->w != 64 || rgba->h != 64 || alpha->w != 64 || alpha->h != 64 ||
        alpha->format != SDL_PIXELFORMAT_INDEX8) {
        throw std::runtime_error("Original car shadow requires64x64 RGB and indexed alpha images");
    }
    for (int y = 0; y < 64; ++y) {
        auto* row = static_cast<std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch;
        auto const* levels =
            static_cast<std::uint8_t const*>(alpha->pixels) + static_cast<std::ptrdiff_t>(y) * alpha->pitch;
        for (int x = 0; x < 64; ++x) {
            // The palette index itself is the level. Index 100 gives 6 * 17 = 102, and 255 gives
            // 15 * 17 = 255.
            row[x * 4 + 3] = static_cast<std::uint8_t>((levels[x] / 16) * 17);
        }
    }
    return rgba;
}

} // namespace varn::scene
