#pragma once

#include "gpu/renderer.hpp"

#include <SDL3/SDL.h>
#include <memory>

namespace varn::scene {

// Checks a car name image for a scene of graphics detail 0..4: 128 x 16 pixels (256 x 32 at
// detail 4) in SDL_PIXELFORMAT_ABGR8888, else throws std::runtime_error "Car name
// requires128x16 RGBA, doubled for Mega".
void check_car_name_image(SDL_Surface const& image, unsigned detail);

// The name texture a car wears on its name panels: empty for a null image, else the checked image
// uploaded without keying or mipmaps, released on the renderer's device with its last owner.
// Throws what the check and the upload throw.
std::shared_ptr<SDL_GPUTexture> make_car_name_texture(gpu::Renderer& renderer, SDL_Surface const* image,
                                                      unsigned detail);

} // namespace varn::scene
