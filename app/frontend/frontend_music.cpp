/*
 * Finds, loads and starts the Ogg music for a CD track, treating a missing file or an unloaded
 * track as silence.
 */
#include "app/frontend/frontend_music.hpp"

#include "audio/service.hpp"
#include "data/utf8_path.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

namespace varn {

std::filesystem::path music_file(std::filesystem::path const& resources_root, std::uint32_t cd_track)
{
    // Track 2 gives "music/track02.ogg"; the fixed zero suits single-digit tracks only.
    return resources_root / "music" / utf8_path("track0" + std::to_string(cd_track) + ".ogg");
}

bool load_music_if_present(audio::Service& audio, std::uint32_t cd_track,
                           std::filesystem::path const& resources_root)
{
    std::filesystem::path const file = music_file(resources_root, cd_track);
    std::error_code error;
    // The error_code overload does not throw on filesystem errors, so an unreadable path counts as
    // no music.
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    audio.load_music(cd_track, file);
    return true;
}

void play_music_if_loaded(audio::Service& audio, std::uint32_t cd_track, std::uint64_t now_ns)
{
    // Asking for the duration serves purely as a test that the track is loaded; the value is
    // discarded.
    try {
        (void)audio.music_duration_ns(cd_track); // throws while the track is not loaded
    } catch (std::runtime_error const&) {
        return;
    }
    audio.play_music(cd_track, now_ns, 1.0f);
}

} // namespace varn
