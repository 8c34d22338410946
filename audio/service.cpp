/*
 * Plays samples on a pool of mixer tracks and music on a track of its own, all mixed by a single
 * SDL_mixer mixer. Loading fills two maps from id to audio, and a start looks its sample up there,
 * so loading has to come first. The public start calls meet in start_voice, which takes the first
 * idle voice and hands out its index plus one, or 0 when none is idle. Each voice remembers the
 * gain and pan it was asked for, apart from what the mixer was told, so that apply_settings can
 * work out the output again at any time. A shutdown event blocks new samples and music until a
 * start event arrives.
 */
#include "audio/service.hpp"

#include "audio/check_sdl.hpp"
#include "audio/downmix.hpp"
#include "audio/original_scales.hpp"
#include "data/utf8_path.hpp"

#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace varn::audio {
namespace {

struct MixerDeleter {
    void operator()(MIX_Mixer* mixer) const noexcept { MIX_DestroyMixer(mixer); }
};
struct AudioDeleter {
    void operator()(MIX_Audio* audio) const noexcept { MIX_DestroyAudio(audio); }
};
struct TrackDeleter {
    void operator()(MIX_Track* track) const noexcept { MIX_DestroyTrack(track); }
};
using MixerPtr = std::unique_ptr<MIX_Mixer, MixerDeleter>;
using AudioPtr = std::unique_ptr<MIX_Audio, AudioDeleter>;
using TrackPtr = std::unique_ptr<MIX_Track, TrackDeleter>;

// One player gives a pool of 12 voices, two players give 24.
constexpr std::uint32_t voices_per_player = 12;
// A stereo float frame takes 8 bytes and MIX_Generate takes its byte count as an int: 0x0FFFFFFF
// frames make 0x7FFFFFF8 bytes, which still fits, while one frame more would make 0x80000000.
constexpr std::size_t max_offline_frames = 0x0FFFFFFF;
// Stands in for a voice's own pan while stereo effects are off.
constexpr MIX_StereoGains centred{1.0f, 1.0f};
// The mixer's output rate; a voice is primed with silence at this rate so that it pulls frame for frame.
constexpr int output_rate = 44100;

// Holds the mixer's lock for a scope, so that the audio thread sees a voice's changes together.
class MixerLock {
  public:
    // Since the destructor unlocks, a check_sdl that throws halfway through a change still
    // releases the mixer.
    explicit MixerLock(MIX_Mixer* mixer) noexcept : mixer_{mixer} { MIX_LockMixer(mixer_); }
    ~MixerLock() { MIX_UnlockMixer(mixer_); }
    MixerLock(MixerLock const&) = delete;
    MixerLock& operator=(MixerLock const&) = delete;

  private:
    // Not owned; the mixer must outlive the lock.
    MIX_Mixer* mixer_;
};

// Both ends are allowed. NaN and the infinities are refused, so they cannot reach the mixer
// through a checked gain.
bool valid_gain(float gain)
{
    return std::isfinite(gain) && gain >= 0.0f && gain <= 1.0f;
}

std::string not_loaded(char const* text, std::uint32_t id)
{
    return text + std::to_string(id);
}

} // namespace

// One pool slot: its track and the last request made for it. The fields hold values before the
// effects volume and the mono switch are applied; voice_gain and output_gains turn them into what
// the track gets.
struct Service::Voice {
    TrackPtr track;
    // 0 until the slot's first start. A slot is reused once its sample ends, so the id alone does
    // not tell two starts apart, but the serial does.
    std::uint64_t serial = 0;
    float gain = 0.0f;
    // Kept unchanged in mono mode, so that switching stereo back on restores the pan.
    MIX_StereoGains stereo_gains{1.0f, 1.0f};
    // Counts only while game_volume_mode is true; otherwise gain applies.
    std::uint32_t game_volume = 0;
    bool game_volume_mode = false;
};

