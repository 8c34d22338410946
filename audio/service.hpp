#pragma once

#include "audio/event.hpp"
#include "audio/settings.hpp"
#include "audio/voice_id.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace varn::audio {

// The one audio output of the process: a 44100 Hz float stereo mixer on the default playback
// device or, offline, into memory on request; decoded samples by id, the pool of voices (12 per
// local player) on the game's volume and pan scales, the music track and the ordered audio
// events. Main thread only. Every failure throws std::runtime_error; an SDL failure reads
// "<step>: <SDL's text>". A full pool is no failure: starts return 0.
class Service {
  public:
    // Opens the audio subsystem and the mixer, the music track and 12 voices, then applies the
    // settings; throws "Initialize audio service: ...", "Create SDL_mixer output: ..." and the like.
    Service(Settings const& settings, bool offline);
    ~Service();
    Service(Service const&) = delete;
    Service& operator=(Service const&) = delete;

    // Applies volumes, stereo mode, master gain and mute; throws "Audio master gain must be finite
    // and within 0..1" or "Effects and music volumes must be within 0..100" before any change.
    void apply_settings(Settings const& settings);
    // 12 voices per player; throws "Audio pool changes require one or two players and no active
    // sample voices".
    void set_local_players(unsigned players);

    // Stores interleaved float PCM under the id; throws "PCM requires complete mono/stereo frames
    // and a positive source rate".
    void load_pcm_sample(std::uint32_t id, float const* samples, std::size_t count, std::uint32_t channels,
                         std::uint32_t rate);
    // Decodes a whole file image under the id and returns its frequency; throws "Encoded sample
    // cannot be empty", "Decode sample bytes: ...", "Decoded sample frequency must be within 1..384000 Hz".
    std::uint32_t load_encoded_sample(std::uint32_t id, std::span<std::uint8_t const> bytes);
    // Stops every voice, detaches its sample and destroys all samples (the music stays).
    void release_samples();

    // Starts a sample at a gain, centred; loops 0 plays endlessly. Throws "Cannot start a voice
    // after audio shutdown", "Sample gain must be finite and within 0..1", "Audio sample is not loaded:
    // <id>".
    VoiceId start_sample(std::uint32_t sample, std::uint32_t loops, float gain);
    // The same with a game pan 0..127; throws "Original sample pan must be within0..127" too.
    VoiceId start_panned_sample(std::uint32_t sample, std::uint32_t loops, std::uint32_t pan, float gain);
    // The same with a game volume 0..127 and pan 0..127.
    VoiceId start_original_sample(std::uint32_t sample, std::uint32_t loops, std::uint32_t volume,
                                  std::uint32_t pan);
    // The voice calls below throw "Audio voice is outside the local-player pool" for a bad id.
    // Puts a voice into gain mode with a gain, rate ratio and channel gains.
    void set_voice(VoiceId voice, float gain, float frequency_ratio, float left, float right);
    // Puts a voice into game-volume mode; throws "Original sample volume must be within 0..127".
    void set_original_voice(VoiceId voice, std::uint32_t volume, std::uint32_t pan, float frequency_ratio);
    // Stops a voice at once; its serial stays.
    void stop_voice(VoiceId voice);
    bool voice_playing(VoiceId voice) const;
    // The serial of the voice's last start (serials count 1, 2, 3, ... over all voices).
    std::uint64_t voice_serial(VoiceId voice) const;
    std::size_t playing_voice_count() const;
    // The pool size: 12 per local player.
    std::size_t voice_count() const;

    // Opens a music file (CD track 2..6) for decoding while it plays; throws "Bundled CD audio
    // track must be within 2..6", "Open deferred music decoder: ...", "Read finite music duration: ...".
    void load_music(std::uint32_t cd_track, std::filesystem::path const& file);
    // Starts a loaded track once at gain x music volume; throws "Music requires an active service
    // and finite gain within 0..1", "CD music is not loaded: <track>".
    void play_music(std::uint32_t cd_track, std::uint64_t now_ns, float gain);
    // Once per frame: notices the end of the started track (2000 ms past its length) and, with
    // `repeat`, starts it again.
    void update_music(std::uint64_t now_ns, bool repeat);
    void stop_music();
    // The track's length; throws "CD music is not loaded: <track>".
    std::uint64_t music_duration_ns(std::uint32_t cd_track) const;
    bool music_playing() const;
    // The CD track of the current music, 0 when none.
    std::uint32_t music_track() const;
    std::uint64_t music_start_count() const;

    // Plays one event; throws "Audio events must have strictly increasing sequence numbers" and,
    // for a sample event after shutdown, "Cannot play an audio event after shutdown".
    void play_event(Event const& event);

    bool is_active() const;
    bool is_offline() const;
    std::uint64_t event_count() const;

    // Mixes the next frames into 2 x frames floats; throws "Offline mixing requires an offline
    // service and a bounded frame count" on a live service or above 0x0FFFFFFF frames.
    std::vector<float> mix_offline(std::size_t frames);

  private:
    VoiceId start_voice(std::uint32_t sample, std::uint32_t loops, std::optional<std::uint32_t> volume,
                        std::uint32_t pan, float gain);

    struct Voice;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace varn::audio
