#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {

// Little-endian fields in the order they are appended, as the native state files store them.
struct PayloadBuilder {
    std::vector<std::uint8_t> bytes;

    PayloadBuilder& u32(std::uint32_t value);
    // `text` followed by zero bytes up to `field_size` (text longer than the field is cut).
    PayloadBuilder& text(std::string_view text, std::size_t field_size);
    // Raw bytes, unchecked.
    PayloadBuilder& raw(std::string_view bytes);
};

// A whole native state file: the four tag letters, the version, the payload and the CRC-32 of
// everything before it.
std::vector<std::uint8_t> native_file_image(std::string_view tag, std::span<std::uint8_t const> payload,
                                            std::uint32_t version = 1);

// The bytes as text, for write_file and comparisons.
inline std::string_view as_chars(std::vector<std::uint8_t> const& bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

// One stored Time Trial record, field by field as the "VNLR" payload holds it.
struct StoredTrackRecord {
    std::uint32_t minutes = 9;
    std::uint32_t seconds = 59;
    std::uint32_t milliseconds = 990;
    std::string driver = "ANON";
    std::uint32_t car = 0;
    std::string code;
};

// The 440-byte payload of ten stored records.
std::vector<std::uint8_t> track_records_payload(std::span<StoredTrackRecord const, 10> records);

} // namespace varn::test
