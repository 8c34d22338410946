/*
 * Turns WebP and BMP bytes into SDL surfaces, checking the declared size against fixed limits
 * before any pixel memory is allocated. WebP pixels are decoded straight into a surface made here,
 * while BMP bytes may first have their palette completed and are then loaded by SDL. Failures to
 * decode are thrown as std::runtime_error; only the plain WebP size query reports them by
 * returning nothing.
 */
#include "data/image_decode.hpp"

#include "data/bmp_palette.hpp"
#include "data/byte_reader.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <webp/decode.h>

namespace varn {
namespace {

constexpr std::size_t max_webp_bytes = 0x1000000;
constexpr int max_webp_side = 4096;
constexpr std::int64_t max_bmp_side = 4096;

constexpr char const* bmp_header_message =
    "BMP requires a 40-byte header, 1..4096 x 1..4096 uncompressed pixels and pixel data inside the file";

// SDL sizes its surface from the header alone, so a short file declaring a huge image would
// allocate gigabytes before failing: the header and the pixel rows are checked against the file first.
void check_bmp_header(std::span<std::uint8_t const> bmp)
{
    ByteReader const in(bmp, bmp_header_message);
    // Width and height are widened to 64 bits so that negating the lowest 32-bit height cannot
    // overflow. A negative height means that rows are stored top first, so only its magnitude is
    // limited.
    std::int64_t const width = in.i32(18);
    std::int64_t const height = in.i32(22);
    std::uint16_t const bits = in.u16(28);
    std::uint32_t const compression = in.u32(30);
    // Compression 3 is the bit field layout, whose pixels are still stored uncompressed.
    bool const bitfields = compression == 3 && (bits == 16 || bits == 32);
    bool const known_bits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    std::int64_t const rows = height < 0 ? -height : height;
    if (bmp[0] != 'B' || bmp[1] != 'M' || in.u32(14) != 40 || width < 1 || width > max_bmp_side || rows < 1 ||
        rows > max_bmp_side || !known_bits || (compression != 0 && !bitfields)) {
        throw std::runtime_error(bmp_header_message);
    }
    // Rows are padded to whole 4-byte words: 3 pixels of 24 bits are 72 bits, which round up to 12
    // bytes.
    std::uint64_t const stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    std::uint64_t const offset = in.u32(10);
    // The file header and information header take 14 + 40 = 54 bytes, so pixels cannot start
    // earlier. The offset is compared with the size first, as the subtraction would otherwise wrap
    // to a huge value.
    if (offset < 54 || offset > bmp.size() ||
        stride * static_cast<std::uint64_t>(rows) > bmp.size() - offset) {
        throw std::runtime_error(bmp_header_message);
    }
}

} // namespace

std::pair<int, int> bounded_webp_size(std::span<std::uint8_t const> bytes)
{
    WebPBitstreamFeatures features{};
    // The order matters: libwebp sees the bytes only after the size tests, and the features are
    // read only once it has filled them in. The limits hold a decoded image to 4096 * 4096 * 4
    // bytes, or 64 MiB, before row padding.
    bool const bounded = !bytes.empty() && bytes.size() <= max_webp_bytes &&
                         WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK &&
                         !features.has_animation && features.width >= 1 && features.width <= max_webp_side &&
                         features.height >= 1 && features.height <= max_webp_side;
    if (!bounded) {
        throw std::runtime_error("Image requires bounded, nonanimated WebP pixels");
    }
    return {features.width, features.height};
}

SurfacePtr decode_webp(std::span<std::uint8_t const> bytes, PixelOrder order)
{
    auto const [width, height] = bounded_webp_size(bytes);
    // This one flag selects both the surface format and the decoder below; the two must stay
    // paired or red and blue would swap.
    bool const blue_first = order == PixelOrder::blue_first;
    SurfacePtr surface = adopt_surface(
        SDL_CreateSurface(width, height, blue_first ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888));
    if (!surface) {
        throw std::runtime_error(std::string("Allocate decoded WebP texture: ") + SDL_GetError());
    }
    auto* const pixels = static_cast<std::uint8_t*>(surface->pixels);
    // SDL may pad its rows, so the decoder gets the surface's own pitch rather than width * 4.
    std::size_t const pitch = static_cast<std::size_t>(surface->pitch);
    auto* const decode = blue_first ? WebPDecodeBGRAInto : WebPDecodeRGBAInto;
    if (decode(bytes.data(), bytes.size(), pixels, pitch * static_cast<std::size_t>(height),
               surface->pitch) == nullptr) {
        throw std::runtime_error("Cannot decode WebP image");
    }
    return surface;
}

// Applies none of decode_webp's limits, so a size returned here does not mean that decode_webp
// will accept the image.
std::optional<std::pair<int, int>> webp_dimensions(std::span<std::uint8_t const> bytes)
{
    int width = 0;
    int height = 0;
    if (bytes.empty() || WebPGetInfo(bytes.data(), bytes.size(), &width, &height) == 0) {
        return std::nullopt;
    }
    return std::pair{width, height};
}

SurfacePtr decode_bmp(std::span<std::uint8_t const> bmp, std::span<std::uint8_t const> shared_palette)
{
    if (bmp.empty()) {
        throw std::runtime_error("Cannot decode an empty BMP resource");
    }
    if (!shared_palette.empty() && shared_palette.size() != 1024) {
        throw std::runtime_error("BMP shared palette requires all 256 original BGR0 entries");
    }
    // Declared outside the branch because bmp may come to point into it, and SDL reads those bytes
    // until the load is done.
    std::vector<std::uint8_t> rebuilt;
    if (!shared_palette.empty() && bmp_has_shortened_palette(bmp)) {
        rebuilt = rebuild_bmp_with_palette(
            bmp, shared_palette, "BMP omitted palette entries do not match the supplied original bank");
        bmp = rebuilt;
    }
    // Runs after the palette step so that it checks the very bytes SDL will read.
    check_bmp_header(bmp);
    SDL_IOStream* const stream = SDL_IOFromConstMem(bmp.data(), bmp.size());
    if (stream == nullptr) {
        throw std::runtime_error(std::string("Open BMP resource bytes: ") + SDL_GetError());
    }
    // Passing true makes SDL close the stream, whether or not the load succeeds.
    SurfacePtr surface = adopt_surface(SDL_LoadBMP_IO(stream, true));
    if (!surface) {
        throw std::runtime_error(std::string("Decode BMP resource bytes: ") + SDL_GetError());
    }
    return surface;
}

// WebP textures ignore the palette and come out red first. BMP textures keep the pixel format SDL
// gave them, so callers cannot assume one format for both.
SurfacePtr decode_model_texture(ModelContainer::Texture const& texture,
                                std::span<std::uint8_t const> shared_palette)
{
    return texture.webp ? decode_webp(texture.bytes) : decode_bmp(texture.bytes, shared_palette);
}

} // namespace varn
