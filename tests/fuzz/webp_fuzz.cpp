// WebP images.
#include "data/image_decode.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <SDL3/SDL_surface.h>

// Decodes the input as WebP and requires a non-null surface, tested before its fields are read, of
// 1 to 4096 pixels a side.
VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::SurfacePtr const surface = varn::decode_webp({data, size});
        varn::fuzz::require(surface && surface->w >= 1 && surface->w <= 4096 && surface->h >= 1 &&
                                surface->h <= 4096,
                            "a decoded image is bounded");
    });
    return 0;
}
