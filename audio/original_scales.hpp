#pragma once

#include <SDL3_mixer/SDL_mixer.h>
#include <cstdint>

namespace varn::audio {

// The game's volumes and pans are integers 0..127; pan 64 (and 63) is the centre.
inline constexpr std::uint32_t original_max_volume = 127;
inline constexpr std::uint32_t original_centre_pan = 64;

// Entry 0..63 of the game's pan attenuation table; throws std::out_of_range above 63.
float original_pan_entry(std::uint32_t index);
// Entry 0..100 of the game's volume gain table (entry 100 is 0.78795242); throws std::out_of_range above 100.
float original_volume_gain(std::uint32_t index);
// The channel gains (left, right) of a game pan; throws std::runtime_error
// "Original sample pan must be within0..127" above 127.
MIX_StereoGains original_pan_gains(std::uint32_t pan);

} // namespace varn::audio
