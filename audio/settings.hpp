#pragma once

#include <cstdint>

namespace varn::audio {

// The audio block of the preferences.
struct Settings {
    float volume = 1.0f; // master gain, finite, 0..1
    bool mute = false;
    std::uint32_t effects_volume = 100; // percent, 0..100
    std::uint32_t music_volume = 100;   // percent, 0..100
    bool game_music = true;
    bool stereo_effects = true;

    friend bool operator==(Settings const&, Settings const&) = default;
};

} // namespace varn::audio
