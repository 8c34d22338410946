#pragma once

#include <cstdint>

namespace varn {

// The 32-bit little-endian field at `bytes`; the caller has checked that four bytes are there.
constexpr std::uint32_t load_u32(std::uint8_t const* bytes) noexcept
{
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// Writes `value` as a 32-bit little-endian field at `bytes`.
constexpr void store_u32(std::uint8_t* bytes, std::uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace varn
