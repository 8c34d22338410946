/*
 * Turns a car's engine speed, gear, throttle and road speed into the pitch and volume of looping
 * voices. Car controls become an EngineAudioInput, which the session state may replace with grid
 * or idle values; update then looks up curve points in the current bank and sets the voices from
 * them. The bank of the other camera class waits in other_ until a camera change swaps it in.
 * Until start has run, update does nothing. Shift countdown, dip phase, smoothed throttle and
 * boost carry over between steps, so the order of work inside update matters.
 */
#include "audio/engine_audio.hpp"

#include "audio/service.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace varn::audio {
namespace {

// Pitch given to the WHINE voice while it is silenced; it equals the base rate of the pitch
// curves.
constexpr std::uint32_t idle_hz = 11025;
constexpr std::uint32_t engine_pan_centre = 64;

// Crossfade ramp of the low and high layers: the high layer reads it forwards, the low layer
// backwards.
constexpr std::array<std::uint8_t, 27> fade{0,  14, 22, 28, 34, 38, 42, 44, 48, 51, 54, 57, 60, 63,
                                            64, 67, 69, 72, 74, 76, 77, 80, 81, 83, 85, 87, 89};

// Indexed by phase_, one entry per step after an upshift. An entry is used twice: as a percentage
// taken off the WHINE curve point and as an amount taken off its volume.
constexpr std::array<std::int32_t, 24> shift_dips{30, 20, 10, 20, 50, 90, 100, 50, 10, 30, 60, 30,
                                                  10, 40, 70, 20, 5,  20, 50,  30, 20, 10, 5,  0};

// The WHINE volumes as (value, count) runs over its 194 speed points.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 53> whine_runs{{
    {77, 1}, {76, 5}, {75, 4}, {74, 6}, {73, 4}, {72, 6}, {71, 3}, {70, 6}, {69, 4}, {68, 2}, {67, 8},
    {66, 2}, {65, 4}, {64, 5}, {63, 4}, {62, 4}, {61, 2}, {60, 8}, {59, 2}, {58, 3}, {57, 4}, {56, 2},
    {55, 4}, {54, 4}, {53, 2}, {52, 4}, {51, 4}, {50, 5}, {48, 4}, {47, 2}, {46, 4}, {45, 4}, {44, 2},
    {43, 4}, {42, 4}, {41, 2}, {40, 3}, {38, 4}, {37, 2}, {36, 4}, {34, 4}, {33, 2}, {31, 4}, {30, 4},
    {28, 1}, {26, 4}, {24, 4}, {22, 2}, {20, 4}, {17, 4}, {14, 2}, {10, 4}, {0, 4},
}};

// floor(11025 * 2^(offset + span * i / (points - 1))) at every point.
std::vector<std::uint16_t> pitch_curve(std::size_t points, double offset, double span)
{
    std::vector<std::uint16_t> curve(points);
    for (std::size_t i = 0; i < points; ++i) {
        // Needs at least two points, or the division is by zero. The highest exponent used here,
        // 1.5, gives about 31183 Hz, which still fits 16 bits.
        double const exponent = offset + span * static_cast<double>(i) / static_cast<double>(points - 1);
        curve[i] = static_cast<std::uint16_t>(std::floor(11025.0 * std::pow(2.0, exponent)));
    }
    return curve;
}

EngineLayer low_layer_curves()
{
    // 77 points over 3800 rpm put one point every 50 rpm, the same spacing as in the other two rpm
    // layers.
    EngineLayer layer{0, 0, 2000, 5800, pitch_curve(77, 0.55, 0.92), std::vector<std::uint8_t>(77, 89)};
    // Fades out from 4550 to 5800 rpm while the high layer fades in. At 4550 rpm this layer is at
    // point 51 with volume 87 and the high layer at point 1 with 14; at 5800 rpm they stand at 0
    // and 89.
    for (std::size_t i = 51; i < 77; ++i) {
        layer.volumes[i] = fade[76 - i];
    }
    return layer;
}

