#pragma once

#include "race/track_record.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

// The records stored at `path`, or a copy of the defaults when nothing exists there. Throws
// std::runtime_error for a damaged file: the path, ": " and the container's messages, "Track
// records: invalid split time", "Track records: invalid time, car or text" or "Track records:
// unterminated text".
TrackRecords load_track_records(std::filesystem::path const& path, TrackRecords const& defaults);

// Validates and writes the ten records atomically; throws the validation and writer errors,
// leaving the old file in place.
void save_track_records(std::filesystem::path const& path, TrackRecords const& records);

// Offers a completed lap to the track's record; true when it replaced the record. The lap is
// kept in hundredths of a second. Throws std::runtime_error "Track records: invalid completed
// lap metadata" for a track or car above 9 or a bad driver name.
bool record_track_lap(TrackRecords& records, std::uint32_t track, std::string_view driver, std::uint32_t car,
                      std::uint32_t lap_ms, bool ineligible);

// Ten upper-case letters that depend only on the track, car and time. Throws std::runtime_error
// "Track records: invalid result-code input" for a track or car above 9 or a time outside 1..999998.
std::string track_record_code(std::uint32_t track, std::uint32_t car, std::uint32_t time_ms);

} // namespace varn
