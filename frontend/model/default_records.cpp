#include "frontend/model/default_records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varn::frontend {
namespace {

struct DefaultRecord {
    std::string_view holder;
    std::uint32_t car;
};

// The record holder and car of each track, in track order.
constexpr std::array<DefaultRecord, 10> default_records{{
    {"ULKE", 0},
    {"VOS", 1},
    {"WENA", 2},
    {"HAVLO", 3},
    {"ZOT", 4},
    {"QEB", 5},
    {"ZEKO", 6},
    {"KELTO", 7},
    {"OSKA", 0},
    {"EMBERKIN", 1},
}};

constexpr std::uint32_t default_record_ms = 599990;

} // namespace

TrackRecords default_time_trial_records()
{
    TrackRecords records;
    for (std::size_t track = 0; track < default_records.size(); ++track) {
        records[track] = TrackRecord{default_record_ms, std::string(default_records[track].holder),
                                     default_records[track].car, {}};
    }
    return records;
}

} // namespace varn::frontend
