#pragma once

#include "audio/listener.hpp"
#include "audio/owned_voice.hpp"
#include "audio/sound_bank.hpp"
#include "audio/voice_output.hpp"
#include "data/source_random.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// The bank members of the wheel sounds, in the order of their sample tables.
inline constexpr std::array<std::uint32_t, 8> rumble_members{56, 57, 58, 59, 60, 61, 62, 63};
inline constexpr std::array<std::uint32_t, 9> skid_members{39, 40, 41, 42, 43, 44, 47, 48, 49};
inline constexpr std::array<std::uint32_t, 3> rolling_members{67, 68, 81}; // surface 2, 3, other

// The driving samples of one weather (ids member + 512).
struct DrivingBank {
    std::uint32_t wind_sample = 0;    // 536; 0 in wet weather
    std::uint32_t wind_frequency = 0; // native rate; 0 in wet weather
    std::int32_t wind_minimum = 80;
    std::int32_t wind_maximum = 260;
    std::vector<std::uint16_t> wind_frequencies;
    std::vector<std::uint8_t> wind_volumes;
    std::array<std::uint32_t, 8> rumble{};  // members 56..63
    std::array<std::uint32_t, 9> skid{};    // members 39..44, 47, 48, 49
    std::array<std::uint32_t, 3> rolling{}; // members 67, 68, 81

    // Validates the key, opens the weather's bank and decodes the wind (dry weather only), the
    // rumble, skid and rolling samples; the store's and the service's errors pass on.
    static DrivingBank load(Service& service, AssetStore const& store, SoundBankKey const& key);
};

// One wheel of one step, as the car body reports it. Wheels 0 and 2 are on the left.
struct DrivingWheel {
    std::int32_t x = 0; // 16.16 position
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::uint8_t contact = 0;           // non-zero: in contact
    std::uint32_t strength = 0;         // 16.16, 0..0x10000
    std::uint8_t material_missing = 0;  // non-zero: no material reported this step
    std::uint8_t material = 0;          // 0..3
    std::array<std::int32_t, 2> slip{}; // carried, not read
};

// Skid events of a wheel.
inline constexpr std::int16_t skid_none = -1;
inline constexpr std::int16_t skid_start = 7;
inline constexpr std::int16_t skid_continue = 8;
inline constexpr std::int16_t skid_end = 9;

// One step of one car for its driving sounds.
struct DrivingAudioInput {
    std::int32_t speed = 0;
    std::uint32_t shift_counter = 0; // the engine's shift countdown 0..2
    bool active = true;              // false silences rumble and rolling and limits skids
    bool forced_view = false;        // a forced close view, heard as the far chase
    Listener listener;
    std::array<DrivingWheel, 4> wheels{};
    std::array<std::int16_t, 4> skid_events{skid_none, skid_none, skid_none, skid_none};
    std::array<std::int32_t, 4> skid_strengths{}; // 16.16
    SourceRandom* random = nullptr;               // skids on surfaces 0 and 2 draw from it
};

// Which camera gains the driving sounds take: the exterior flag (cameras 1, 4, 5) or the interior
// kind (1 for camera 2, 2 for cameras 0 and 3 and a forced view).
struct DrivingCameraSelector {
    std::uint32_t exterior = 0;
    std::uint32_t interior = 1;
};

// The driving sounds whose loudness depends on the camera.
enum class DrivingSound : std::uint32_t {
    skid_active,   // surface 0, the car is active
    skid_inactive, // surface 0, the car is not active
    skid_surface2,
    skid_surface3,
    rumble,
    rolling_surface2,
    rolling_surface3,
    rolling_other,
};

// The 16.16 gain of a sound for a selector; 0: the sound is not played.
std::uint32_t driving_camera_gain(DrivingSound sound, DrivingCameraSelector selector) noexcept;

// The sounds of a car driving apart from its engine: wind, rumble, rolling noise, skids and a
// fading tail of released voices. Main thread only.
class DrivingAudio {
  public:
    // Validates the key and, in dry weather, the wind ("Invalid driving wind metadata").
    DrivingAudio(Service& service, SoundBankKey const& key, DrivingBank bank);
    DrivingAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~DrivingAudio();
    DrivingAudio(DrivingAudio const&) = delete;
    DrivingAudio& operator=(DrivingAudio const&) = delete;

