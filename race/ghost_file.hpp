#pragma once

#include "race/ghost_pose.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::race {

inline constexpr std::uint32_t ghost_file_version = 3;
inline constexpr std::size_t ghost_file_header_size = 32;
inline constexpr std::size_t ghost_file_sample_size = 28;
inline constexpr std::uint32_t ghost_max_samples = 25001;
inline constexpr std::uint64_t ghost_file_max_size = 700315;

// The stored best run of one track.
struct GhostFile {
    std::uint32_t track = 0;
    std::uint32_t car = 0;
    std::uint32_t weather = 0;
    std::uint32_t best_ms = 0;
    std::string driver_name;
    std::vector<GhostSample> samples;
};

// The file bytes: the "VNTT" version 3 header, the name bytes and the samples. Checks nothing.
std::string encode_ghost_file(GhostFile const& file);

// True when the bytes (at least 8) begin with the "VNTT" magic and version 3.
bool is_ghost_file(std::string_view bytes) noexcept;

// The file of `track` from bytes that passed `is_ghost_file`. Throws std::runtime_error
// "Time Trial: truncated ghost save", "Time Trial: invalid ghost save header" (another track),
// "Time Trial: invalid ghost save metadata", "Time Trial: invalid saved driver name",
// "Time Trial: invalid ghost save sample times" or, for a sample whose orientation is no car's
// frame or whose position lies further from the one before than a car can go in the time between,
// "Time Trial: invalid ghost save poses".
GhostFile decode_ghost_file(std::string_view bytes, std::uint32_t track);

} // namespace varn::race
