#pragma once

#include "audio/settings.hpp"
#include "frontend/model/video_settings.hpp"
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

} // namespace varn
