#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

// One kind of native state file: the tag, version 1, a fixed-size payload and a CRC-32 trailer.
struct NativeLayout {
    std::uint64_t size = 0; // the whole file, header and trailer included; at least 12
    std::uint32_t tag = 0;  // four ASCII letters, little-endian so they read in order in the file
    std::string_view name;  // begins every message about this kind of file
};

// The tag of four ASCII letters as stored in a native state file.
constexpr std::uint32_t native_tag(char const (&letters)[5]) noexcept
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(letters[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[3])) << 24;
}

inline constexpr NativeLayout track_records_layout{452, native_tag("VNLR"), "Track records"};
inline constexpr NativeLayout championship_save_layout{1044, native_tag("VNCH"), "Championship save"};
inline constexpr NativeLayout championship_records_layout{228, native_tag("VNCR"), "Championship records"};

// A bounded cursor that fills a caller-owned buffer field by field.
struct NativeWriter {
    std::uint8_t* position = nullptr;
    std::size_t remaining = 0;
    std::string_view name;

    // The next n bytes; throws std::runtime_error name + ": native layout size mismatch" past the end.
    std::span<std::uint8_t> take(std::size_t n);
    // Stores a u32 little-endian; throws as take.
    void put_u32(std::uint32_t value);
    // A zero-padded text field; throws name + ": invalid text" unless the text is shorter than
    // the field and holds no zero byte (checked before anything is taken), else as take.
    void put_text(std::string_view text, std::size_t field_size);
    // Throws name + ": native layout size mismatch" unless every byte was written.
    void finish() const;
};

// A bounded cursor over read-only payload bytes.
struct NativeReader {
    std::uint8_t const* position = nullptr;
    std::size_t remaining = 0;
    std::string_view name;

    // The next n bytes; throws std::runtime_error name + ": incomplete " + what past the end.
    std::span<std::uint8_t const> take(std::size_t n, std::string_view what);
    // A u32 little-endian; throws name + ": incomplete number" past the end.
    std::uint32_t get_u32();
    // The text before the first zero byte of the field; throws name + ": unterminated " + what
    // when the field holds no zero byte, else as take.
    std::string get_text(std::size_t field_size, std::string_view what);
};

// Fills in the header and the CRC-32 trailer of a whole file image whose payload is in place at
// offset 8, then writes it with write_state_file. Throws name + ": native layout size mismatch"
// when the image is not the layout's size, else the writer's errors.
void write_native_state_file(std::filesystem::path const& target, std::span<std::uint8_t> bytes,
                             NativeLayout layout);

// The whole verified file image; its payload starts at offset 8. Throws std::runtime_error
// name + ": cannot read: " + the system's reason (a missing file too), ": invalid file size",
// ": cannot read", ": incomplete read", ": CRC32 mismatch" or ": invalid native header", checked
// in this order. The messages leave the path to the caller (see about_file).
std::vector<std::uint8_t> read_native_state_file(std::filesystem::path const& source, NativeLayout layout);

// A reader over the payload of a verified file image.
NativeReader native_payload_reader(std::vector<std::uint8_t> const& image, NativeLayout layout);

} // namespace varn
