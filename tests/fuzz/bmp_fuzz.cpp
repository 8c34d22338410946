// BMP images, as decode_bmp takes them: an odd byte 0 supplies the shared palette that completes
// the game's shortened tables; the rest is the file.
#include "data/image_decode.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/support/bmp_writer.hpp"

#include <SDL3/SDL_surface.h>

VARN_FUZZ_HARNESS(data, size)
{
    if (size < 1) {
        return 0;
    }
    static std::vector<std::uint8_t> const palette = varn::test::make_shared_palette();
    std::span<std::uint8_t const> const shared =
        (data[0] & 1) ? std::span<std::uint8_t const>(palette) : std::span<std::uint8_t const>();
    varn::fuzz::refused_or_read([&] {
        varn::SurfacePtr const surface = varn::decode_bmp({data + 1, size - 1}, shared);
        varn::fuzz::require(surface && surface->w >= 1 && surface->w <= 4096 && surface->h >= 1 &&
                                surface->h <= 4096,
                            "a decoded image is bounded");
    });
    return 0;
}
