#pragma once

#include "audio/owned_voice.hpp"
#include "audio/sound_bank.hpp"
#include "data/source_random.hpp"

#include <array>
#include <cstdint>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// The small unplaced sound channels of a race, each over samples of the weather's bank. Every
// channel stops only the voices it started that still play its start. Main thread only.

// The start-light beeps (members 69 and 70 as samples 1093 and 1094) from the weather's bank.
std::array<std::uint32_t, 2> load_start_light_samples(Service& service, AssetStore const& store,
                                                      SoundBankKey const& key);

// The countdown beeps: member 69 for a light, 70 for the release; the latest replaces the last.
class StartLightAudio {
  public:
    StartLightAudio(Service& service, std::array<std::uint32_t, 2> samples);
    StartLightAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~StartLightAudio();
    StartLightAudio(StartLightAudio const&) = delete;
    StartLightAudio& operator=(StartLightAudio const&) = delete;

    void enable() noexcept { enabled_ = true; }
    void play(bool go);
    void stop_voice();
    void stop();
    std::uint64_t plays() const noexcept { return plays_; }
    // 69 or 70; 0 before any.
    std::uint32_t last_sample() const noexcept { return last_member_; }

  private:
    Service& service_;
    std::array<std::uint32_t, 2> samples_;
    OwnedVoice voice_;
    std::uint32_t last_member_ = 0;
    std::uint64_t plays_ = 0;
    bool enabled_ = false;
};

// The finish loop's sample and its initial volume.
struct FinishLoopSample {
    std::uint32_t sample = 1107; // member 83 + 1024
    std::uint32_t initial_volume = 127;
};

FinishLoopSample load_finish_loop_sample(Service& service, AssetStore const& store, SoundBankKey const& key);

// The loop heard after the finish, which fades out by 4 a step once asked to.
class FinishLoopAudio {
  public:
    // Throws "Finish-loop volume is outside the original 0..127 range".
    FinishLoopAudio(Service& service, FinishLoopSample const& sample);
    FinishLoopAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~FinishLoopAudio();
    FinishLoopAudio(FinishLoopAudio const&) = delete;
    FinishLoopAudio& operator=(FinishLoopAudio const&) = delete;

    void start();
    void resume();
    void fade_out() noexcept { fading_ = true; }
    void update();
    // Follows the pause state: off stops the voice, on resumes at the current volume.
    void set_audible(bool audible);
    void stop_voice();
    void reset();
    bool playing() const;
    std::uint32_t volume() const noexcept { return volume_; }
    std::uint64_t plays() const noexcept { return plays_; }

  private:
    Service& service_;
    std::uint32_t sample_;
    std::uint32_t initial_volume_;
    OwnedVoice voice_;
    std::uint32_t volume_ = 0;
    std::uint64_t plays_ = 0;
    bool active_ = false;
    bool audible_ = true;
    bool fading_ = false;
};

// The cue when a human car enters the pit lane (member 75 as sample 1099).
class PitLaneCue {
  public:
    PitLaneCue(Service& service, std::uint32_t sample);
    PitLaneCue(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~PitLaneCue();
    PitLaneCue(PitLaneCue const&) = delete;
    PitLaneCue& operator=(PitLaneCue const&) = delete;

    void play();
    void stop();
    std::uint64_t plays() const noexcept { return plays_; }

  private:
    Service& service_;
    std::uint32_t sample_;
    OwnedVoice voice_;
    std::uint64_t plays_ = 0;
};

// The horn while its key is held (member 71 as sample 1095); car 8 has none.
class HornAudio {
  public:
    // Validates the key.
    HornAudio(Service& service, SoundBankKey const& key, std::uint32_t sample);
    HornAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~HornAudio();
    HornAudio(HornAudio const&) = delete;
    HornAudio& operator=(HornAudio const&) = delete;

    void set_held(bool pressed);
    // Throws the key message; a sounding horn keeps its volume.
    void set_camera(RaceCameraView camera);
    void stop();
    bool playing() const;
    std::uint64_t plays() const noexcept { return plays_; }

  private:
    Service& service_;
    SoundBankKey key_;
    std::uint32_t sample_;
    OwnedVoice voice_;
    std::uint64_t plays_ = 0;
    bool held_ = false;
};

// Thunder after lightning (members 76 and 77 as samples 1612 and 1613); claps may overlap.
class ThunderAudio {
  public:
    ThunderAudio(Service& service, std::array<std::uint32_t, 2> samples);
    ThunderAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~ThunderAudio();
    ThunderAudio(ThunderAudio const&) = delete;
    ThunderAudio& operator=(ThunderAudio const&) = delete;

    // Throws "Thunder strength requires the original Q16 range" above 0x10000; below 3932 nothing
    // happens and nothing is drawn.
    void on_lightning(std::uint32_t strength, SourceRandom& random);
    void stop();
    std::uint64_t plays() const noexcept { return plays_; }
    // 76 or 77; 0 before any.
    std::uint32_t last_sample() const noexcept { return last_member_; }

  private:
    Service& service_;
    std::array<std::uint32_t, 2> samples_;
    std::array<std::uint64_t, 24> serials_{};
    std::uint32_t last_member_ = 0;
    std::uint64_t plays_ = 0;
};

} // namespace varn::audio
