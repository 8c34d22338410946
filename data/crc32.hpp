#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace varn {

// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final complement all ones:
// the checksum of state files, mesh cache keys, upgraded texture names and the LAN fingerprint.
std::uint32_t crc32(std::span<std::uint8_t const> bytes) noexcept;
std::uint32_t crc32(std::string_view bytes) noexcept;

// Continues a checksum: crc32_update(crc32(a), b) == crc32(a followed by b); start from 0.
std::uint32_t crc32_update(std::uint32_t crc, std::span<std::uint8_t const> bytes) noexcept;

} // namespace varn
