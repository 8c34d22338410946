#pragma once

#include "audio/event.hpp"

#include <cstdint>
#include <vector>

namespace varn {

class AssetStore;
namespace audio {
class Service;
}

// What the application asks of the audio service. The audio subsystem implements it; a build
// without one runs with no service and says so (audio_active=0). Main thread only.
class AudioPort {
  public:
    virtual ~AudioPort() = default;
    // The service plays sound (a live device or offline mixing).
    virtual bool is_active() const = 0;
    // The service mixes only when asked (--audio-offline).
    virtual bool is_offline() const = 0;
    // Mixes `frames` stereo 44100 Hz frames (1..4096 from the timeline) and returns 2 x frames floats.
    virtual std::vector<float> mix_offline(std::uint32_t frames) = 0;
    // Takes the next application event; throws std::runtime_error "Audio events must have strictly
    // increasing sequence numbers" for a sequence number not above the last one.
    virtual void play_event(audio::Event const& event) = 0;
    // Loads the front-end cue samples from the store; throws what the sample loading throws.
    virtual void load_frontend_cues(AssetStore const& /*store*/) {}
    // Plays one audio::FrontendCue in the front end's language; nothing before the cues are loaded.
    // True when a code announcement started (it replaces the previous one). Throws
    // std::runtime_error for an unknown cue or announcement language.
    virtual bool play_frontend_cue(std::uint32_t /*cue*/, std::uint32_t /*language*/) { return false; }
    // Forgets the last code announcement's voice, whose samples a race load releases.
    virtual void forget_announcement() {}
    // The service itself, for the race's sounds and the music; none for a fake.
    virtual audio::Service* service() { return nullptr; }
};

} // namespace varn
