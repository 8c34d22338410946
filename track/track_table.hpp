#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varn::scene {

// The fixed per-track values of the ten tracks (0..9, in the order of the track list).
struct TrackTableEntry {
    std::string_view archive_prefix;             // followed by "keep.bfp", "free.bfp" or "hor.bfp"
    std::uint32_t original_track;                // the 1997 game's own number, 1..10
    std::array<std::int32_t, 3> light_direction; // 16.16 x, y, z of the sunlight, used as stored
    std::uint32_t music_track;                   // 3..6: "music/track0" + this + ".ogg"
};

// The row of `track`; throws std::runtime_error "Track scene content is not implemented" above 9.
TrackTableEntry const& track_table_entry(std::uint32_t track);

} // namespace varn::scene
