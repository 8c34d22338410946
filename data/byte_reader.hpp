#pragma once

#include "data/little_endian.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace varn {

// Bounds-checked little-endian reads at absolute offsets of a byte span; a read that would leave
// the span throws std::runtime_error with the reader's fixed message.
class ByteReader {
  public:
    ByteReader(std::span<std::uint8_t const> bytes, char const* message) : bytes_(bytes), message_(message) {}

    std::size_t size() const noexcept { return bytes_.size(); }
    std::span<std::uint8_t const> bytes() const noexcept { return bytes_; }

    // Throws unless `count` bytes from `at` lie inside the span.
    void require(std::uint64_t at, std::uint64_t count) const
    {
        if (at > bytes_.size() || count > bytes_.size() - at)
            throw std::runtime_error(message_);
    }
    std::span<std::uint8_t const> span(std::uint64_t at, std::uint64_t count) const
    {
        require(at, count);
        return bytes_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    }
    std::uint8_t u8(std::uint64_t at) const
    {
        require(at, 1);
        return bytes_[at];
    }
    std::uint16_t u16(std::uint64_t at) const
    {
        require(at, 2);
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::int16_t i16(std::uint64_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::uint64_t at) const
    {
        require(at, 4);
        return load_u32(bytes_.data() + at);
    }
    std::int32_t i32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }

  private:
    std::span<std::uint8_t const> bytes_;
    char const* message_;
};

} // namespace varn
