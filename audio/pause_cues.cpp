/*
 * Plays the three pause-menu sounds and remembers the serial of each started voice, so that
 * stop_all and the destructor leave voices since given to other sounds alone. The service is kept
 * by pointer and must outlive this object.
 */
#include "audio/pause_cues.hpp"

#include "audio/owned_voice.hpp"
#include "audio/service.hpp"
#include "audio/sound_bank.hpp"

#include <stdexcept>

namespace varn::audio {

PauseCues::PauseCues(Service& service, std::array<std::uint32_t, 3> samples)
    : service_{&service}, samples_{samples}
{
}

PauseCues::PauseCues(Service& service, AssetStore const& store, std::uint32_t weather)
    : PauseCues(service, {78 + pause_sample_base, 79 + pause_sample_base, 80 + pause_sample_base})
{
    // The delegated constructor has already finished here, so if opening or decoding throws, the
    // destructor still runs.
    BfpArchive const archive = open_sound_bank(store, SoundBankKey{0, weather, RaceCameraView::camera0});
    for (std::uint32_t member = 78; member <= 80; ++member) {
        decode_bank_member(service, archive, member, pause_sample_base);
    }
}

PauseCues::~PauseCues()
{
    try {
        stop_all();
    } catch (...) {
        // A destructor cannot report; the voices are the service's to reclaim.
    }
}

void PauseCues::play(std::uint32_t member)
{
    if (member < 78 || member > 80) {
        throw std::runtime_error("Pause cue must select original sample78,79 or80");
    }
    // Members map to positions 0..2, so 80 plays samples_[2].
    VoiceId const voice = service_->start_original_sample(samples_[member - 78], 1, 100, 64);
    if (voice == 0) {
        return;
    }
    // Slot voice - 1, as id 0 means no voice.
    serials_.at(voice - 1) = service_->voice_serial(voice);
    ++plays_;
}

void PauseCues::stop_all()
{
    for (std::size_t i = 0; i < serials_.size(); ++i) {
        if (serials_[i] != 0) {
            OwnedVoice{static_cast<VoiceId>(i + 1), serials_[i]}.stop(*service_);
        }
        serials_[i] = 0;
    }
}

} // namespace varn::audio