// The order of the members matters: they are destroyed from the last to the first, so the voices
// and the music track go before the audio they play, and the mixer goes last. Destroying a mixer
// also destroys its tracks, so a mixer that went first would leave the track pointers dangling.
struct Service::Impl {
    MixerPtr mixer;
    std::unordered_map<std::uint32_t, AudioPtr> samples;
    std::unordered_map<std::uint32_t, AudioPtr> music_audio;
    TrackPtr music_track;
    std::vector<Voice> voices;
    bool offline = false;
    bool active = true;
    std::uint64_t event_count = 0;
    std::uint64_t last_event_sequence = 0;
    bool stereo_effects = true;
    std::uint32_t effects_volume = 100;
    float effects_gain = 1.0f;
    float music_gain = 1.0f;
    // Shared by all voices and raised before use, so the first start gets serial 1 and 0 means
    // never started.
    std::uint64_t last_serial = 0;
    std::uint32_t music_cd_track = 0;
    std::uint64_t music_started_ns = 0;
    std::uint64_t music_starts = 0;
    // The gain play_music was given, without the music volume, so that a settings change or a
    // repeat can apply the current volume afresh.
    float music_request_gain = 1.0f;
    // True from a successful play_music until stop_music or until update_music notices the end.
    bool music_pending = false;

    // Ids count from 1, so id 12 is voices[11], and the 0 that a full pool returns is rejected
    // here. The reference does not survive a change of the pool's size.
    Voice& voice(VoiceId id)
    {
        if (id == 0 || id > voices.size()) {
            throw std::runtime_error("Audio voice is outside the local-player pool");
        }
        return voices[id - 1];
    }

    // Multiplies before the integer division to keep precision: effects volume 50 and game volume
    // 100 give 5000 / 127 = 39. The result stays within 0..100 as long as the game volume is at
    // most 127. Small volumes round down to 0, as 100 * 1 / 127 does.
    float volume_gain(std::uint32_t game_volume) const
    {
        return original_volume_gain(effects_volume * game_volume / original_max_volume);
    }

    // Game-volume mode already has the effects volume inside its table step, so only gain mode
    // multiplies by effects_gain.
    float voice_gain(Voice const& v) const
    {
        return v.game_volume_mode ? volume_gain(v.game_volume) : effects_gain * v.gain;
    }

    // Returns a reference to the argument or to the constant, so the argument must outlive the use
    // of the result.
    MIX_StereoGains const& output_gains(MIX_StereoGains const& gains) const
    {
        return stereo_effects ? gains : centred;
    }

    // Makes `count` more voices; the pool changes only when all were made.
    void grow_pool(std::size_t count)
    {
        std::vector<Voice> fresh;
        fresh.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Voice v;
            v.track.reset(MIX_CreateTrack(mixer.get()));
            check_sdl(v.track != nullptr, "Allocate shared audio voice");
            check_sdl(MIX_SetTrackCookedCallback(v.track.get(), stereo_effects ? nullptr : downmix_to_mono,
                                                 nullptr),
                      "Initialize local voice mono output");
            fresh.push_back(std::move(v));
        }
        // Priming can throw, so it runs while the voices are still local; they are then destroyed
        // and the pool keeps its old size.
        if (offline) {
            prime(fresh);
        }
        for (Voice& v : fresh) {
            voices.push_back(std::move(v));
        }
    }

    // The mixer keeps each voice's pull buffer at the largest pull so far, yet reads a whole stereo
    // frame into it; a voice whose first pulls came from one-frame offline mixes read past its end
    // when it then played a mono sample. One large pull of silence through each fresh voice, with
    // the music held, sizes the buffer for good.
    void prime(std::vector<Voice> const& fresh)
    {
        // Mono silence at the output rate needs no resampling, so one mix of 1024 frames pulls
        // 1024 frames from each voice.
        constexpr int prime_frames = 1024;
        std::vector<float> const silence(prime_frames, 0.0f);
        SDL_AudioSpec const mono{SDL_AUDIO_F32, 1, output_rate};
        AudioPtr const quiet(
            MIX_LoadRawAudio(mixer.get(), silence.data(), silence.size() * sizeof(float), &mono));
        check_sdl(quiet != nullptr, "Prepare audio voices");
        // MIX_Generate advances every playing track, so running music would lose 1024 frames.
        // Sample voices have nothing to lose: the constructor has none yet, and set_local_players
        // refuses to run while one plays.
        bool const music_playing = MIX_TrackPlaying(music_track.get());
        if (music_playing) {
            check_sdl(MIX_PauseTrack(music_track.get()), "Prepare audio voices");
        }
        // A failure is reported only once the voices are cleared and the music plays again.
        bool started = true;
        // After the first failure the rest are not started and the mix below is skipped.
        for (Voice const& v : fresh) {
            started =
                started && MIX_SetTrackAudio(v.track.get(), quiet.get()) && MIX_PlayTrack(v.track.get(), 0);
        }
        std::vector<float> out(2 * prime_frames);
        bool const mixed = started && MIX_Generate(mixer.get(), out.data(),
                                                   static_cast<int>(out.size() * sizeof(float))) >= 0;
        // Leaves the voices idle and without audio. A voice still playing silence would be passed
        // over by start_voice and would block set_local_players.
        for (Voice const& v : fresh) {
            MIX_StopTrack(v.track.get(), 0);
            MIX_SetTrackAudio(v.track.get(), nullptr);
        }
        if (music_playing) {
            check_sdl(MIX_ResumeTrack(music_track.get()), "Prepare audio voices");
        }
        check_sdl(mixed, "Prepare audio voices");
    }
};

