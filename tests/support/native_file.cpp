/*
 * Builds file images for tests by appending fields to a byte vector. The builder's methods return
 * the builder itself, so chained calls read in the order of the stored fields.
 */
#include "tests/support/native_file.hpp"

#include "data/crc32.hpp"

namespace varn::test {

PayloadBuilder& PayloadBuilder::u32(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return *this;
}

PayloadBuilder& PayloadBuilder::text(std::string_view text, std::size_t field_size)
{
    for (std::size_t i = 0; i < field_size; ++i) {
        bytes.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    return *this;
}

PayloadBuilder& PayloadBuilder::raw(std::string_view raw_bytes)
{
    bytes.insert(bytes.end(), raw_bytes.begin(), raw_bytes.end());
    return *this;
}

std::vector<std::uint8_t> native_file_image(std::string_view tag, std::span<std::uint8_t const> payload,
                                            std::uint32_t version)
{
    PayloadBuilder file;
    file.text(tag, 4).u32(version);
    file.bytes.insert(file.bytes.end(), payload.begin(), payload.end());
    // The checksum is computed before u32 appends it, so it covers the tag, version and payload
    // but not itself.
    file.u32(crc32(std::span<std::uint8_t const>(file.bytes)));
    return file.bytes;
}

std::vector<std::uint8_t> track_records_payload(std::span<StoredTrackRecord const, 10> records)
{
    PayloadBuilder payload;
    for (auto const& record : records) {
        // A record takes 12 + 12 + 4 + 16 = 44 bytes.
        payload.u32(record.minutes).u32(record.seconds).u32(record.milliseconds);
        payload.text(record.driver, 12).u32(record.car).text(record.code, 16);
    }
    return payload.bytes;
}

} // namespace varn::test
