#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The small record files of a track: the start grid (SGRID), the pit route (PITS) and the finish
// cameras. The route points (POINTS) stay raw bytes; their layout:
//   u32 route record count N, N route-point records of 64 bytes,
//   u32 barrier record count M, M barrier records of 88 bytes.
// A route-point record (shared by POINTS and PITS) holds the points A, B, C, D (three i32 16.16
// x, y, z each; A–D crosses the track, B is the point the cars follow) and four 32-bit driver values.
namespace varn::scene {

inline constexpr std::size_t route_point_record_size = 64;
inline constexpr std::size_t barrier_record_size = 88;

// One PITS record as its sixteen i32 values in byte order.
struct PitSegment {
    std::array<std::int32_t, 16> values{};

    std::array<std::int32_t, 3> point_a() const { return {values[0], values[1], values[2]}; }
    std::array<std::int32_t, 3> point_b() const { return {values[3], values[4], values[5]}; }
    std::array<std::int32_t, 3> point_d() const { return {values[9], values[10], values[11]}; }
};

// The parsed pit route.
struct PitRoute {
    std::int16_t reserved_word = 0; // bytes 2..3 as read; nothing reads it
    std::vector<PitSegment> segments;
};

// One start-grid slot: the line from (x1, z1) to (x2, z2) in 16.16 and the heading in 1/4096 turn.
struct SgridRecord {
    std::int32_t x1 = 0;
    std::int32_t z1 = 0;
    std::int32_t x2 = 0;
    std::int32_t z2 = 0;
    std::uint16_t heading = 0;
    std::uint16_t reserved = 0; // stored as read; nothing reads it
};

inline constexpr std::size_t sgrid_record_count = 32;

// One finish-camera position: the sixteen i32 16.16 values of a node matrix.
using FinishCameraTransform = std::array<std::int32_t, 16>;

// The 32 start-grid slots (record r is the slot of race rank r); throws std::runtime_error unless
// the member is exactly 640 bytes.
std::array<SgridRecord, sgrid_record_count> parse_sgrid(std::span<std::uint8_t const> bytes);

// The pit route; throws std::runtime_error "PITS: ..." for a short member, a count below 1 or a size
// other than 4 + 64 × count.
PitRoute parse_pits(std::span<std::uint8_t const> bytes);

// The finish cameras of a transform-only KR3D container, at most 50, in node order; throws
// std::runtime_error "Scene: ..." for any other container.
std::vector<FinishCameraTransform> parse_finish_cameras(std::span<std::uint8_t const> bytes);

} // namespace varn::scene
