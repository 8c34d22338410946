#pragma once

#include "data/asset_store.hpp"
#include "race/track_record.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace varn::race {

// What the loading screen says about the coming race.
struct LoadingStatistics {
    std::uint32_t language = 0; // 0..4
    std::uint32_t laps = 0;     // 0: no lap count shown
    bool time_trial = false;
    TrackRecord track_record;                // the track's Time Trial record
    std::optional<TrackRecord> ghost_record; // the loaded ghost's best run
};

// The eight statistics lines of `track` (checked by the caller). Throws std::runtime_error
// "Loading statistics require original language0..4", "Loading statistics are missing from
// original GSTRINGS" for a short text table, and the archive's errors.
std::array<std::string, 8> loading_statistics_lines(AssetStore const& assets, std::uint32_t track,
                                                    LoadingStatistics const& statistics);

} // namespace varn::race
