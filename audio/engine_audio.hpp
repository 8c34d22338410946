#pragma once

#include "audio/owned_voice.hpp"
#include "audio/sound_bank.hpp"
#include "audio/voice_output.hpp"
#include "data/source_random.hpp"
#include "race/session_state.hpp"
#include "simulation/car_roster.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// One looping sample with its pitch and volume curves over evenly spaced points of a range.
struct EngineLayer {
    std::uint32_t sample = 0;
    std::uint32_t frequency = 0; // the decoded sample's native rate in Hz
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::vector<std::uint16_t> frequencies; // playback rates in Hz
    std::vector<std::uint8_t> volumes;      // game volumes 0..127
};

// The engine samples of one camera class (exterior or in-car): the low, high and per-car layers,
// then the WHINE over road speed with its shift dip table (empty for cars 8 and 9).
struct EngineBank {
    std::array<EngineLayer, 3> layers;
    EngineLayer whine;
    std::array<std::int32_t, 24> shift_table{};

    // Decodes the key's camera class of the weather's bank (samples member + 256) and sets the
    // built-in curves; throws the key message and the store's and the service's errors.
    static EngineBank load(Service& service, AssetStore const& store, SoundBankKey const& key);
    void swap(EngineBank& other) noexcept;
};

// One step's drive of the engine sound.
struct EngineAudioInput {
    std::int32_t rpm = 2000;            // 2000..8500
    std::int32_t gear = 0;              // above 6 or negative: taken as 1
    std::uint32_t throttle_percent = 0; // 0..100
    std::uint32_t speed = 0;            // 0..260, the game's speed unit

    friend bool operator==(EngineAudioInput const&, EngineAudioInput const&) = default;
};

// The input of a car's controls: engine speed, engine scale, throttle and gear; speed 0.
EngineAudioInput engine_audio_input(std::int32_t engine_speed, std::int32_t engine_scale,
                                    std::int32_t throttle, std::int32_t gear);
// The input as the race session's state lets the engine be heard: the controls while waiting for a
// rolling start, racing or just finished, revolutions made up on the grid, idle otherwise.
EngineAudioInput engine_audio_input_for_state(EngineAudioInput const& controls, std::uint32_t speed,
                                              race::SessionState state);

// The engine of one locally driven car: three looping layers and, for cars 0..7, the WHINE. Both
// camera classes are loaded up front, so a camera switch only swaps them. Main thread only.
class EngineAudio {
  public:
    // Validates the key, then every layer and WHINE of both banks ("Invalid engine layer metadata").
    EngineAudio(Service& service, SoundBankKey const& key, EngineBank bank, std::optional<EngineBank> other);
    // Loads the other class first, then the key's own.
    EngineAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~EngineAudio();
    EngineAudio(EngineAudio const&) = delete;
    EngineAudio& operator=(EngineAudio const&) = delete;

    // Starts the layers (volume 0) when not active; a failing start stops what started and passes on.
    void start();
    void stop();
    // One 40 ms step; throws "Engine throttle percent must be within0..100", "Engine audio requires
    // original clamped speed0..260" and the WHINE messages. `random` is drawn on an upshift.
    void update(EngineAudioInput const& input, SourceRandom& random);
    // Returns whether the camera class changed; throws the key message and std::logic_error
    // "Camera audio bank was not loaded" for a class change without the other bank.
    bool set_camera(RaceCameraView camera);

    RaceCameraView camera() const noexcept { return key_.camera; }
    std::uint32_t shift_countdown() const noexcept { return countdown_; }
    std::array<VoiceOutput, 3> const& layers() const noexcept { return outputs_; }
    VoiceOutput whine() const noexcept { return whine_output_; }
    bool whine_active() const;
    bool playing() const;

  private:
    EngineAudio(Service& service, SoundBankKey const& key, std::pair<EngineBank, EngineBank> banks);
    bool has_whine() const noexcept { return simulation::is_ordinary_car(key_.car); }

    Service& service_;
    SoundBankKey key_;
    EngineBank bank_;
    std::optional<EngineBank> other_;
    std::array<OwnedVoice, 3> voices_{};
    std::array<VoiceOutput, 3> outputs_{};
    OwnedVoice whine_voice_;
    VoiceOutput whine_output_;
    std::int32_t last_gear_ = -1;
    std::int32_t phase_ = 0;
    std::uint32_t countdown_ = 0;
    std::uint32_t boost_ = 0;
    std::uint32_t smoothed_throttle_ = 0;
    bool active_ = false;
};

// The built-in curves of the engine layers, shared with the rival engines.
EngineLayer car_layer_curves();

} // namespace varn::audio
