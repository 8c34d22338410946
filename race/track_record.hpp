#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

// One Time Trial lap record.
struct TrackRecord {
    static constexpr std::uint32_t max_time_ms = 999998;
    static constexpr std::size_t max_driver_size = 11;
    static constexpr std::size_t max_code_size = 15;

    std::uint32_t time_ms = 0; // 1..max_time_ms
    std::string driver;        // at most max_driver_size bytes, no zero byte
    std::uint32_t car = 0;     // 0..9
    // The result code: at most max_code_size bytes, no zero byte; empty for defaults.
    std::string code;

    // Throws std::runtime_error "Track records: invalid time, car or text" when out of range.
    void validate() const;

    bool operator==(TrackRecord const&) const = default;
};

// The records of the ten tracks, indexed by track.
using TrackRecords = std::array<TrackRecord, 10>;

} // namespace varn
