// The wheel sounds of the driving audio: rumble, rolling noise and skids.
#include "audio/driving_audio.hpp"
#include "audio/service.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::audio {
namespace {

constexpr std::uint8_t wheel_bit(std::size_t wheel)
{
    return static_cast<std::uint8_t>(1u << wheel);
}

// Drops the 16 fraction bits, so a volume below 1.0 becomes 0, which the rumble code treats as
// inaudible.
std::uint32_t whole_volume(SpatialSound const& sound)
{
    return static_cast<std::uint32_t>(sound.volume >> 16);
}

} // namespace

// Checks the materials of all four wheels before any state changes, then updates the rumble and
// last the rolling noise. Nothing happens before the start or while the input is inactive.
void DrivingAudio::update_wheels(DrivingAudioInput const& input)
{
    if (!started_ || !input.active) {
        return;
    }
    select_camera_gains(input);
    for (DrivingWheel const& wheel : input.wheels) {
        if (wheel.material > 3) {
            throw std::runtime_error("Driving wheel requires original surface0..3");
        }
    }
    // The four wheels share one rumble voice, and rumble_mask_ holds a bit for each wheel in
    // contact. The wheels run from 3 down to 0, so the lowest-numbered wheel that gets as far as
    // setting the voice decides its volume and pan.
    for (std::size_t n = 4; n-- > 0;) {
        DrivingWheel const& wheel = input.wheels[n];
        std::uint8_t const bit = wheel_bit(n);
        std::uint8_t const old = rumble_mask_;
        if (wheel.strength > 0x10000) {
            throw std::runtime_error("Driving wheel strength must be original clamped Q16");
        }
        // Losing contact clears only this wheel's bit; the voice stops when the last bit goes.
        if (wheel.contact == 0) {
            rumble_mask_ = static_cast<std::uint8_t>(rumble_mask_ & ~bit);
            if (rumble_mask_ == 0 && (old & bit) != 0) {
                rumble_.stop(service_);
                rumble_volume_ = 0;
            }
            continue;
        }
        rumble_mask_ = static_cast<std::uint8_t>(rumble_mask_ | bit);
        if ((old & bit) == 0 && old != 0) {
            continue; // heard from the next step on
        }
        SpatialSound const s = spatialize(wheel.x, wheel.y, wheel.z, input.listener);
        std::int64_t const v = whole_volume(s);
        if (v == 0) {
            continue;
        }
        std::int64_t const strength = wheel.strength;
        std::uint32_t volume = 0;
        // Strengths under two percent (below 1311) give volume 0. Above that the doubled strength
        // scales the volume: v = 80 at full gain gives 80 for strength 32768, and 160, capped to
        // 100, for 65536.
        if (100 * strength / 65536 >= 2) {
            std::int64_t const g = driving_camera_gain(DrivingSound::rumble, selector_);
            volume = static_cast<std::uint32_t>(
                std::min<std::int64_t>(100, (((v * g) >> 16) * strength * 2) >> 16));
        }
        if (old != 0) {
            rumble_.set(service_, volume, s.pan, 1.0f);
            if (rumble_.id != 0) {
                rumble_volume_ = volume;
                rumble_pan_ = s.pan;
            }
            continue;
        }
        // Stronger contact picks a lower index: 7 up to strength 6554, 2 at 32768 (h = 6) and 0
        // from 40961 on, where the scaled value reaches its cap. The choice is made only when the
        // rumble starts; later steps change just volume and pan.
        std::size_t index = 7;
        if (strength > 6553) {
            std::int64_t const h = (std::min<std::int64_t>((strength * 0x19999) >> 16, 0x10000) * 8) >> 16;
            index = static_cast<std::size_t>(8 - h);
        }
        rumble_member_ = rumble_members[index];
        rumble_.stop(service_); // a voice left from before the car lost contact
        rumble_ = start_loop(bank_.rumble[index], volume, s.pan);
        if (rumble_.id != 0) {
            rumble_volume_ = volume;
            rumble_pan_ = s.pan;
        }
    }
    update_rolling(input);
}

