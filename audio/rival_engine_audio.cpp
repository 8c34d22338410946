/*
 * Picks the two loudest rival cars on each step and keeps a looping engine voice for each. A
 * source is first spatialized against the listener and scaled by the camera's gain, then ranked;
 * voices of actors that drop out are stopped, and those that stay are started if needed and
 * retuned to their rpm. Voices are indexed by actor, so a car that stays among the loudest keeps
 * its loop running from step to step.
 */
#include "audio/rival_engine_audio.hpp"

#include "audio/service.hpp"
#include "audio/sound_bank.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>

namespace varn::audio {
namespace {

// A ranked candidate. The pointer leads into the caller's span, so it must not outlive the update.
struct Kept {
    RivalEngineSource const* source = nullptr;
    std::uint32_t volume = 0;
    std::uint32_t pan = 64;
};

} // namespace

std::array<EngineLayer, 8> load_rival_engine_layers(Service& service, AssetStore const& store,
                                                    std::uint32_t weather)
{
    BfpArchive const archive = open_sound_bank(store, SoundBankKey{0, weather, RaceCameraView::follow});
    std::array<EngineLayer, simulation::ordinary_cars> layers;
    for (std::uint32_t car = 0; car < simulation::ordinary_cars; ++car) {
        std::uint32_t const member =
            engine_layer_members(SoundBankKey{car, weather, RaceCameraView::follow})[2];
        layers[car] = car_layer_curves();
        layers[car].sample = member + engine_sample_base;
        // The decoded sample's own frequency is kept as the divisor for the playback ratio in
        // update().
        layers[car].frequency = decode_bank_member(service, archive, member, engine_sample_base);
    }
    return layers;
}

RivalEngineAudio::RivalEngineAudio(Service& service, std::array<EngineLayer, 8> layers)
    : service_{service}, layers_{std::move(layers)}
{
}

RivalEngineAudio::RivalEngineAudio(Service& service, AssetStore const& store, std::uint32_t weather)
    : RivalEngineAudio(service, load_rival_engine_layers(service, store, weather))
{
}

RivalEngineAudio::~RivalEngineAudio()
{
    try {
        stop();
    } catch (...) {
        // A destructor cannot report; the voices are the service's to reclaim.
    }
}

void RivalEngineAudio::update(std::span<RivalEngineSource const> sources, Listener const& listener,
                              RaceCameraView camera)
{
    validate_camera(camera);
    // Gains in 16.16: about 0.4 from follow, 0.35 from the distant views and 0.3 from the close
    // ones.
    std::int64_t const gain =
        ListeningValues<std::int64_t>{.follow = 0x6666, .distant = 0x5999, .close = 0x4CCC}.of(camera);

    std::array<Kept, 2> kept{};
    std::size_t count = 0;
    for (RivalEngineSource const& source : sources) {
        SpatialSound const s = spatialize(source.x, source.y, source.z, listener);
        // Scales by about 0.8, drops the fraction, then applies the view's gain. A spatial volume
        // of 100 << 16 gives 79, then 31 from the follow view. Both shifts round down, so a faint
        // car can end at 0 and is skipped.
        auto const volume =
            static_cast<std::uint32_t>((((std::int64_t{s.volume} * 52428) >> 32) * gain) >> 16);
        if (!s.audible || volume == 0) {
            continue;
        }
        Kept const entry{&source, volume, s.pan};
        // The loudest stays first, and a tie keeps the earlier source ahead. Volumes 20, 30, 25
        // give 20, then 30 and 20, then 30 and 25.
        if (count > 0 && volume > kept[0].volume) {
            kept[1] = kept[0];
            kept[0] = entry;
            count = 2;
        } else if (count == 0) {
            kept[0] = entry;
            count = 1;
        } else if (count == 1 || volume > kept[1].volume) {
            kept[1] = entry;
            count = 2;
        }
    }

    // Dropped actors are silenced before any new voice is started, so their voices are given up
    // first.
    for (std::uint32_t actor = 0; actor < voices_.size(); ++actor) {
        bool const keeps = std::any_of(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count),
                                       [&](Kept const& k) { return k.source->actor == actor; });
        if (!keeps) {
            voices_[actor].stop(service_);
        }
    }
    voice_count_ = 0;
    peak_volume_ = 0;

    for (std::size_t i = 0; i < count; ++i) {
        RivalEngineSource const& source = *kept[i].source;
        EngineLayer const& layer = layers_.at(simulation::is_bonus_car(source.car) ? 4 : source.car);
        OwnedVoice& voice = voices_.at(source.actor);
        // A loop already sounding is only retuned below; starting it again on every step would
        // break up the sound.
        if (!voice.playing(service_)) {
            voice = OwnedVoice::started(
                service_, service_.start_original_sample(layer.sample, 0, kept[i].volume, kept[i].pan));
            // Without a voice the step ends here, and the totals cover only the cars set before
            // this one.
            if (voice.id == 0) {
                return;
            }
        }
        std::int32_t const rpm = std::clamp(source.rpm, 2000, 8500);
        std::uint32_t hz = 11025;
        if (rpm >= layer.minimum && rpm <= layer.maximum) {
            auto const n = static_cast<std::int64_t>(layer.frequencies.size());
            // Spreads the layer's rpm range over the table, rounding down, so the maximum lands on
            // the last point. With a range of 2000..8000 and 7 points, 5000 rpm would give 3000 *
            // 6 / 6000 = 3. An rpm outside the range keeps 11025 Hz.
            auto const point = static_cast<std::size_t>((std::int64_t{rpm} - layer.minimum) * (n - 1) /
                                                        (layer.maximum - layer.minimum));
            hz = layer.frequencies.at(point);
        }
        // The ratio is relative to the sample's own rate: 11025 Hz on a 22050 Hz sample plays at
        // 0.5.
        service_.set_original_voice(voice.id, kept[i].volume, kept[i].pan,
                                    static_cast<float>(hz) / static_cast<float>(layer.frequency));
        ++voice_count_;
        peak_volume_ = std::max(peak_volume_, kept[i].volume);
    }
}

void RivalEngineAudio::stop()
{
    for (OwnedVoice& voice : voices_) {
        voice.stop(service_);
    }
    voice_count_ = 0;
    peak_volume_ = 0;
}

} // namespace varn::audio
