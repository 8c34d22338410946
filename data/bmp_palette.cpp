#include "data/bmp_palette.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn {
namespace {

constexpr std::size_t palette_size = 1024;
constexpr std::size_t header_end = 54;
constexpr std::size_t short_pixel_offset = header_end + 255 * 4;
constexpr std::size_t full_pixel_offset = header_end + palette_size;

std::uint32_t read_u32(std::span<std::uint8_t const> bytes, std::size_t at) noexcept
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

void write_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

bool bmp_has_shortened_palette(std::span<std::uint8_t const> bmp) noexcept
{
    return bmp.size() >= header_end && bmp[0] == 'B' && bmp[1] == 'M' && read_u32(bmp, 14) == 40 &&
           (bmp[28] | bmp[29] << 8) == 8 && read_u32(bmp, 46) == 255;
}

std::vector<std::uint8_t> rebuild_bmp_with_palette(std::span<std::uint8_t const> bmp,
                                                   std::span<std::uint8_t const> palette, char const* message)
{
    bool const qualifies =
        palette.size() == palette_size && bmp.size() >= short_pixel_offset && read_u32(bmp, 14) == 40 &&
        read_u32(bmp, 30) == 0 && read_u32(bmp, 10) == short_pixel_offset &&
        std::equal(bmp.begin() + header_end, bmp.begin() + short_pixel_offset, palette.begin());
    if (!qualifies) {
        throw std::runtime_error(message);
    }
    std::vector<std::uint8_t> out;
    out.reserve(bmp.size() + 4);
    out.insert(out.end(), bmp.begin(), bmp.begin() + header_end);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), bmp.begin() + short_pixel_offset, bmp.end());
    write_u32(out, 2, static_cast<std::uint32_t>(out.size()));
    write_u32(out, 10, full_pixel_offset);
    write_u32(out, 46, 256);
    return out;
}

} // namespace varn
