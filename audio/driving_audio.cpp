/*
 * Loads the driving sounds of a bank and runs their looping voices. The wind follows speed, shift
 * counter and camera, while a released voice can move into a single tail slot and fade out there.
 * start() has to come before update() for the wind to be heard, and set_camera() changes the view
 * that later updates use. stop() ends the voices and clears the running state but keeps key and
 * bank, so start() can follow again.
 */
#include "audio/driving_audio.hpp"

#include "audio/service.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::audio {
namespace {

constexpr std::uint32_t centre = 64;

// One volume for each of the 91 wind frequencies that load() computes; both tables are read with
// the same index.
constexpr std::array<std::uint8_t, 91> wind_volume_curve{
    0,  10, 14, 17, 20, 22, 24, 26, 28, 31, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 47, 48,
    50, 50, 51, 52, 54, 55, 56, 57, 58, 59, 60, 60, 61, 63, 64, 64, 65, 66, 67, 67, 68, 69, 70,
    71, 72, 72, 73, 74, 74, 75, 76, 77, 78, 78, 79, 80, 80, 81, 81, 82, 83, 84, 84, 85, 86, 86,
    87, 87, 88, 89, 90, 90, 91, 91, 92, 92, 93, 93, 94, 95, 95, 96, 96, 97, 97, 98, 98, 0,
};

// In these weathers the wind sample is neither loaded nor started, and the constructor skips its
// checks.
bool wet_weather(std::uint32_t weather)
{
    return weather == 3 || weather == 5;
}

} // namespace

std::uint32_t driving_camera_gain(DrivingSound sound, DrivingCameraSelector selector) noexcept
{
    // Columns: exterior, camera 2, close (cameras 0 and 3 and a forced view).
    static constexpr std::array<std::array<std::uint32_t, 3>, 8> gains{{
        {0x8000, 29491, 26214},
        {0, 19660, 0x4000},
        {0, 52428, 49152},
        {0, 45875, 42598},
        {58982, 39321, 0x8000},
        {62259, 0, 0},
        {62259, 0, 0},
        {0, 42598, 36044},
    }};
    std::size_t column = 0;
    // Exterior wins over any interior value. A selector with neither set gives gain 0, which is
    // silence.
    if (selector.exterior != 0) {
        column = 0;
    } else if (selector.interior == 1) {
        column = 1;
    } else if (selector.interior == 2) {
        column = 2;
    } else {
        return 0;
    }
    return gains[static_cast<std::size_t>(sound)][column];
}

DrivingBank DrivingBank::load(Service& service, AssetStore const& store, SoundBankKey const& key)
{
    BfpArchive const archive = open_sound_bank(store, key);
    DrivingBank bank;
    bank.wind_frequencies.resize(91);
    for (std::size_t i = 0; i < 91; ++i) {
        // The exponent runs from 0.8 to 1.8, one octave, so the table rises from 19195 to 38391 Hz
        // and fits 16 bits.
        double const exponent = 0.8 + static_cast<double>(i) / 90.0;
        bank.wind_frequencies[i] = static_cast<std::uint16_t>(std::floor(11025.0 * std::pow(2.0, exponent)));
    }
    bank.wind_volumes.assign(wind_volume_curve.begin(), wind_volume_curve.end());
    if (!wet_weather(key.weather)) {
        bank.wind_sample = 24 + driving_sample_base;
        // The sample's own rate is kept because update_wind() divides by it to get the playback
        // ratio.
        bank.wind_frequency = decode_bank_member(service, archive, 24, driving_sample_base);
    }
    for (std::size_t i = 0; i < rumble_members.size(); ++i) {
        decode_bank_member(service, archive, rumble_members[i], driving_sample_base);
        // The stored id must use the same base as the decode call, or the voice would ask for a
        // sample that was not loaded there.
        bank.rumble[i] = rumble_members[i] + driving_sample_base;
    }
    for (std::size_t i = 0; i < skid_members.size(); ++i) {
        decode_bank_member(service, archive, skid_members[i], driving_sample_base);
        bank.skid[i] = skid_members[i] + driving_sample_base;
    }
    for (std::size_t i = 0; i < rolling_members.size(); ++i) {
        decode_bank_member(service, archive, rolling_members[i], driving_sample_base);
        bank.rolling[i] = rolling_members[i] + driving_sample_base;
    }
    return bank;
}

