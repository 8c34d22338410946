/*
 * Recognises BMPs whose colour table is one entry short and rebuilds them around a full palette.
 * The rebuild tests size, layout and matching colours itself, but leaves signature, bit depth and
 * colour count to bmp_has_shortened_palette.
 */
#include "data/bmp_palette.hpp"

#include "data/byte_reader.hpp"
#include "data/little_endian.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn {
namespace {

constexpr std::size_t palette_size = 1024;
constexpr std::size_t header_end = 54;
constexpr std::size_t short_pixel_offset = header_end + 255 * 4;
constexpr std::size_t full_pixel_offset = header_end + palette_size;

} // namespace

bool bmp_has_shortened_palette(std::span<std::uint8_t const> bmp) noexcept
{
    if (bmp.size() < header_end) {
        return false;
    }
    // The highest field read ends at byte 50, so after the size test no read can throw out of this
    // noexcept function.
    ByteReader const header{bmp, "truncated BMP header"};
    return bmp[0] == 'B' && bmp[1] == 'M' && header.u32(14) == 40 && header.u16(28) == 8 &&
           header.u32(46) == 255;
}

std::vector<std::uint8_t> rebuild_bmp_with_palette(std::span<std::uint8_t const> bmp,
                                                   std::span<std::uint8_t const> palette, char const* message)
{
    if (palette.size() != palette_size || bmp.size() < short_pixel_offset) {
        throw std::runtime_error(message);
    }
    ByteReader const header{bmp, message};
    // Compares the 1020 stored colour bytes with the start of the palette; the size test above
    // keeps both ranges in bounds.
    bool const qualifies =
        header.u32(14) == 40 && header.u32(30) == 0 && header.u32(10) == short_pixel_offset &&
        std::equal(bmp.begin() + header_end, bmp.begin() + short_pixel_offset, palette.begin());
    if (!qualifies) {
        throw std::runtime_error(message);
    }
    std::vector<std::uint8_t> out;
    // The result grows by exactly one 4-byte colour entry.
    out.reserve(bmp.size() + 4);
    out.insert(out.end(), bmp.begin(), bmp.begin() + header_end);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), bmp.begin() + short_pixel_offset, bmp.end());
    store_u32(out.data() + 2, static_cast<std::uint32_t>(out.size()));
    store_u32(out.data() + 10, full_pixel_offset);
    store_u32(out.data() + 46, 256);
    return out;
}

} // namespace varn