EngineLayer high_layer_curves()
{
    EngineLayer layer{0, 0, 4500, 8500, pitch_curve(81, 0.41, 0.88), std::vector<std::uint8_t>(81, 89)};
    std::copy(fade.begin(), fade.end(), layer.volumes.begin());
    return layer;
}

EngineLayer whine_curves()
{
    // With 194 points over 0..193, the curve point equals the road speed.
    EngineLayer layer{0, 0, 0, 193, pitch_curve(194, 0.0, 1.2), {}};
    for (auto const& [value, count] : whine_runs) {
        layer.volumes.insert(layer.volumes.end(), count, value);
    }
    return layer;
}

// Keeps the later arithmetic defined: a zero native rate would break ratio, an empty range would
// divide by zero in curve_point, and unequal curve lengths would let one index overrun the other
// curve.
bool valid_layer(EngineLayer const& layer)
{
    std::size_t const n = layer.frequencies.size();
    return layer.frequency != 0 && layer.minimum < layer.maximum && n >= 2 && n <= 1025 &&
           layer.volumes.size() == n &&
           std::find(layer.frequencies.begin(), layer.frequencies.end(), 0) == layer.frequencies.end();
}

void validate_bank(EngineBank const& bank, bool whine)
{
    bool valid = std::all_of(bank.layers.begin(), bank.layers.end(), valid_layer);
    // A car without the WHINE has an empty layer here, which valid_layer would reject.
    if (whine) {
        valid = valid && valid_layer(bank.whine);
    }
    if (!valid) {
        throw std::runtime_error("Invalid engine layer metadata");
    }
}

// The curve point of a value within the layer's range.
std::size_t curve_point(EngineLayer const& layer, std::int64_t value)
{
    auto const n = static_cast<std::int64_t>(layer.frequencies.size());
    // Multiplies before dividing, in 64 bits, and rounds down: 3000 rpm in the low layer gives 76
    // * 1000 / 3800 = 20. The value must already lie within the range, or the index falls outside
    // the curve.
    return static_cast<std::size_t>((n - 1) * (value - layer.minimum) / (layer.maximum - layer.minimum));
}

float ratio(std::uint32_t hz, std::uint32_t native)
{
    return static_cast<float>(hz) / static_cast<float>(native);
}

std::uint32_t less_twenty(std::uint32_t volume)
{
    // Stops at 0, since the unsigned subtraction would otherwise wrap to a huge volume.
    return volume > 20 ? volume - 20 : 0;
}

} // namespace

// Leaves sample and native rate at 0; the caller must fill both before the layer can pass
// validation.
EngineLayer car_layer_curves()
{
    return EngineLayer{0, 0, 2000, 8500, pitch_curve(131, 0.0, 1.5), std::vector<std::uint8_t>(131, 94)};
}

EngineBank EngineBank::load(Service& service, AssetStore const& store, SoundBankKey const& key)
{
    std::array<std::uint32_t, 3> const members = engine_layer_members(key);
    BfpArchive const archive = open_sound_bank(store, key);
    EngineBank bank;
    // The order must match the members from engine_layer_members, and update treats index 2 as the
    // layer that follows the throttle.
    bank.layers = {low_layer_curves(), high_layer_curves(), car_layer_curves()};
    for (std::size_t i = 0; i < 3; ++i) {
        bank.layers[i].sample = members[i] + engine_sample_base;
        bank.layers[i].frequency = decode_bank_member(service, archive, members[i], engine_sample_base);
    }
    if (simulation::is_ordinary_car(key.car)) {
        std::uint32_t const member = is_chase_view(key.camera) ? 15 : 3;
        bank.whine = whine_curves();
        bank.shift_table = shift_dips;
        bank.whine.sample = member + engine_sample_base;
        bank.whine.frequency = decode_bank_member(service, archive, member, engine_sample_base);
    }
    return bank;
}

void EngineBank::swap(EngineBank& other) noexcept
{
    std::swap(layers, other.layers);
    std::swap(whine, other.whine);
    std::swap(shift_table, other.shift_table);
}