// Builds from the outside in: subsystem, library, mixer, tracks, settings. A constructor that
// throws gets no destructor call, so each failure path undoes by itself what was already opened.
Service::Service(Settings const& settings, bool offline)
{
    check_sdl(SDL_InitSubSystem(SDL_INIT_AUDIO), "Initialize audio service");
    if (!MIX_Init()) {
        // Copied before the subsystem is closed, as later SDL calls may replace the error text.
        std::string const error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw std::runtime_error("Initialize SDL_mixer: " + error);
    }
    try {
        impl_ = std::make_unique<Impl>();
        // Must be set before grow_pool, which primes voices only when offline.
        impl_->offline = offline;
        SDL_AudioSpec const spec{SDL_AUDIO_F32, 2, output_rate};
        // The offline mixer has no device; it moves on only when MIX_Generate is called.
        impl_->mixer.reset(offline ? MIX_CreateMixer(&spec)
                                   : MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec));
        check_sdl(impl_->mixer != nullptr, "Create SDL_mixer output");
        impl_->music_track.reset(MIX_CreateTrack(impl_->mixer.get()));
        check_sdl(impl_->music_track != nullptr, "Allocate separate music track");
        impl_->grow_pool(voices_per_player);
        // Comes after the pool exists, because it sets every voice. Settings out of range throw
        // here and so fail the construction.
        apply_settings(settings);
    } catch (...) {
        impl_.reset();
        MIX_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw;
    }
}

