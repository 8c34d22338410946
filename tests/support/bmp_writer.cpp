/*
 * Makes palettes and 8-bit BMP images in memory. The image writer lays down headers and colour
 * table, reserves a zeroed pixel area, then copies the rows into it by computed position.
 */
#include "tests/support/bmp_writer.hpp"

#include "tests/support/byte_writer.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::test {

std::vector<std::uint8_t> make_shared_palette(std::uint8_t seed)
{
    std::vector<std::uint8_t> palette(1024);
    for (std::size_t i = 0; i < 256; ++i) {
        // The cast keeps the low byte, so blue wraps: index 40 with seed 0 gives 280, stored as
        // 24.
        palette[4 * i] = static_cast<std::uint8_t>(i * 7 + seed);
        palette[4 * i + 1] = static_cast<std::uint8_t>(i * 3 + 11);
        palette[4 * i + 2] = static_cast<std::uint8_t>(255 - i);
        palette[4 * i + 3] = 0;
    }
    return palette;
}

std::vector<std::uint8_t> make_bmp8(int width, int height, std::span<std::uint8_t const> palette, int colours,
                                    std::span<std::uint8_t const> pixels)
{
    if (colours < 1 || colours > 256 || palette.size() < static_cast<std::size_t>(colours) * 4 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        // The recorded failure marks the test failed even if a caller catches the exception.
        ADD_FAILURE() << "make_bmp8: inconsistent arguments";
        throw std::invalid_argument("make_bmp8: inconsistent arguments");
    }
    // Rounds up to a multiple of four: width 5 gives rows of 8 bytes.
    std::size_t const row = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    // The two headers take 14 + 40 bytes, so 255 colours put the pixels at 1074.
    std::size_t const offset = 54 + static_cast<std::size_t>(colours) * 4;
    std::size_t const image = row * static_cast<std::size_t>(height);
    ByteWriter out;
    out.text("BM")
        .u32(static_cast<std::uint32_t>(offset + image))
        .u32(0)
        .u32(static_cast<std::uint32_t>(offset));
    out.u32(40).i32(width).i32(height).u16(1).u16(8).u32(0).u32(static_cast<std::uint32_t>(image));
    out.u32(2835).u32(2835).u32(static_cast<std::uint32_t>(colours)).u32(0);
    out.raw(palette.first(static_cast<std::size_t>(colours) * 4));
    // Zeroing the whole area first leaves the row padding zero and gives the copies below room to
    // write.
    out.zeros(image);
    // Bottom-up rows.
    for (int y = 0; y < height; ++y) {
        auto const source = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width;
        std::size_t const target = offset + row * static_cast<std::size_t>(height - 1 - y);
        std::copy(source, source + width, out.bytes.begin() + static_cast<std::ptrdiff_t>(target));
    }
    return out.bytes;
}

} // namespace varn::test