DrivingAudio::DrivingAudio(Service& service, SoundBankKey const& key, DrivingBank bank)
    : service_{service}, key_{key}, bank_{std::move(bank)}
{
    validate_key(key_);
    if (!wet()) {
        std::size_t const n = bank_.wind_frequencies.size();
        // These checks protect update_wind(): a nonzero native rate and minimum below maximum keep
        // its divisions valid, and equal table sizes let one index serve both.
        bool const valid = bank_.wind_frequency != 0 && bank_.wind_minimum < bank_.wind_maximum && n >= 2 &&
                           n <= 1025 && bank_.wind_volumes.size() == n &&
                           std::find(bank_.wind_frequencies.begin(), bank_.wind_frequencies.end(), 0) ==
                               bank_.wind_frequencies.end();
        if (!valid) {
            throw std::runtime_error("Invalid driving wind metadata");
        }
    }
}

DrivingAudio::DrivingAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : DrivingAudio(service, key, DrivingBank::load(service, store, key))
{
}

DrivingAudio::~DrivingAudio()
{
    try {
        stop();
    } catch (...) {
        // A destructor cannot report; the voices are the service's to reclaim.
    }
}

OwnedVoice DrivingAudio::start_loop(std::uint32_t sample, std::uint32_t volume, std::uint32_t pan)
{
    return OwnedVoice::started(service_, service_.start_original_sample(sample, 0, volume, pan));
}

void DrivingAudio::start_wind()
{
    // Starts silent; the next update_wind() sets the volume and pitch that fit the speed.
    wind_ = start_loop(bank_.wind_sample, 0, centre);
}

void DrivingAudio::start(bool wind)
{
    // A second start is ignored, even with another wind setting; stop() has to come first.
    if (started_) {
        return;
    }
    wind_on_ = wind;
    if (wind_on_ && !wet()) {
        start_wind();
    }
    // Set last, so that if starting the wind throws, a later start() tries again.
    started_ = true;
}

void DrivingAudio::set_camera(RaceCameraView camera, bool restart_wind, bool forced_view)
{
    // Works on a copy, so a key that fails validation leaves the current camera in place.
    SoundBankKey next = key_;
    next.camera = forced_view ? RaceCameraView::far_chase : camera;
    validate_key(next);
    key_ = next;
    if (restart_wind && started_ && wind_on_ && !wet()) {
        // The old voice is stopped before its slot is overwritten; otherwise nothing would own it
        // and the loop would play on.
        wind_.stop(service_);
        start_wind();
    }
}

void DrivingAudio::select_camera_gains(DrivingAudioInput const& input) noexcept
{
    // a forced close view is heard as the far chase
    ListeningClass const heard = input.forced_view ? ListeningClass::distant : listening_class(key_.camera);
    selector_ =
        ListeningValues<decltype(selector_)>{.follow = {0, 1}, .distant = {0, 2}, .close = {1, 0}}.of(heard);
}

void DrivingAudio::update(DrivingAudioInput const& input)
{
    // The wind goes first: once started, a shift counter above 2 throws here before wheels and
    // skids are updated.
    update_wind(input);
    update_wheels(input);
    update_skids(input);
}

