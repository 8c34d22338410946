#pragma once

#include "audio/owned_voice.hpp"

#include <cstdint>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// The kind of a front-end interface sound.
using FrontendCue = std::uint32_t;

inline constexpr FrontendCue cue_move = 0;
inline constexpr FrontendCue cue_option = 1;
inline constexpr FrontendCue cue_typing = 2;
inline constexpr FrontendCue cue_forward = 3;
inline constexpr FrontendCue cue_back = 4;
inline constexpr FrontendCue cue_refused = 5;
inline constexpr FrontendCue cue_code_announcement = 6;

// Loads the eleven front-end samples 0..10 from "fe/sounds/" (an Ogg replacement of each file is
// preferred); the first failure ends the loading and passes on.
void load_frontend_cues(Service& service, AssetStore const& store);

// The sample id of a cue; throws std::runtime_error "Unknown frontend audio cue" above 6 and, for
// the code announcement, "Unknown cheat announcement language" for a language above 4.
std::uint32_t frontend_cue_sample(FrontendCue cue, std::uint32_t language);

// Plays a cue once at game volume 70, centred, and returns its voice (no voice when the pool is
// full). A code announcement first stops the previous one while that voice still plays it; a
// refused cue or language changes nothing.
OwnedVoice play_frontend_cue(Service& service, FrontendCue cue, std::uint32_t language,
                             OwnedVoice previous_announcement);

} // namespace varn::audio
