#pragma once

#include <cstdint>

namespace varn::audio {

// The pitch and volume a looping voice was last set to; idle: 11025 Hz at volume 0.
struct VoiceOutput {
    std::uint32_t hz = 11025;
    std::uint32_t volume = 0;

    friend bool operator==(VoiceOutput const&, VoiceOutput const&) = default;
};

} // namespace varn::audio
