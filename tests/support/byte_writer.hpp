#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace varn::test {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian fields to a byte vector; the writers of the game's formats build on it.
struct ByteWriter {
    Bytes bytes;

    std::size_t size() const { return bytes.size(); }
    ByteWriter& u8(std::uint8_t value);
    ByteWriter& u16(std::uint16_t value);
    ByteWriter& i16(std::int16_t value) { return u16(static_cast<std::uint16_t>(value)); }
    ByteWriter& u32(std::uint32_t value);
    ByteWriter& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
    ByteWriter& raw(std::span<std::uint8_t const> data);
    ByteWriter& text(std::string_view data);
    // `data` cut or zero-padded to exactly `width` bytes.
    ByteWriter& fixed(std::string_view data, std::size_t width);
    ByteWriter& zeros(std::size_t count);
    // Overwrites four bytes at `at` with a little-endian value.
    void patch_u32(std::size_t at, std::uint32_t value);
    void patch_u16(std::size_t at, std::uint16_t value);
};

// Bytes of a string, for tests that spell data as text.
Bytes bytes_of(std::string_view text);

// Writes `bytes` to `file`, creating its parent directories.
void write_bytes(std::filesystem::path const& file, std::span<std::uint8_t const> bytes);

} // namespace varn::test
