/*
 * Plays the race sounds that have no place in the world: beeps, cues, the finish loop, the horn
 * and thunder. Each channel gets ready sample ids or decodes its members from a sound bank first,
 * then starts voices on the service at the centre pan. A started voice is held with its serial, so
 * a later stop can tell its own start from a later one on the same voice. The single-voice
 * channels replace or refuse to double a sounding voice, while thunder keeps a table of serials
 * because claps overlap. The start lights stay silent until enabled, and the finish loop needs a
 * start before it can resume, fade or follow the pause state.
 */
#include "audio/race_cues.hpp"

#include "audio/service.hpp"
#include "simulation/car_roster.hpp"

#include <stdexcept>

namespace varn::audio {
namespace {

constexpr std::uint32_t cue_pan_centre = 64;

// Runs a channel's stop in a destructor, where a failure cannot be reported.
template <class Stop> void stop_quietly(Stop&& stop) noexcept
{
    // The destructors call this, and an exception leaving one would end the process, so whatever
    // the stop throws is dropped.
    try {
        stop();
    } catch (...) {
        // The voices are the service's to reclaim.
    }
}

} // namespace

std::array<std::uint32_t, 2> load_start_light_samples(Service& service, AssetStore const& store,
                                                      SoundBankKey const& key)
{
    BfpArchive const archive = open_sound_bank(store, key);
    decode_bank_member(service, archive, 69, cue_sample_base);
    decode_bank_member(service, archive, 70, cue_sample_base);
    // The order matters: play() takes index 0 for a light and index 1 for the release.
    return {69 + cue_sample_base, 70 + cue_sample_base};
}

StartLightAudio::StartLightAudio(Service& service, std::array<std::uint32_t, 2> samples)
    : service_{service}, samples_{samples}
{
}

StartLightAudio::StartLightAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : StartLightAudio(service, load_start_light_samples(service, store, key))
{
}

StartLightAudio::~StartLightAudio()
{
    stop_quietly([this] { stop(); });
}

void StartLightAudio::play(bool go)
{
    // Nothing sounds before enable() or after stop(), which disables the channel again.
    if (!enabled_) {
        return;
    }
    voice_.stop(service_);
    std::uint32_t const member = go ? 70 : 69;
    voice_ = OwnedVoice::started(service_,
                                 service_.start_original_sample(samples_[go ? 1 : 0], 1, 60, cue_pan_centre));
    // Id 0 means no voice was started, so the count and the last member go on describing the last
    // beep that did start.
    if (voice_.id != 0) {
        ++plays_;
        last_member_ = member;
    }
}

void StartLightAudio::stop_voice()
{
    voice_.stop(service_);
}

void StartLightAudio::stop()
{
    // Unlike stop_voice() alone, this also refuses later beeps until enable() is called.
    stop_voice();
    enabled_ = false;
}

FinishLoopSample load_finish_loop_sample(Service& service, AssetStore const& store, SoundBankKey const& key)
{
    BfpArchive const archive = open_sound_bank(store, key);
    decode_bank_member(service, archive, 83, cue_sample_base);
    return FinishLoopSample{83 + cue_sample_base, 127};
}

FinishLoopAudio::FinishLoopAudio(Service& service, FinishLoopSample const& sample)
    : service_{service}, sample_{sample.sample}, initial_volume_{sample.initial_volume}
{
    if (initial_volume_ > 127) {
        throw std::runtime_error("Finish-loop volume is outside the original 0..127 range");
    }
}

FinishLoopAudio::FinishLoopAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : FinishLoopAudio(service, load_finish_loop_sample(service, store, key))
{
}

FinishLoopAudio::~FinishLoopAudio()
{
    stop_quietly([this] { stop_voice(); });
}

// A call while the loop is active neither restores the volume nor cancels a fade; it only restarts
// a voice that is no longer playing.
void FinishLoopAudio::start()
{
    if (!active_) {
        active_ = true;
        // fade_out() sets the flag even on an idle loop, so a leftover request must be cleared or
        // the new loop would fade at once.
        fading_ = false;
        volume_ = initial_volume_;
    }
    resume();
}

void FinishLoopAudio::resume()
{
    if (!audible_ || !active_ || voice_.playing(service_)) {
        return;
    }
    // Starts at the current volume, so a loop paused in mid-fade comes back at the level it had
    // reached. After a failed start the loop stays active and a later resume() tries again.
    voice_ =
        OwnedVoice::started(service_, service_.start_original_sample(sample_, 0, volume_, cue_pan_centre));
    if (voice_.id != 0) {
        ++plays_;
    }
}

void FinishLoopAudio::update()
{
    // The fade stands still while the loop is inaudible.
    if (!audible_ || !active_ || !fading_) {
        return;
    }
    std::uint32_t const old = volume_;
    // The test keeps the unsigned volume from wrapping below 0. From 127 the fade reaches 3 after
    // 31 steps, and the next step resets the channel.
    volume_ = old > 4 ? old - 4 : 0;
    if (old < 5) {
        reset();
        return;
    }
    voice_.set(service_, volume_, cue_pan_centre, 1.0f);
}

void FinishLoopAudio::set_audible(bool audible)
{
    audible_ = audible;
    if (audible_) {
        resume();
    } else {
        stop_voice();
    }
}

void FinishLoopAudio::stop_voice()
{
    voice_.stop(service_);
}

void FinishLoopAudio::reset()
{
    stop_voice();
    active_ = false;
    fading_ = false;
    volume_ = 0;
}

bool FinishLoopAudio::playing() const
{
    return voice_.playing(service_);
}

PitLaneCue::PitLaneCue(Service& service, std::uint32_t sample) : service_{service}, sample_{sample} {}

PitLaneCue::PitLaneCue(Service& service, AssetStore const& store, SoundBankKey const& key)
    : PitLaneCue(service, 75 + cue_sample_base)
{
    // The delegated constructor has finished by now, so if the bank fails the destructor still
    // runs, with no voice started yet.
    decode_bank_member(service, open_sound_bank(store, key), 75, cue_sample_base);
}

PitLaneCue::~PitLaneCue()
{
    stop_quietly([this] { stop(); });
}

void PitLaneCue::play()
{
    voice_.stop(service_);
    voice_ = OwnedVoice::started(service_, service_.start_original_sample(sample_, 1, 60, cue_pan_centre));
    if (voice_.id != 0) {
        ++plays_;
    }
}

void PitLaneCue::stop()
{
    voice_.stop(service_);
}

HornAudio::HornAudio(Service& service, SoundBankKey const& key, std::uint32_t sample)
    : service_{service}, key_{key}, sample_{sample}
{
    validate_key(key_);
}

HornAudio::HornAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : HornAudio(service, key, 71 + cue_sample_base)
{
    decode_bank_member(service, open_sound_bank(store, key), 71, cue_sample_base);
}

HornAudio::~HornAudio()
{
    stop_quietly([this] { stop(); });
}

void HornAudio::set_held(bool pressed)
{
    if (!pressed) {
        voice_.stop(service_);
        held_ = false;
        return;
    }
    // Only the change from released to held starts the horn; repeated calls with the key down do
    // nothing.
    if (held_) {
        return;
    }
    // Set before the car test and the start, so a car without a horn or a failed start is not
    // tried again until the key is released.
    held_ = true;
    if (key_.car == simulation::first_bonus_car) {
        return;
    }
    RaceCameraView const camera = key_.camera;
    // The view at the moment of the press sets the volume: 39 from follow, 29 from Camera0 or the
    // far chase, 59 from the cockpit, near and rear views.
    std::uint32_t const volume =
        ListeningValues<std::uint32_t>{.follow = 39, .distant = 29, .close = 59}.of(camera);
    voice_ =
        OwnedVoice::started(service_, service_.start_original_sample(sample_, 0, volume, cue_pan_centre));
    if (voice_.id != 0) {
        ++plays_;
    }
}

void HornAudio::set_camera(RaceCameraView camera)
{
    // The copy is checked before it is stored, so a refused camera leaves the old key in place.
    SoundBankKey next = key_;
    next.camera = camera;
    validate_key(next);
    key_ = next;
}

void HornAudio::stop()
{
    voice_.stop(service_);
    held_ = false;
}

bool HornAudio::playing() const
{
    return voice_.playing(service_);
}

ThunderAudio::ThunderAudio(Service& service, std::array<std::uint32_t, 2> samples)
    : service_{service}, samples_{samples}
{
}

ThunderAudio::ThunderAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : ThunderAudio(service, {76 + thunder_sample_base, 77 + thunder_sample_base})
{
    BfpArchive const archive = open_sound_bank(store, key);
    decode_bank_member(service, archive, 76, thunder_sample_base);
    decode_bank_member(service, archive, 77, thunder_sample_base);
}

ThunderAudio::~ThunderAudio()
{
    stop_quietly([this] { stop(); });
}

void ThunderAudio::on_lightning(std::uint32_t strength, SourceRandom& random)
{
    if (strength > 0x10000) {
        throw std::runtime_error("Thunder strength requires the original Q16 range");
    }
    if (strength < 3932) {
        return;
    }
    // The lowest bit picks the clap, 0 for member 76 and 1 for 77. The draw is spent even if no
    // voice can be started.
    std::uint32_t const b = random.next() & 1u;
    VoiceId const voice = service_.start_original_sample(samples_[b], 1, 127, cue_pan_centre);
    if (voice == 0) {
        return;
    }
    // Voice ids count from 1, so voice 5 keeps its serial at index 4. A new clap on the same voice
    // replaces the old serial.
    serials_.at(voice - 1) = service_.voice_serial(voice);
    last_member_ = 76 + b;
    ++plays_;
}

void ThunderAudio::stop()
{
    for (std::size_t i = 0; i < serials_.size(); ++i) {
        // A serial of 0 marks a voice with no clap. The others are rebuilt from index and serial,
        // so a voice since started for another sound is left alone.
        if (serials_[i] != 0) {
            OwnedVoice{static_cast<VoiceId>(i + 1), serials_[i]}.stop(service_);
        }
        serials_[i] = 0;
    }
}

} // namespace varn::audio
