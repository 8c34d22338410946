#pragma once

#include "audio/race_camera_view.hpp"
#include "data/bfp_archive.hpp"

#include <array>
#include <cstdint>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// What every car-audio loader selects its samples by.
struct SoundBankKey {
    std::uint32_t car = 0;                           // 0..9
    std::uint32_t weather = 1;                       // resolved weather 1..5; 3 and 5 use the wet bank
    RaceCameraView camera = RaceCameraView::camera0; // the chase views use the in-car samples

    friend bool operator==(SoundBankKey const&, SoundBankKey const&) = default;
};

// Throws std::runtime_error "Engine requires original car0..9, resolved weather and camera0..5"
// unless car <= 9, weather is 1..5 and the camera is a named view.
void validate_key(SoundBankKey const& key);

// Validates a camera on its own (as the key of car 0 in weather 2); throws as validate_key.
void validate_camera(RaceCameraView camera);

// "data/soundwet.bfp" for weathers 3 and 5, else "data/sounddry.bfp".
char const* sound_bank_path(std::uint32_t weather) noexcept;

// The weather's bank from the store after validating the key; the store's errors pass on.
BfpArchive open_sound_bank(AssetStore const& store, SoundBankKey const& key);

// Decodes one member of a bank as sample member + base and returns its native frequency; throws
// std::out_of_range for a member outside the archive and the service's decoding errors.
std::uint32_t decode_bank_member(Service& service, BfpArchive const& bank, std::uint32_t member,
                                 std::uint32_t base);

// Sample id bases of the member families.
inline constexpr std::uint32_t engine_sample_base = 256;
inline constexpr std::uint32_t driving_sample_base = 512;
inline constexpr std::uint32_t impact_sample_base = 768;
inline constexpr std::uint32_t cue_sample_base = 1024;
inline constexpr std::uint32_t pause_sample_base = 1280;
inline constexpr std::uint32_t thunder_sample_base = 1536;

// The low, high and per-car engine-layer members of a key (13, 14 and 12 + T for a chase view); validates it.
std::array<std::uint32_t, 3> engine_layer_members(SoundBankKey const& key);

} // namespace varn::audio