void DrivingAudio::update_wind(DrivingAudioInput const& input)
{
    if (!started_) {
        return;
    }
    // The counter picks the row of the gain table below, which has three.
    if (input.shift_counter > 2) {
        throw std::runtime_error("Driving audio requires the current engine shift counter0..2");
    }
    // Cleared before the early returns, so that no output from an earlier pass remains when the
    // wind is silent or gone.
    wind_output_ = VoiceOutput{};
    if (!wind_.playing(service_)) {
        return;
    }
    auto const native = static_cast<float>(bank_.wind_frequency);
    if (input.speed < 80) {
        // At low speed the voice is muted, not stopped, so it can come back without a restart.
        wind_.set(service_, 0, centre, 11025.0f / native);
        return;
    }
    // Gains by shift counter, for the follow view, the far chase and the other views.
    static constexpr std::array<std::array<std::int64_t, 3>, 3> gains{{
        {0x4000, 0x3333, 0x5999},
        {0x3999, 0x2E14, 0x50A3},
        {0x3333, 0x28F5, 0x47AD},
    }};
    std::int64_t const v = std::min(input.speed, bank_.wind_maximum);
    auto const n = static_cast<std::int64_t>(bank_.wind_frequencies.size());
    // Maps speed linearly onto the table, rounding down. With a range of 80 to 530, speed 305
    // gives 90 * 225 / 450 = 45.
    auto const i = static_cast<std::size_t>((n - 1) * (v - bank_.wind_minimum) /
                                            (bank_.wind_maximum - bank_.wind_minimum));
    std::size_t const column = key_.camera == RaceCameraView::follow      ? 0
                               : key_.camera == RaceCameraView::far_chase ? 1
                                                                          : 2;
    std::int64_t const gain = gains[input.shift_counter][column];
    std::uint32_t const hz = bank_.wind_frequencies.at(i);
    // The gain is a fraction of 65536. Index 45 has volume 70, and in the follow view with counter
    // 0 (0x4000, a quarter) it becomes 17.
    auto const volume = static_cast<std::uint32_t>((std::int64_t{bank_.wind_volumes.at(i)} * gain) >> 16);
    wind_output_ = VoiceOutput{hz, volume};
    wind_.set(service_, std::min<std::uint32_t>(volume, 127), centre, static_cast<float>(hz) / native);
}

void DrivingAudio::release_voice(OwnedVoice& slot, std::uint32_t volume, std::uint32_t pan, bool fade)
{
    if (slot.id == 0) {
        return;
    }
    // Only a voice still owned can fade. There is one tail slot, so whatever was fading in it is
    // cut off.
    if (fade && slot.owned(service_)) {
        tail_.stop(service_);
        tail_ = slot;
        tail_volume_ = volume;
        tail_pan_ = pan;
        // Empties the slot without stopping the voice, which now belongs to the tail alone; two
        // owners could each stop or change it.
        slot = OwnedVoice{};
        return;
    }
    slot.stop(service_);
}

void DrivingAudio::update_tail()
{
    if (tail_.id == 0) {
        return;
    }
    // Keeps about nine tenths per call, rounded down: 100 becomes 89, then 80. The fade's length
    // therefore depends on how often this is called.
    tail_volume_ = static_cast<std::uint32_t>((std::uint64_t{tail_volume_} * 58982) >> 16);
    if (tail_volume_ > 1 &&
        tail_.set(service_, std::min<std::uint32_t>(tail_volume_, 127), tail_pan_, 1.0f)) {
        return;
    }
    // Reached when the volume has fallen to 1 or 0, or when the voice no longer accepts the
    // setting.
    tail_.stop(service_);
    tail_volume_ = 0;
}

bool DrivingAudio::skid_playing() const
{
    return skid_.playing(service_);
}

void DrivingAudio::stop()
{
    for (OwnedVoice* voice : {&wind_, &rumble_, &skid_, &rolling_, &tail_}) {
        voice->stop(service_);
    }
    skid_volume_ = 0;
    rumble_volume_ = 0;
    rolling_volume_ = 0;
    tail_volume_ = 0;
    surface_ = 0;
    skid_mask_ = 0;
    rumble_mask_ = 0;
    surface_changed_ = 0;
    materials_.fill(0);
    selector_ = DrivingCameraSelector{};
    wind_output_ = VoiceOutput{};
    rumble_pan_ = skid_pan_ = rolling_pan_ = tail_pan_ = centre;
    started_ = false;
}

} // namespace varn::audio