// Each wheel's last material is kept in materials_, and together they decide surface_, the one
// surface the shared rolling voice and the skids sound for. A wheel first updates that decision,
// then sets the voice from the result.
void DrivingAudio::update_rolling(DrivingAudioInput const& input)
{
    for (std::size_t n = 4; n-- > 0;) {
        DrivingWheel const& wheel = input.wheels[n];
        select_camera_gains(input);
        // A wheel with no material, or on material 1, leaves its last one in place, and that one
        // is used below.
        bool const reports = wheel.material_missing == 0 && wheel.material != 1;
        if (reports) {
            std::uint8_t const m = wheel.material;
            std::uint8_t const w = materials_[n];
            if (m == w) {
                // unchanged
            } else if (m < w || (wet() && w == 0 && selector_.exterior == 0)) {
                materials_[n] = m;
                if (surface_ != m && std::all_of(materials_.begin(), materials_.end(),
                                                 [m](std::uint8_t last) { return last == m; })) {
                    surface_ = m;
                    surface_changed_ = 1;
                    release_voice(rolling_, rolling_volume_, rolling_pan_, true);
                    rolling_volume_ = 0;
                }
            } else if (surface_ == m) {
                materials_[n] = m;
            } else if (std::find(materials_.begin(), materials_.end(), m) != materials_.end()) {
                // Read before surface_ is overwritten, because it depends on the surface being
                // left.
                bool const fade = surface_ == 3;
                materials_[n] = m;
                surface_ = m;
                // Makes the next skid start or continuation restart its loop, so that the sample
                // fits the new surface.
                surface_changed_ = 1;
                release_voice(rolling_, rolling_volume_, rolling_pan_, fade);
                rolling_volume_ = 0;
            } else {
                materials_[n] = m;
            }
        }
        std::uint8_t const material = reports ? wheel.material : materials_[n];
        // In the dry, surface 0 has no rolling noise; in the wet it does.
        if (!wet() && (material == 0 || surface_ == 0)) {
            continue;
        }
        DrivingSound const sound = surface_ == 2   ? DrivingSound::rolling_surface2
                                   : surface_ == 3 ? DrivingSound::rolling_surface3
                                                   : DrivingSound::rolling_other;
        std::int64_t const g = driving_camera_gain(sound, selector_);
        if (g == 0) {
            rolling_.stop(service_);
            rolling_volume_ = 0;
            continue;
        }
        // Surface 0 sounds half as loud: at full gain, strength 32768 gives 50 there and 100
        // elsewhere.
        int const shift = surface_ == 0 ? 16 : 15;
        auto const volume = static_cast<std::uint32_t>(
            std::min<std::int64_t>(100, (((g * 100) >> 16) * std::int64_t{wheel.strength}) >> shift));
        std::size_t const index = surface_ == 2 ? 0 : surface_ == 3 ? 1 : 2;
        rolling_member_ = rolling_members[index];
        rolling_volume_ = volume;
        bool const left = materials_[0] == surface_ || materials_[2] == surface_;
        bool const right = materials_[1] == surface_ || materials_[3] == surface_;
        std::uint32_t pan = 64;
        if (input.listener.directional) {
            pan = left && right ? 64 : left ? 32 : 96;
        }
        if (!rolling_.set(service_, volume, pan, 1.0f)) {
            rolling_ = start_loop(bank_.rolling[index], volume, pan);
        }
        if (rolling_.id != 0) {
            rolling_pan_ = pan;
        }
    }
}

// Unlike update_wheels this also runs while the input is inactive, since skids on surface 0 still
// sound then, with a gain of their own.
void DrivingAudio::update_skids(DrivingAudioInput const& input)
{
    if (!started_) {
        return;
    }
    select_camera_gains(input);
    dispatch_skids(input);
    update_tail();
}

