#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varn::simulation {

// A car's state in the 2,560-byte little-endian per-car layout from which the race logic computes
// its start records. Offsets are byte offsets in the whole record.
struct OriginalCarSnapshot {
    static constexpr std::size_t size = 2560;
    std::array<std::uint8_t, size> bytes{};

    std::int32_t i32(std::size_t offset) const noexcept
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
        }
        return static_cast<std::int32_t>(v);
    }
    std::int16_t i16(std::size_t offset) const noexcept
    {
        return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    std::uint8_t u8(std::size_t offset) const noexcept { return bytes[offset]; }

    void set_i32(std::size_t offset, std::int32_t value) noexcept
    {
        auto const v = static_cast<std::uint32_t>(value);
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    void set_i16(std::size_t offset, std::int16_t value) noexcept
    {
        auto const v = static_cast<std::uint16_t>(value);
        bytes[offset] = static_cast<std::uint8_t>(v);
        bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void set_u8(std::size_t offset, std::uint8_t value) noexcept { bytes[offset] = value; }
};

} // namespace varn::simulation
