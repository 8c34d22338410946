/*
 * Grows one byte vector through appending calls that return the writer, so that fields can be
 * chained in file order. The patch methods overwrite bytes already there, for values known after
 * later data is written.
 */
#include "tests/support/byte_writer.hpp"

#include "tests/support/temp_dir.hpp"

#include <algorithm>

namespace varn::test {

ByteWriter& ByteWriter::u8(std::uint8_t value)
{
    bytes.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::u16(std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
}

ByteWriter& ByteWriter::u32(std::uint32_t value)
{
    // Low byte first: 0x0CCC is appended as CC 0C 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
}

ByteWriter& ByteWriter::raw(std::span<std::uint8_t const> data)
{
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::text(std::string_view data)
{
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::fixed(std::string_view data, std::size_t width)
{
    std::size_t const kept = std::min(data.size(), width);
    text(data.substr(0, kept));
    // "HALO" in a width of 10 gets six zeros; data that fills the width gets no terminating zero.
    return zeros(width - kept);
}

ByteWriter& ByteWriter::zeros(std::size_t count)
{
    bytes.insert(bytes.end(), count, 0);
    return *this;
}

void ByteWriter::patch_u32(std::size_t at, std::uint32_t value)
{
    // The checked access throws std::out_of_range past the end, so a patch never lengthens the
    // data.
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void ByteWriter::patch_u16(std::size_t at, std::uint16_t value)
{
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

void write_bytes(std::filesystem::path const& file, std::span<std::uint8_t const> bytes)
{
    // The view carries its length, so zero bytes in the data do not end it.
    write_file(file, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

} // namespace varn::test
