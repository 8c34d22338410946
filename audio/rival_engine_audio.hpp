#pragma once

#include "audio/engine_audio.hpp"
#include "audio/listener.hpp"
#include "audio/owned_voice.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// One rival car of one step.
struct RivalEngineSource {
    std::uint32_t actor = 0; // 0..15
    std::uint32_t car = 0;   // 0..9; cars 8 and 9 sound like car 4
    std::int32_t x = 0;      // 16.16 position
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t rpm = 2000;
};

// The in-car per-car layers of cars 0..7 for the rival engines (samples member + 256, shared with
// the engine audio's in-car layers). Throws the key message for a bad weather and the store's and
// the service's errors.
std::array<EngineLayer, 8> load_rival_engine_layers(Service& service, AssetStore const& store,
                                                    std::uint32_t weather);

// The engines of the other cars: only the two loudest as heard from the listener sound, each on
// a looping voice of its own that follows the car's rpm. Main thread only.
class RivalEngineAudio {
  public:
    RivalEngineAudio(Service& service, std::array<EngineLayer, 8> layers);
    RivalEngineAudio(Service& service, AssetStore const& store, std::uint32_t weather);
    ~RivalEngineAudio();
    RivalEngineAudio(RivalEngineAudio const&) = delete;
    RivalEngineAudio& operator=(RivalEngineAudio const&) = delete;

    // One step; throws the key message for a camera the enumeration does not name and std::out_of_range for
    // an actor above 15 or a car above 9 among the two loudest.
    void update(std::span<RivalEngineSource const> sources, Listener const& listener, RaceCameraView camera);
    void stop();

    // The voices set and the loudest volume of the last update.
    std::uint32_t voices() const noexcept { return voice_count_; }
    std::uint32_t peak_volume() const noexcept { return peak_volume_; }

  private:
    Service& service_;
    std::array<EngineLayer, 8> layers_;
    std::array<OwnedVoice, 16> voices_{};
    std::uint32_t voice_count_ = 0;
    std::uint32_t peak_volume_ = 0;
};

} // namespace varn::audio