EngineAudioInput engine_audio_input(std::int32_t engine_speed, std::int32_t engine_scale,
                                    std::int32_t throttle, std::int32_t gear)
{
    // A 16.16 product: 0x10000 stands for the full 6500 rpm above idle, so 0x8000 gives 2000 +
    // 3250 = 5250 rpm.
    auto const t = static_cast<std::int32_t>((std::int64_t{engine_speed} * engine_scale) >> 16);
    auto const scaled = static_cast<std::int32_t>(std::int64_t{t} * 6500);
    EngineAudioInput input;
    input.rpm = std::clamp<std::int32_t>(2000 + (scaled >> 16), 2000, 8500);
    std::int64_t const percent = std::int64_t{throttle} * 100;
    // The throttle becomes all or nothing: a value of 1 or more gives 100, zero or less gives 0.
    input.throttle_percent = percent > 49 ? 100 : 0;
    input.gear = gear;
    return input;
}

EngineAudioInput engine_audio_input_for_state(EngineAudioInput const& controls, std::uint32_t speed,
                                              race::SessionState state)
{
    EngineAudioInput input = controls;
    switch (state) {
    case race::SessionState::rolling_wait:
    case race::SessionState::clock_running:
    case race::SessionState::qualifying_finished:
    case race::SessionState::race_finished:
        input.speed = speed;
        return input;
    case race::SessionState::grid_wait: // after_qualifying_view too
        // Takes four fifths of the revolutions but not less than idle, and derives a speed from
        // them: 6000 rpm becomes 4800 with speed 148. The throttle stays that of the controls.
        input.rpm = std::max(controls.rpm / 5 * 4, 2000);
        input.gear = 1;
        input.speed = std::min<std::uint32_t>(static_cast<std::uint32_t>(input.rpm / 100 + 100), 260);
        return input;
    default:
        // Idle revolutions in gear 0, which also silences the WHINE in update.
        return EngineAudioInput{2000, 0, 0, 0};
    }
}

EngineAudio::EngineAudio(Service& service, SoundBankKey const& key, EngineBank bank,
                         std::optional<EngineBank> other)
    : service_{service}, key_{key}, bank_{std::move(bank)}, other_{std::move(other)}
{
    validate_key(key_);
    validate_bank(bank_, has_whine());
    if (other_) {
        validate_bank(*other_, has_whine());
    }
}

namespace {

// The other camera class first, then the key's own, as the loading constructor wants them.
std::pair<EngineBank, EngineBank> load_banks(Service& service, AssetStore const& store,
                                             SoundBankKey const& key)
{
    validate_key(key);
    SoundBankKey other = key;
    other.camera = is_chase_view(key.camera) ? RaceCameraView::cockpit : RaceCameraView::follow;
    // Loaded in its own statement to fix the order; the returned pair holds the key's own bank
    // first.
    EngineBank other_bank = EngineBank::load(service, store, other);
    return {EngineBank::load(service, store, key), std::move(other_bank)};
}

} // namespace

EngineAudio::EngineAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : EngineAudio(service, key, load_banks(service, store, key))
{
}

EngineAudio::EngineAudio(Service& service, SoundBankKey const& key, std::pair<EngineBank, EngineBank> banks)
    : EngineAudio(service, key, std::move(banks.first), std::move(banks.second))
{
}

EngineAudio::~EngineAudio()
{
    try {
        stop();
    } catch (...) {
        // A destructor cannot report; the voices are the service's to reclaim.
    }
}

// Voices begin silent and get their real volume and pitch from the next update. Gear, phase,
// countdown, boost and smoothed throttle are not reset, so they survive a stop and restart.
void EngineAudio::start()
{
    if (active_) {
        return;
    }
    try {
        for (std::size_t i = 0; i < 3; ++i) {
            voices_[i] = OwnedVoice::started(
                service_, service_.start_original_sample(bank_.layers[i].sample, 0, 0, engine_pan_centre));
        }
        if (has_whine()) {
            whine_voice_ = OwnedVoice::started(
                service_, service_.start_original_sample(bank_.whine.sample, 0, 0, engine_pan_centre));
        }
    } catch (...) {
        // active_ is still false here, but some voices may already run, so they are stopped before
        // the error passes on.
        stop();
        throw;
    }
    active_ = true;
    outputs_.fill(VoiceOutput{});
    whine_output_ = VoiceOutput{};
}

