/*
 * Computes CRC-32 one byte at a time with a table built at compile time.
 */
#include "data/crc32.hpp"

#include <array>

namespace varn {
namespace {

constexpr std::array<std::uint32_t, 256> make_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            // Shifts right, lowest bit first, so the polynomial constant is in bit-reversed form.
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr auto table = make_table();

} // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<std::uint8_t const> bytes) noexcept
{
    // Inverting on entry undoes the inversion on return, so a result can be passed back in to
    // continue with the next block.
    crc = ~crc;
    for (std::uint8_t const b : bytes) {
        crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

std::uint32_t crc32(std::span<std::uint8_t const> bytes) noexcept
{
    return crc32_update(0, bytes);
}

std::uint32_t crc32(std::string_view bytes) noexcept
{
    return crc32_update(0, {reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()});
}

} // namespace varn
