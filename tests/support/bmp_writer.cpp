#include "tests/support/bmp_writer.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::test {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    put_u16(out, at, value);
    put_u16(out, at + 2, value >> 16);
}

} // namespace

std::vector<std::uint8_t> make_shared_palette(std::uint8_t seed)
{
    std::vector<std::uint8_t> palette(1024);
    for (std::size_t i = 0; i < 256; ++i) {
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
        ADD_FAILURE() << "make_bmp8: inconsistent arguments";
        throw std::invalid_argument("make_bmp8: inconsistent arguments");
    }
    std::size_t const row = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    std::size_t const offset = 54 + static_cast<std::size_t>(colours) * 4;
    std::vector<std::uint8_t> out(offset + row * static_cast<std::size_t>(height));
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out, 2, static_cast<std::uint32_t>(out.size()));
    put_u32(out, 10, static_cast<std::uint32_t>(offset));
    put_u32(out, 14, 40);
    put_u32(out, 18, static_cast<std::uint32_t>(width));
    put_u32(out, 22, static_cast<std::uint32_t>(height));
    put_u16(out, 26, 1);
    put_u16(out, 28, 8);
    put_u32(out, 30, 0);
    put_u32(out, 34, static_cast<std::uint32_t>(row * static_cast<std::size_t>(height)));
    put_u32(out, 46, static_cast<std::uint32_t>(colours));
    std::copy(palette.begin(), palette.begin() + colours * 4, out.begin() + 54);
    // Bottom-up rows.
    for (int y = 0; y < height; ++y) {
        auto const source = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width;
        std::size_t const target = offset + row * static_cast<std::size_t>(height - 1 - y);
        std::copy(source, source + width, out.begin() + static_cast<std::ptrdiff_t>(target));
    }
    return out;
}

} // namespace varn::test