Service::~Service()
{
    // The tracks, audio and mixer must be gone before the library that owns their code shuts down.
    impl_.reset();
    MIX_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Works the output of each voice out again from its remembered request, so sounds already playing
// follow the new settings at once.
void Service::apply_settings(Settings const& settings)
{
    if (!valid_gain(settings.volume)) {
        throw std::runtime_error("Audio master gain must be finite and within 0..1");
    }
    if (settings.effects_volume > 100 || settings.music_volume > 100) {
        throw std::runtime_error("Effects and music volumes must be within 0..100");
    }
    Impl& s = *impl_;
    // Kept as a whole number as well as a gain, because volume_gain needs the integer for its
    // table step.
    s.effects_volume = settings.effects_volume;
    s.effects_gain = static_cast<float>(settings.effects_volume) / 100.0f;
    s.music_gain = static_cast<float>(settings.music_volume) / 100.0f;
    // Held over the whole loop, so no mix has some voices on the old settings and some on the new.
    MixerLock const lock(s.mixer.get());
    s.stereo_effects = settings.stereo_effects;
    for (Voice const& v : s.voices) {
        check_sdl(MIX_SetTrackGain(v.track.get(), s.voice_gain(v)), "Apply effects volume");
        check_sdl(MIX_SetTrackStereo(v.track.get(), &s.output_gains(v.stereo_gains)),
                  "Apply effects stereo mode");
        check_sdl(
            MIX_SetTrackCookedCallback(v.track.get(), s.stereo_effects ? nullptr : downmix_to_mono, nullptr),
            "Apply effects mono output");
    }
    check_sdl(MIX_SetTrackGain(s.music_track.get(), s.music_request_gain * s.music_gain),
              "Apply music volume");
    // Mute only zeroes the master gain: voices and music keep advancing in silence, and unmuting
    // picks them up where they have got to.
    check_sdl(MIX_SetMixerGain(s.mixer.get(), settings.mute ? 0.0f : settings.volume),
              "Set mixer master gain");
}

// Going from two players to one destroys the tracks of ids 13..24, which is why no voice may be
// playing. Those ids are then rejected, and if the pool grows again their serials restart at 0.
// The music is not affected.
void Service::set_local_players(unsigned players)
{
    Impl& s = *impl_;
    if (players < 1 || players > 2 || playing_voice_count() != 0) {
        throw std::runtime_error("Audio pool changes require one or two players and no active sample voices");
    }
    std::size_t const size = std::size_t{players} * voices_per_player;
    if (size < s.voices.size()) {
        s.voices.resize(size);
    } else if (size > s.voices.size()) {
        s.grow_pool(size - s.voices.size());
    }
}

// The count is in floats, not frames: one second of stereo at 44100 Hz is 88200. The rate is
// capped at INT32_MAX because SDL takes it as an int.
void Service::load_pcm_sample(std::uint32_t id, float const* samples, std::size_t count,
                              std::uint32_t channels, std::uint32_t rate)
{
    if (count == 0 || (channels != 1 && channels != 2) || (channels == 2 && count % 2 != 0) || rate < 1 ||
        samples == nullptr || rate > static_cast<std::uint32_t>(INT32_MAX)) {
        throw std::runtime_error("PCM requires complete mono/stereo frames and a positive source rate");
    }
    SDL_AudioSpec const spec{SDL_AUDIO_F32, static_cast<int>(channels), static_cast<int>(rate)};
    AudioPtr audio(MIX_LoadRawAudio(impl_->mixer.get(), samples, count * sizeof(float), &spec));
    check_sdl(audio != nullptr, "Load PCM sample");
    // An id already in use gets the new audio. SDL_mixer counts references, so a voice still
    // playing the old audio keeps it alive.
    impl_->samples[id] = std::move(audio);
}

std::uint32_t Service::load_encoded_sample(std::uint32_t id, std::span<std::uint8_t const> bytes)
{
    if (bytes.empty()) {
        throw std::runtime_error("Encoded sample cannot be empty");
    }
    SDL_IOStream* const io = SDL_IOFromConstMem(bytes.data(), bytes.size());
    check_sdl(io != nullptr, "Open encoded sample bytes");
    // The first true decodes everything now, so the caller's bytes need not outlive the call; the
    // second hands the stream over to be closed by the loader.
    AudioPtr audio(MIX_LoadAudio_IO(impl_->mixer.get(), io, true, true));
    check_sdl(audio != nullptr, "Decode sample bytes");
    SDL_AudioSpec spec{};
    check_sdl(MIX_GetAudioFormat(audio.get(), &spec), "Query decoded sample format");
    // Checked before the map is touched, so a refused sample leaves an earlier one under the same
    // id in place.
    if (spec.freq < 1 || spec.freq > 384000) {
        throw std::runtime_error("Decoded sample frequency must be within 1..384000 Hz");
    }
    impl_->samples[id] = std::move(audio);
    return static_cast<std::uint32_t>(spec.freq);
}

void Service::release_samples()
{
    Impl& s = *impl_;
    // Each track holds a reference to its audio, so without detaching, clearing the map would not
    // free the samples last played.
    for (Voice const& v : s.voices) {
        check_sdl(MIX_StopTrack(v.track.get(), 0), "Stop outgoing sample voice");
        check_sdl(MIX_SetTrackAudio(v.track.get(), nullptr), "Release outgoing voice sample");
    }
    s.samples.clear();
}

VoiceId Service::start_sample(std::uint32_t sample, std::uint32_t loops, float gain)
{
    // No game volume is passed, which selects gain mode.
    return start_voice(sample, loops, std::nullopt, original_centre_pan, gain);
}

VoiceId Service::start_panned_sample(std::uint32_t sample, std::uint32_t loops, std::uint32_t pan, float gain)
{
    return start_voice(sample, loops, std::nullopt, pan, gain);
}

VoiceId Service::start_original_sample(std::uint32_t sample, std::uint32_t loops, std::uint32_t volume,
                                       std::uint32_t pan)
{
    // The gain of 1 only satisfies the range check; in game-volume mode the output comes from the
    // volume.
    return start_voice(sample, loops, volume, pan, 1.0f);
}

// Every argument is checked before a voice is chosen, so a bad request throws even when the pool
// is full, and no voice has been changed by then.
VoiceId Service::start_voice(std::uint32_t sample, std::uint32_t loops, std::optional<std::uint32_t> volume,
                             std::uint32_t pan, float gain)
{
    Impl& s = *impl_;
    if (!s.active) {
        throw std::runtime_error("Cannot start a voice after audio shutdown");
    }
    if (!valid_gain(gain)) {
        throw std::runtime_error("Sample gain must be finite and within 0..1");
    }
    // A game volume is on the 0..127 scale; a larger one would index past the gain table.
    if (volume && *volume > original_max_volume) {
        throw std::runtime_error("Original sample volume must be within 0..127");
    }
    MIX_StereoGains const pan_gains = original_pan_gains(pan);
    auto const found = s.samples.find(sample);
    if (found == s.samples.end()) {
        throw std::runtime_error(not_loaded("Audio sample is not loaded: ", sample));
    }
    // Covers the search as well as the setup, so the voice's audio, gain, rate and pan are in
    // place before the audio thread mixes it.
    MixerLock const lock(s.mixer.get());
    std::size_t index = 0;
    // Takes the lowest idle slot: with voices 1 and 2 playing and 3 finished, index 2 is chosen
    // and id 3 returned. A playing voice is never cut off for a new one.
    while (index < s.voices.size() && MIX_TrackPlaying(s.voices[index].track.get())) {
        ++index;
    }
    if (index == s.voices.size()) {
        return 0;
    }
    Voice& v = s.voices[index];
    MIX_Track* const track = v.track.get();
    check_sdl(MIX_SetTrackAudio(track, found->second.get()), "Assign sample to voice");
    v.game_volume = volume.value_or(0);
    v.game_volume_mode = volume.has_value();
    v.gain = gain;
    check_sdl(MIX_SetTrackGain(track, s.voice_gain(v)), "Set initial voice gain");
    // The slot's previous sound may have left another ratio behind through set_voice or
    // set_original_voice.
    check_sdl(MIX_SetTrackFrequencyRatio(track, 1.0f), "Reset voice rate");
    v.stereo_gains = pan_gains;
    check_sdl(MIX_SetTrackStereo(track, &s.output_gains(v.stereo_gains)), "Set initial voice stereo gains");
    SDL_PropertiesID const options = SDL_CreateProperties();
    check_sdl(options != 0, "Create loop options");
    // The caller counts plays, the property counts repeats after the first: 1 becomes 0, 3 becomes
    // 2, and 0 becomes -1, which loops without end. Widening to a signed type first keeps 0 - 1
    // from wrapping to 4294967295.
    bool const set =
        SDL_SetNumberProperty(options, MIX_PROP_PLAY_LOOPS_NUMBER, static_cast<Sint64>(loops) - 1);
    bool const played = set && MIX_PlayTrack(track, options);
    // Destroyed before the check, so that a failed start does not leak the options.
    SDL_DestroyProperties(options);
    check_sdl(played, "Start sample voice");
    v.serial = ++s.last_serial;
    return static_cast<VoiceId>(index + 1);
}

// Each remembered value is stored after the mixer has accepted it. With an effects volume of 50, a
// gain of 0.8 reaches the track as 0.4 while 0.8 is what is remembered.
void Service::set_voice(VoiceId voice, float gain, float frequency_ratio, float left, float right)
{
    Impl& s = *impl_;
    Voice& v = s.voice(voice);
    MixerLock const lock(s.mixer.get());
    check_sdl(MIX_SetTrackGain(v.track.get(), gain * s.effects_gain), "Set voice gain");
    v.gain = gain;
    v.game_volume_mode = false;
    check_sdl(MIX_SetTrackFrequencyRatio(v.track.get(), frequency_ratio), "Set voice frequency ratio");
    MIX_StereoGains const gains{left, right};
    check_sdl(MIX_SetTrackStereo(v.track.get(), &s.output_gains(gains)), "Set voice stereo gains");
    v.stereo_gains = gains;
}

// Volume and pan are checked before the voice is touched. The mode stays on, so later settings
// changes go through the volume table for this voice.
void Service::set_original_voice(VoiceId voice, std::uint32_t volume, std::uint32_t pan,
                                 float frequency_ratio)
{
    Impl& s = *impl_;
    if (volume > original_max_volume) {
        throw std::runtime_error("Original sample volume must be within 0..127");
    }
    MIX_StereoGains const gains = original_pan_gains(pan);
    Voice& v = s.voice(voice);
    MixerLock const lock(s.mixer.get());
    v.game_volume = volume;
    v.game_volume_mode = true;
    v.stereo_gains = gains;
    check_sdl(MIX_SetTrackGain(v.track.get(), s.volume_gain(volume)), "Set original voice volume");
    check_sdl(MIX_SetTrackFrequencyRatio(v.track.get(), frequency_ratio), "Set voice frequency ratio");
    check_sdl(MIX_SetTrackStereo(v.track.get(), &s.output_gains(gains)), "Set original voice pan");
}

void Service::stop_voice(VoiceId voice)
{
    check_sdl(MIX_StopTrack(impl_->voice(voice).track.get(), 0), "Stop sample voice");
}

bool Service::voice_playing(VoiceId voice) const
{
    return MIX_TrackPlaying(impl_->voice(voice).track.get());
}

std::uint64_t Service::voice_serial(VoiceId voice) const
{
    return impl_->voice(voice).serial;
}

// A snapshot: on a live service the audio thread may end a voice right after it was counted.
std::size_t Service::playing_voice_count() const
{
    std::size_t count = 0;
    for (Voice const& v : impl_->voices) {
        count += MIX_TrackPlaying(v.track.get()) ? 1 : 0;
    }
    return count;
}

std::size_t Service::voice_count() const
{
    return impl_->voices.size();
}

void Service::load_music(std::uint32_t cd_track, std::filesystem::path const& file)
{
    if (cd_track < 2 || cd_track > 6) {
        throw std::runtime_error("Bundled CD audio track must be within 2..6");
    }
    // The false leaves decoding to playback instead of decoding the whole track here.
    AudioPtr audio(MIX_LoadAudio(impl_->mixer.get(), utf8_string(file).c_str(), false));
    check_sdl(audio != nullptr, "Open deferred music decoder");
    // SDL_mixer reports an unknown or endless length as a negative number. Both are refused,
    // because update_music needs a length to find the end.
    check_sdl(MIX_GetAudioDuration(audio.get()) > 0, "Read finite music duration");
    impl_->music_audio[cd_track] = std::move(audio);
}

// Goes from frames to whole milliseconds and then to nanoseconds, so the result is a multiple of
// 1'000'000.
std::uint64_t Service::music_duration_ns(std::uint32_t cd_track) const
{
    auto const found = impl_->music_audio.find(cd_track);
    if (found == impl_->music_audio.end()) {
        throw std::runtime_error(not_loaded("CD music is not loaded: ", cd_track));
    }
    MIX_Audio* const audio = found->second.get();
    Sint64 const ms = MIX_AudioFramesToMS(audio, MIX_GetAudioDuration(audio));
    check_sdl(ms >= 0, "Read music duration in milliseconds");
    return static_cast<std::uint64_t>(ms) * 1'000'000;
}

void Service::play_music(std::uint32_t cd_track, std::uint64_t now_ns, float gain)
{
    Impl& s = *impl_;
    if (!s.active || !valid_gain(gain)) {
        throw std::runtime_error("Music requires an active service and finite gain within 0..1");
    }
    auto const found = s.music_audio.find(cd_track);
    if (found == s.music_audio.end()) {
        throw std::runtime_error(not_loaded("CD music is not loaded: ", cd_track));
    }
    // Follows the checks, so a refused request leaves the current music playing. It also clears
    // the pending flag and the track number, which is why both are set again below.
    stop_music();
    check_sdl(MIX_SetTrackAudio(s.music_track.get(), found->second.get()), "Assign deferred music");
    check_sdl(MIX_SetTrackGain(s.music_track.get(), gain * s.music_gain), "Set music gain");
    check_sdl(MIX_PlayTrack(s.music_track.get(), 0), "Start finite music track");
    s.music_starts += 1;
    s.music_cd_track = cd_track;
    // The caller's clock; update_music must be given times from the same one.
    s.music_started_ns = now_ns;
    s.music_pending = true;
    s.music_request_gain = gain;
}

void Service::update_music(std::uint64_t now_ns, bool repeat)
{
    Impl& s = *impl_;
    // A time before the start would make the unsigned subtraction below wrap to a huge elapsed
    // time and end the track early.
    if (!s.music_pending || now_ns < s.music_started_ns || MIX_TrackPlaying(s.music_track.get())) {
        return;
    }
    std::uint64_t const elapsed_ms = (now_ns - s.music_started_ns) / 1'000'000;
    std::uint64_t const length_ms = music_duration_ns(s.music_cd_track) / 1'000'000;
    // A track of 180000 ms counts as over from 182001 ms on. Until then a silent track stays
    // pending and is looked at again on the next call.
    if (elapsed_ms <= length_ms + 2000) {
        return;
    }
    s.music_pending = false;
    if (repeat) {
        // Passes the gain as first requested, since play_music multiplies by the music volume
        // itself.
        play_music(s.music_cd_track, now_ns, s.music_request_gain);
    }
}

void Service::stop_music()
{
    check_sdl(MIX_StopTrack(impl_->music_track.get(), 0), "Stop music track");
    // Without this, update_music would take the stop for a natural end and could start the track
    // again.
    impl_->music_pending = false;
    impl_->music_cd_track = 0;
}

bool Service::music_playing() const
{
    return MIX_TrackPlaying(impl_->music_track.get());
}

std::uint32_t Service::music_track() const
{
    return impl_->music_cd_track;
}

std::uint64_t Service::music_start_count() const
{
    return impl_->music_starts;
}

// The count and the last sequence number change only at the end, so an event that throws is not
// recorded and its number can be used again.
void Service::play_event(Event const& event)
{
    Impl& s = *impl_;
    // The first event may carry any number, even 0; after that an equal number is refused like a
    // smaller one.
    if (s.event_count > 0 && event.sequence <= s.last_event_sequence) {
        throw std::runtime_error("Audio events must have strictly increasing sequence numbers");
    }
    switch (event.kind) {
    case event_sample:
        if (!s.active) {
            throw std::runtime_error("Cannot play an audio event after shutdown");
        }
        // Plays once at full gain. The returned id is dropped, so with a full pool the sound is
        // left out and the event still counts.
        start_sample(event.value, 1, 1.0f);
        break;
    // Samples, loaded music and settings stay, so a later start event makes the service usable
    // without loading again.
    case event_shutdown:
        stop_music();
        for (Voice const& v : s.voices) {
            check_sdl(MIX_StopTrack(v.track.get(), 0), "Stop shutdown voice");
        }
        s.active = false;
        break;
    case event_start:
        s.active = true;
        break;
    // Other kinds do nothing here but are still counted and still move the sequence on.
    default:
        break;
    }
    s.event_count += 1;
    s.last_event_sequence = event.sequence;
}

bool Service::is_active() const
{
    return impl_->active;
}

bool Service::is_offline() const
{
    return impl_->offline;
}

std::uint64_t Service::event_count() const
{
    return impl_->event_count;
}

// Each call carries on where the last one ended and moves voices and music forward by the frames
// asked for. Zero frames return an empty vector without calling the mixer.
std::vector<float> Service::mix_offline(std::size_t frames)
{
    if (!impl_->offline || frames > max_offline_frames) {
        throw std::runtime_error("Offline mixing requires an offline service and a bounded frame count");
    }
    std::vector<float> samples(frames * 2, 0.0f);
    if (frames > 0) {
        // Two channels of 4-byte floats make 8 bytes a frame: 44100 frames fill 88200 floats, or
        // 352800 bytes.
        int const produced = MIX_Generate(impl_->mixer.get(), samples.data(), static_cast<int>(frames * 8));
        check_sdl(produced >= 0, "Generate offline PCM");
    }
    return samples;
}

} // namespace varn::audio