void DrivingAudio::dispatch_skids(DrivingAudioInput const& input)
{
    for (std::size_t i = 0; i < 4; ++i) {
        std::int16_t const event = input.skid_events[i];
        if (event == skid_none) {
            continue;
        }
        if (surface_ > 3 || event < skid_start || event > skid_end) {
            throw std::runtime_error("Source skid dispatch requires wheel0..3, surface0..3 and event7..9");
        }
        std::uint8_t const bit = wheel_bit(i);
        // The wheels share one skid voice, so it is released only when the last skidding wheel
        // ends.
        if (event == skid_end) {
            if ((skid_mask_ & bit) != 0) {
                skid_mask_ = static_cast<std::uint8_t>(skid_mask_ & ~bit);
                if (skid_mask_ == 0 && skid_.id != 0) {
                    release_voice(skid_, skid_volume_, skid_pan_, surface_ == 3);
                    skid_volume_ = 0;
                }
            }
            continue;
        }
        std::uint8_t const old = skid_mask_;
        skid_mask_ = static_cast<std::uint8_t>(skid_mask_ | bit);
        // A start while a skid is already under way only adds the wheel's bit, unless the surface
        // has changed since.
        if (event == skid_start && old != 0 && surface_changed_ == 0) {
            continue;
        }
        bool const restart = event == skid_start || surface_changed_ != 0;
        if (restart) {
            surface_changed_ = 0;
        }
        std::uint32_t member = 0;
        if (surface_ == 1) {
            continue;
        }
        if (surface_ == 0 || surface_ == 2) {
            if (input.random == nullptr) {
                throw std::runtime_error("Driving skids require the shared original random stream");
            }
            // Drawn before the tests for activity and audibility, and also for events that only
            // adjust the voice, so none of these alters how far the shared stream advances.
            // Surface 0 takes members 39..44 (r = 20 gives 41), surface 2 takes 47 or 48.
            std::uint32_t const r = input.random->next();
            if (surface_ == 2) {
                if (!input.active) {
                    continue;
                }
                member = 47 + ((input.random->state >> 16) & 1u);
            } else {
                member = 39 + r % 6;
            }
        } else {
            if (!input.active) {
                continue;
            }
            member = 49;
        }
        DrivingWheel const& wheel = input.wheels[i];
        SpatialSound const s = spatialize(wheel.x, wheel.y, wheel.z, input.listener);
        if (s.volume == 0) {
            continue;
        }
        // Strength is raised by about 1.2, then multiplied by the Q16 volume; the shift by 32
        // leaves a whole number. Strength 65536 at volume 50.0 gives 59.
        std::int64_t const v = (((std::int64_t{input.skid_strengths[i]} * 78643) >> 16) * s.volume) >> 32;
        if (v <= 0) {
            continue;
        }
        DrivingSound const sound =
            surface_ == 0   ? (input.active ? DrivingSound::skid_active : DrivingSound::skid_inactive)
            : surface_ == 2 ? DrivingSound::skid_surface2
                            : DrivingSound::skid_surface3;
        std::int64_t const g = driving_camera_gain(sound, selector_);
        // Kept because skid_volume_ is overwritten next, while the old loop must be released from
        // the level it was playing at.
        std::uint32_t const old_volume = skid_volume_;
        skid_volume_ = static_cast<std::uint32_t>((std::clamp<std::int64_t>(v, 0, 100) * g) >> 16);
        if (g == 0) {
            skid_.stop(service_);
            continue;
        }
        if (restart) {
            if (skid_.playing(service_)) {
                release_voice(skid_, old_volume, skid_pan_, true);
            }
            // Closes the gap in the member numbers: 39..44 map to 0..5 and 47..49 to 6..8.
            std::size_t const index = member <= 44 ? member - 39 : member - 41;
            skid_member_ = member;
            skid_.stop(service_);
            skid_ = start_loop(bank_.skid[index], skid_volume_, s.pan);
            if (skid_.id != 0) {
                skid_pan_ = s.pan;
            }
        } else {
            skid_.set(service_, skid_volume_, s.pan, 1.0f);
            if (skid_.id != 0) {
                skid_pan_ = s.pan;
            }
        }
    }
}

// Only the value 1 is a request. It is cleared even when no wheel skids, so one request acts once.
void DrivingAudio::consume_skid_reset(std::uint32_t& request)
{
    if (request != 1) {
        return;
    }
    request = 0;
    if (skid_mask_ != 0) {
        skid_mask_ = 0;
        skid_.stop(service_);
        skid_volume_ = 0;
    }
}

} // namespace varn::audio
