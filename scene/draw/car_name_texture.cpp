/*
 * Turns a car's name picture into a texture, refusing one whose size or pixel format does not suit
 * the graphics detail.
 */
#include "scene/draw/car_name_texture.hpp"

#include "data/graphics_detail.hpp"
#include "gpu/texture_upload.hpp"

#include <stdexcept>

namespace varn::scene {

void check_car_name_image(SDL_Surface const& image, unsigned detail)
{
    int const scale = is_mega(detail) ? 2 : 1;
    if (image.w != 128 * scale || image.h != 16 * scale || image.format != SDL_PIXELFORMAT_ABGR8888) {
        throw std::runtime_error("Car name requires128x16 RGBA, doubled for Mega");
    }
}

std::shared_ptr<SDL_GPUTexture> make_car_name_texture(gpu::Renderer& renderer, SDL_Surface const* image,
                                                      unsigned detail)
{
    if (image == nullptr) {
        return {};
    }
    // The check comes before the upload, so an unsuitable image throws before the renderer is
    // used.
    check_car_name_image(*image, detail);
    return gpu::upload_surface(renderer, image, false, false);
}

} // namespace varn::scene
