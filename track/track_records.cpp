/*
 * Decodes three small track resources from raw bytes into plain records. Each parser stands alone,
 * keeps no state and checks the byte count against its layout, so a short or overlong resource
 * throws instead of giving a partial result. Fixed-point values are passed on unscaled.
 */
#include "track/track_records.hpp"

#include "data/byte_reader.hpp"

#include <cstring>
#include <stdexcept>

namespace varn::scene {
namespace {

constexpr std::size_t sgrid_size = sgrid_record_count * 20;
constexpr std::size_t camera_header_size = 32;
constexpr std::size_t camera_node_size = 80;
constexpr std::size_t camera_capacity = 50;

} // namespace

std::array<SgridRecord, sgrid_record_count> parse_sgrid(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() != sgrid_size) {
        throw std::runtime_error("Scene: SGRID requires thirty-two original 20-byte records");
    }
    ByteReader const reader(bytes, "Scene: truncated original field");
    std::array<SgridRecord, sgrid_record_count> records{};
    for (std::size_t r = 0; r < records.size(); ++r) {
        std::size_t const at = 20 * r;
        // The braces follow the field order of SgridRecord, so reordering its fields would
        // silently change the mapping. Record 2 starts at byte 40 and its heading is at byte 56.
        records[r] = {reader.i32(at),      reader.i32(at + 4),  reader.i32(at + 8),
                      reader.i32(at + 12), reader.u16(at + 16), reader.u16(at + 18)};
    }
    return records;
}

PitRoute parse_pits(std::span<std::uint8_t const> bytes)
{
    ByteReader const reader(bytes, "PITS: truncated original field");
    std::int16_t const count = reader.i16(0);
    PitRoute route;
    route.reserved_word = reader.i16(2);
    // The sign is tested before the cast, because a negative count would become a huge unsigned
    // number. A count of 3 needs exactly 4 + 64 * 3 = 196 bytes.
    if (count < 1 || bytes.size() != 4 + route_point_record_size * static_cast<std::size_t>(count)) {
        throw std::runtime_error(
            "PITS: expected a positive signed 16-bit count and complete 64-byte records");
    }
    route.segments.resize(static_cast<std::size_t>(count));
    for (std::size_t s = 0; s < route.segments.size(); ++s) {
        for (std::size_t v = 0; v < 16; ++v) {
            // Value 3 of segment 1 is read from byte 4 + 64 + 12 = 80.
            route.segments[s].values[v] = reader.i32(4 + route_point_record_size * s + 4 * v);
        }
    }
    return route;
}

std::vector<FinishCameraTransform> parse_finish_cameras(std::span<std::uint8_t const> bytes)
{
    ByteReader const reader(bytes, "Scene: truncated original field");
    // The size test comes first so that memcmp has its four bytes to read.
    if (bytes.size() < camera_header_size || std::memcmp(bytes.data(), "KR3D", 4) != 0 ||
        reader.u32(4) != 100 || reader.u32(8) != camera_header_size || reader.u32(20) != camera_header_size ||
        reader.u16(14) != 0 || reader.u16(16) != 0) {
        throw std::runtime_error("Scene: expected transform-only KR3D camera resource");
    }
    std::uint16_t const count = reader.u16(12);
    if (count > camera_capacity) {
        throw std::runtime_error("Scene: camera resource exceeds the original fifty-node capacity");
    }
    std::vector<FinishCameraTransform> cameras;
    cameras.reserve(count);
    std::size_t at = camera_header_size;
    for (std::uint16_t node = 0; node < count; ++node) {
        std::uint32_t const size = reader.u32(at);
        // The subtraction cannot wrap, because the offset starts within the checked header and
        // advances only after a whole node was found. The same test precedes the read of byte 76,
        // which must be zero.
        if (size != camera_node_size || bytes.size() - at < camera_node_size || reader.u8(at + 76) != 0) {
            throw std::runtime_error("Scene: invalid transform-only camera node");
        }
        FinishCameraTransform transform{};
        for (std::size_t v = 0; v < transform.size(); ++v) {
            // The matrix fills bytes 8..71 of the node; the eight bytes before it are not part of
            // the result.
            transform[v] = reader.i32(at + 8 + 4 * v);
        }
        cameras.push_back(transform);
        at += camera_node_size;
    }
    // Rejects data after the last node: two nodes must end at byte 32 + 2 * 80 = 192.
    if (at != bytes.size()) {
        throw std::runtime_error("Scene: unaccounted camera resource bytes");
    }
    return cameras;
}

} // namespace varn::scene
