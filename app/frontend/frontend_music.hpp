#pragma once

#include <cstdint>
#include <filesystem>

namespace varn {

namespace audio {
class Service;
}

// The music file of a CD track (2..6) below the resource directory: "music/track0<n>.ogg".
std::filesystem::path music_file(std::filesystem::path const& resources_root, std::uint32_t cd_track);

// Loads the track's music when its file exists; a resource directory without music plays none.
// Returns whether the track is loaded; throws what loading an existing file throws.
bool load_music_if_present(audio::Service& audio, std::uint32_t cd_track, std::filesystem::path const& resources_root);

// Plays a loaded track once from now at full gain; nothing when the track was never loaded.
void play_music_if_loaded(audio::Service& audio, std::uint32_t cd_track, std::uint64_t now_ns);

} // namespace varn
