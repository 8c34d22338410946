/*
 * Wraps fixed-size payloads in a checked file image and unwraps them again. For a save, the
 * payload is put at offset 8, then write_native_state_file adds tag, version and checksum and
 * passes the image to write_state_file. For a load, read_native_state_file verifies the whole
 * image before native_payload_reader opens a cursor on its payload. The frame takes 12 bytes, 8 in
 * front and 4 behind, so a smaller layout is refused throughout.
 */
#include "data/native_state_file.hpp"

#include "data/crc32.hpp"
#include "data/little_endian.hpp"
#include "data/shared_read_stream.hpp"
#include "data/state_file.hpp"
#include "data/text_field.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace varn {
namespace {

[[noreturn]] void fail(std::string_view name, std::string const& rule)
{
    throw std::runtime_error(std::string(name) + rule);
}

} // namespace

std::span<std::uint8_t> NativeWriter::take(std::size_t n)
{
    // Comparing with what remains, before anything moves, avoids overflow and leaves the cursor in
    // place on failure.
    if (n > remaining) {
        fail(name, ": native layout size mismatch");
    }
    std::span<std::uint8_t> const bytes(position, n);
    position += n;
    remaining -= n;
    return bytes;
}

void NativeWriter::put_u32(std::uint32_t value)
{
    store_u32(take(4).data(), value);
}

void NativeWriter::put_text(std::string_view text, std::size_t field_size)
{
    // Zero is tested first because field_size - 1 would wrap. One byte is kept for the terminator,
    // so a 16-byte field holds at most 15.
    if (field_size == 0 || !valid_text(text, field_size - 1)) {
        fail(name, ": invalid text");
    }
    auto const field = take(field_size);
    // Clearing the whole field supplies the terminator and keeps old buffer contents out of the
    // file and its checksum.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::copy(text.begin(), text.end(), field.begin());
}

void NativeWriter::finish() const
{
    if (remaining != 0) {
        fail(name, ": native layout size mismatch");
    }
}

std::span<std::uint8_t const> NativeReader::take(std::size_t n, std::string_view what)
{
    if (n > remaining) {
        throw std::runtime_error(std::string(name) + ": incomplete " + std::string(what));
    }
    std::span<std::uint8_t const> const bytes(position, n);
    position += n;
    remaining -= n;
    return bytes;
}

std::uint32_t NativeReader::get_u32()
{
    return load_u32(take(4, "number").data());
}

std::string NativeReader::get_text(std::size_t field_size, std::string_view what)
{
    // The whole field is consumed however short the text, so the cursor lands on the next field.
    auto const field = take(field_size, what);
    auto const end = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (end == field.end()) {
        throw std::runtime_error(std::string(name) + ": unterminated " + std::string(what));
    }
    return std::string(field.begin(), end);
}

void write_native_state_file(std::filesystem::path const& target, std::span<std::uint8_t> bytes,
                             NativeLayout layout)
{
    if (layout.size < 12 || bytes.size() != layout.size) {
        fail(layout.name, ": native layout size mismatch");
    }
    NativeWriter header{bytes.data(), 8, layout.name};
    header.put_u32(layout.tag);
    header.put_u32(1);
    // The checksum covers the tag and version too, so it must come after them. In a 452-byte image
    // it covers the first 448 bytes and is stored at offset 448.
    store_u32(bytes.data() + bytes.size() - 4, crc32(bytes.first(bytes.size() - 4)));
    write_state_file(target, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> read_native_state_file(std::filesystem::path const& source, NativeLayout layout)
{
    // The caller names the file (about_file), so these messages do not.
    std::error_code size_error;
    std::uintmax_t const size = std::filesystem::file_size(source, size_error);
    if (size_error) {
        fail(layout.name, ": cannot read: " + size_error.message());
    }
    if (layout.size < 12 || size != layout.size) {
        fail(layout.name, ": invalid file size");
    }
    SharedReadStream stream(source);
    if (!stream) {
        fail(layout.name, ": cannot read");
    }
    std::vector<std::uint8_t> bytes(layout.size, 0);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // gcount falls short when the file shrank after it was measured.
    bool const complete = static_cast<std::uint64_t>(stream.gcount()) == layout.size && !stream.bad();
    // The file may have grown since its size was taken.
    if (!complete || stream.peek() != std::istream::traits_type::eof() || stream.bad()) {
        fail(layout.name, ": incomplete read");
    }
    std::span<std::uint8_t const> const image(bytes);
    // Checked before the tag, so damage is reported as a CRC mismatch and an intact file of
    // another kind as an invalid header.
    if (crc32(image.first(image.size() - 4)) != load_u32(image.data() + image.size() - 4)) {
        fail(layout.name, ": CRC32 mismatch");
    }
    if (load_u32(image.data()) != layout.tag || load_u32(image.data() + 4) != 1) {
        fail(layout.name, ": invalid native header");
    }
    return bytes;
}

NativeReader native_payload_reader(std::vector<std::uint8_t> const& image, NativeLayout layout)
{
    if (layout.size < 12 || image.size() != layout.size) {
        fail(layout.name, ": native layout size mismatch");
    }
    // The reader points into the image's storage, so the image must outlive it. A 452-byte image
    // leaves 440 bytes of payload.
    return NativeReader{image.data() + 8, image.size() - 12, layout.name};
}

} // namespace varn
