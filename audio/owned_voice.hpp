#pragma once

#include "audio/voice_id.hpp"

#include <cstdint>

namespace varn::audio {

class Service;

// A voice a sound channel started, with the serial of that start. The channel treats the voice as
// its own only while the service still reports that serial, so a voice the pool has handed to
// another sound since is left alone. Main thread only.
struct OwnedVoice {
    VoiceId id = 0;
    std::uint64_t serial = 0;

    // The result of a start call: no voice for id 0 (a full pool), else the id and its serial.
    static OwnedVoice started(Service const& service, VoiceId id);

    // The voice still holds this start (false for no voice or one outside the current pool).
    bool owned(Service const& service) const;
    // Owned and playing.
    bool playing(Service const& service) const;
    // Stops the voice when it still plays this start, then forgets it.
    void stop(Service& service);
    // Sets volume, pan and rate of the voice when it still plays this start; returns whether it did.
    bool set(Service& service, std::uint32_t volume, std::uint32_t pan, float frequency_ratio) const;
};

} // namespace varn::audio
