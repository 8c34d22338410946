#pragma once

#include <cstdint>
#include <filesystem>

namespace varn {

namespace audio {
class Service;
}

// The music the loop keeps going between the menus and the race (the copyright step, the front-end
// upkeep, the race entry and its exit write it).
struct MusicState {
    std::uint64_t next_check_ns = 0; // 0: no front-end music to keep going
    std::uint64_t start_ns = 0;
    bool frontend_loaded = false; // CD track 2 is loaded for the menus
    bool race_loaded = false;     // the race's CD track is loaded
};

// The music file of a CD track (2..6) below the resource directory: "music/track0<n>.ogg".
std::filesystem::path music_file(std::filesystem::path const& resources_root, std::uint32_t cd_track);

// Loads the track's music when its file exists; a resource directory without music plays none.
// Returns whether the track is loaded; throws what loading an existing file throws.
bool load_music_if_present(audio::Service& audio, std::uint32_t cd_track,
                           std::filesystem::path const& resources_root);

// Plays a loaded track once from now at full gain; nothing when the track was never loaded.
void play_music_if_loaded(audio::Service& audio, std::uint32_t cd_track, std::uint64_t now_ns);

} // namespace varn