    // Once until the next stop; starts the wind (dry weather) when `wind` is set.
    void start(bool wind);
    // Stores the camera (the far chase while forced) after validating it; `restart_wind` restarts a running
    // wind.
    void set_camera(RaceCameraView camera, bool restart_wind, bool forced_view);
    // update_wind, update_wheels and update_skids, in that order.
    void update(DrivingAudioInput const& input);
    // Throws "Driving audio requires the current engine shift counter0..2".
    void update_wind(DrivingAudioInput const& input);
    // Rumble, then the rolling noise; throws "Driving wheel requires original surface0..3" and
    // "Driving wheel strength must be original clamped Q16".
    void update_wheels(DrivingAudioInput const& input);
    void update_rolling(DrivingAudioInput const& input);
    // Skids, then the tail; throws "Source skid dispatch requires wheel0..3, surface0..3 and
    // event7..9" and "Driving skids require the shared original random stream".
    void update_skids(DrivingAudioInput const& input);
    void dispatch_skids(DrivingAudioInput const& input);
    // A request of 1 is taken (set to 0) and silences a running skid.
    void consume_skid_reset(std::uint32_t& request);
    void stop();

    VoiceOutput whirr() const noexcept { return wind_output_; }
    std::uint32_t rumble_sample() const noexcept { return rumble_member_; }
    std::uint32_t rumble_volume() const noexcept { return rumble_volume_; }
    std::uint32_t skid_sample() const noexcept { return skid_member_; }
    std::uint32_t skid_volume() const noexcept { return skid_volume_; }
    bool skid_playing() const;
    std::uint32_t rolling_sample() const noexcept { return rolling_member_; }
    std::uint32_t rolling_volume() const noexcept { return rolling_volume_; }
    std::uint32_t tail_volume() const noexcept { return tail_volume_; }
    std::uint32_t rumble_pan() const noexcept { return rumble_pan_; }
    std::uint32_t skid_pan() const noexcept { return skid_pan_; }
    std::uint32_t rolling_pan() const noexcept { return rolling_pan_; }
    std::uint32_t tail_pan() const noexcept { return tail_pan_; }
    std::uint32_t surface() const noexcept { return surface_; }

  private:
    bool wet() const noexcept { return key_.weather == 3 || key_.weather == 5; }
    void select_camera_gains(DrivingAudioInput const& input) noexcept;
    void start_wind();
    // Stops the voice, or with `fade` hands it to the tail at the volume and pan; empties the slot.
    void release_voice(OwnedVoice& slot, std::uint32_t volume, std::uint32_t pan, bool fade);
    void update_tail();
    OwnedVoice start_loop(std::uint32_t sample, std::uint32_t volume, std::uint32_t pan);

    Service& service_;
    SoundBankKey key_;
    DrivingBank bank_;
    OwnedVoice wind_;
    OwnedVoice rumble_;
    OwnedVoice skid_;
    OwnedVoice rolling_;
    OwnedVoice tail_;
    std::uint8_t rumble_mask_ = 0;
    std::uint8_t surface_ = 0;
    std::uint8_t skid_mask_ = 0;
    std::uint32_t surface_changed_ = 0;
    DrivingCameraSelector selector_;
    std::array<std::uint8_t, 4> materials_{};
    bool started_ = false;
    bool wind_on_ = true;
    VoiceOutput wind_output_;
    std::uint32_t rumble_member_ = 0;
    std::uint32_t rumble_volume_ = 0;
    std::uint32_t skid_member_ = 0;
    std::uint32_t skid_volume_ = 0;
    std::uint32_t rolling_member_ = 0;
    std::uint32_t rolling_volume_ = 0;
    std::uint32_t tail_volume_ = 0;
    std::uint32_t rumble_pan_ = 64;
    std::uint32_t skid_pan_ = 64;
    std::uint32_t rolling_pan_ = 64;
    std::uint32_t tail_pan_ = 64;
};

} // namespace varn::audio