void EngineAudio::stop()
{
    for (OwnedVoice& voice : voices_) {
        voice.stop(service_);
    }
    whine_voice_.stop(service_);
    active_ = false;
    outputs_.fill(VoiceOutput{});
    whine_output_ = VoiceOutput{};
}

void EngineAudio::update(EngineAudioInput const& input, SourceRandom& random)
{
    if (!active_) {
        return;
    }
    if (input.throttle_percent > 100) {
        throw std::runtime_error("Engine throttle percent must be within0..100");
    }
    if (input.speed > 260) {
        throw std::runtime_error("Engine audio requires original clamped speed0..260");
    }
    bool const whine_playing = whine_voice_.playing(service_);
    std::int32_t const g = input.gear < 0 || input.gear > 6 ? 1 : input.gear;
    // Counts down before the layers are set, while a shift is detected only after them. A shift
    // therefore lowers the car layer on the following step alone, but the WHINE on the shift step
    // and the one after.
    if (countdown_ > 0) {
        --countdown_;
    }
    auto const difference =
        static_cast<std::int32_t>(input.throttle_percent) - static_cast<std::int32_t>(smoothed_throttle_);
    // Rises by at most 20 and falls by at most 10 per step, so full throttle is reached from 0 in
    // 5 steps and released in 10. The signed arithmetic lets the difference go negative.
    smoothed_throttle_ = static_cast<std::uint32_t>(static_cast<std::int32_t>(smoothed_throttle_) +
                                                    std::clamp(difference, -10, 20));

    bool const far_chase = key_.camera == RaceCameraView::far_chase;
    bool const follow = key_.camera == RaceCameraView::follow;
    // 16.16 gains: 0x5999 is about 0.35, 0x4CCC 0.3, 0x4000 0.25 and 0x3333 0.2. A curve volume of
    // 89 at 0x5999 comes out as 31.
    std::int64_t const layer_gain = far_chase ? 0x4CCC : 0x5999;
    std::int64_t const car_gain = far_chase ? 0x3333 : follow ? 0x4000 : 0x5999;
    std::int64_t const whine_gain = follow ? 0x4000 : far_chase ? 0x3333 : 0x5999;

    for (std::size_t i = 0; i < 3; ++i) {
        EngineLayer const& layer = bank_.layers[i];
        VoiceOutput output;
        // Outside its range a layer keeps the default output; its voice is still set rather than
        // stopped, so it can come back without a restart.
        if (input.rpm >= layer.minimum && input.rpm <= layer.maximum) {
            std::size_t const point = curve_point(layer, input.rpm);
            output.hz = layer.frequencies.at(point);
            std::int64_t const curve = layer.volumes.at(point);
            if (i < 2) {
                output.volume = static_cast<std::uint32_t>((curve * layer_gain) >> 16);
            } else {
                output.volume =
                    static_cast<std::uint32_t>((curve * smoothed_throttle_ / 100 * car_gain) >> 16);
                if (countdown_ != 0) {
                    output.volume = less_twenty(output.volume);
                }
            }
        }
        outputs_[i] = output;
        voices_[i].set(service_, std::min<std::uint32_t>(output.volume, 127), engine_pan_centre,
                       ratio(output.hz, layer.frequency));
    }
    if (!has_whine()) {
        return;
    }

    EngineLayer const& whine = bank_.whine;
    std::size_t const n = whine.frequencies.size();
    if (n <= 1 || whine.volumes.size() != n || whine.minimum >= whine.maximum) {
        throw std::runtime_error("WHINE requires its initialized original curve");
    }
    // last_gear_ begins at -1, so the first step counts as an upshift and draws a random number.
    // Cars without the WHINE never get here and keep a countdown of 0.
    if (g != last_gear_) {
        countdown_ = 2;
        if (g > last_gear_) {
            // Phase 25 skips the dip, as the next lines cap it at 24; phase 0 plays it. The phase
            // advances before the table is read, so a dip opens with entry 1, a value of 20.
            // Downshifts leave the phase alone.
            phase_ = random.next() < 0x5FFF ? 25 : 0;
        }
    }
    std::int32_t dip = 0;
    bool const dipping_gear = g >= 1 && g <= 4;
    if (dipping_gear) {
        phase_ = std::min(phase_ + 1, 24); // any phase past the table reads as no dip
        if (phase_ < 0) {
            throw std::runtime_error("WHINE phase refers outside its original shift table");
        }
        dip = phase_ > 23 ? 0 : bank_.shift_table[static_cast<std::size_t>(phase_)];
    }
    last_gear_ = g;

    // Mutes the voice but keeps it running, so the WHINE can return on a later step.
    auto silence = [&] {
        if (whine_playing) {
            whine_output_ = VoiceOutput{};
            whine_voice_.set(service_, 0, engine_pan_centre, ratio(idle_hz, whine.frequency));
        }
    };
    // Must come before curve_point, which needs a speed within the curve. Returning here leaves
    // boost_ unchanged.
    if (g == 0 || static_cast<std::int64_t>(input.speed) >= whine.maximum) {
        silence();
        return;
    }
    // Builds up over 10 steps of full throttle and drops to 0 at once on any other value.
    boost_ = input.throttle_percent == 100 ? std::min<std::uint32_t>(boost_ + 10, 100) : 0;
    auto const p = static_cast<std::int64_t>(curve_point(whine, input.speed));
    std::int64_t j = p;
    if (dipping_gear) {
        // The dip lowers the point in proportion to speed: at point 100 a dip of 50 gives point
        // 50, whose volume 66 then loses 50 and leaves 16.
        j = p - dip * p / 100;
        if (j < 0) {
            silence();
            return;
        }
    }
    if (!whine_playing) {
        return;
    }
    if (j >= static_cast<std::int64_t>(n)) {
        throw std::runtime_error("WHINE modulation refers outside its initialized curve");
    }
    std::int64_t v = std::int64_t{whine.volumes[static_cast<std::size_t>(j)]} - dip;
    // A dip deeper than the curve volume leaves a faint 10 instead of silence: a dip of 100 leads
    // to point 0, and 77 - 100 is negative.
    if (v < 0) {
        v = 10;
    }
    auto volume = static_cast<std::uint32_t>((boost_ * v / 100 * whine_gain) >> 16);
    if (countdown_ != 0) {
        volume = less_twenty(volume);
    }
    whine_output_ = VoiceOutput{whine.frequencies[static_cast<std::size_t>(j)], volume};
    whine_voice_.set(service_, std::min<std::uint32_t>(volume, 127), engine_pan_centre,
                     ratio(whine_output_.hz, whine.frequency));
}

bool EngineAudio::set_camera(RaceCameraView camera)
{
    SoundBankKey next = key_;
    next.camera = camera;
    // Checked before anything changes, so a rejected camera leaves key, bank and voices as they
    // were.
    validate_key(next);
    bool const changed = is_chase_view(camera) != is_chase_view(key_.camera);
    if (changed) {
        if (!other_) {
            throw std::logic_error("Camera audio bank was not loaded");
        }
        bool const was_active = active_;
        // The running voices play samples of the outgoing bank, so they end before the swap; start
        // then takes its sample numbers from the new one. The outgoing bank stays in other_ for
        // the way back.
        stop();
        bank_.swap(*other_);
        if (was_active) {
            start();
        }
    }
    // Also stored when the class stays the same, because update picks its gains from the exact
    // camera.
    key_ = next;
    return changed;
}

bool EngineAudio::whine_active() const
{
    return active_ && whine_voice_.playing(service_);
}

bool EngineAudio::playing() const
{
    return active_ && (whine_voice_.playing(service_) ||
                       std::any_of(voices_.begin(), voices_.end(),
                                   [&](OwnedVoice const& v) { return v.playing(service_); }));
}

} // namespace varn::audio
