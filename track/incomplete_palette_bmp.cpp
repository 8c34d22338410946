/*
 * Recognises 8-bit BMP images that declare 255 colours by reading two little-endian header fields,
 * each checked against the end of the data.
 */
#include "track/incomplete_palette_bmp.hpp"

#include <stdexcept>

namespace varn::scene {
namespace {

std::uint32_t read_le(std::span<std::uint8_t const> bytes, std::size_t at, std::size_t size)
{
    if (bytes.size() < at + size) {
        throw std::runtime_error("Scene: truncated original field");
    }
    std::uint32_t value = 0;
    // Going from the last byte to the first puts the low byte at the bottom: FF 00 00 00 gives
    // 255.
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

} // namespace

bool is_incomplete_palette_bmp(std::span<std::uint8_t const> bytes)
{
    if (read_le(bytes, 28, 2) != 8) {
        return false;
    }
    return read_le(bytes, 46, 4) == 255;
}

} // namespace varn::scene
