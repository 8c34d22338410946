#pragma once

#include "app/video_settings.hpp"
#include "audio/settings.hpp"
#include "input/input_profile.hpp"

#include <cstdint>

namespace varn {

// The effective settings: built-in defaults, then the preferences file, then the command line.
struct Preferences {
    VideoSettings video;
    audio::Settings audio;
    std::uint32_t graphics_detail = 4; // 0..4; 4 is the upgraded "Mega" detail
    bool split_vertical = false;
    InputProfile player_one = default_player_one_profile();
    InputProfile player_two = default_player_two_profile();

    friend bool operator==(Preferences const&, Preferences const&) = default;
};

// The built-in defaults.
Preferences default_preferences();

// Throws std::runtime_error with the sentence of the first rule that the settings break:
// display, frame cap, detail and audio ranges, then for each player the input ranges, the
// device text and each action's bindings (validity, then uniqueness against earlier actions).
void validate_preferences(Preferences const& preferences);

} // namespace varn
