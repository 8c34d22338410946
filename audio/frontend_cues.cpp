/*
 * Loads the front-end interface sounds into fixed sample slots and plays them by cue. The position
 * of a file in the loading table is its sample id, which frontend_cue_sample relies on, so the two
 * tables must change together and loading must come before playing.
 */
#include "audio/frontend_cues.hpp"

#include "audio/sample_asset.hpp"
#include "audio/service.hpp"

#include <array>
#include <stdexcept>
#include <string>

namespace varn::audio {

void load_frontend_cues(Service& service, AssetStore const& store)
{
    static constexpr std::array<char const*, 11> files{
        "updown.wav", "option.wav", "forwback.wav", "type.wav",  "cannot.wav", "cme_e.wav",
        "cme_f.wav",  "cme_g.wav",  "cme_i.wav",    "cme_s.wav", "bad.wav",
    };
    for (std::uint32_t slot = 0; slot < files.size(); ++slot) {
        load_sample_asset(service, slot, store, std::string("fe/sounds/") + files[slot]);
    }
}

std::uint32_t frontend_cue_sample(FrontendCue cue, std::uint32_t language)
{
    // Indexed by cue: typing takes slot 3, while forward and back share slot 2.
    static constexpr std::array<std::uint32_t, 6> samples{0, 1, 3, 2, 2, 4};
    if (cue < samples.size()) {
        return samples[cue];
    }
    if (cue != cue_code_announcement) {
        throw std::runtime_error("Unknown frontend audio cue");
    }
    if (language > 4) {
        throw std::runtime_error("Unknown cheat announcement language");
    }
    // The five announcement files fill slots 5..9, so language 4 gives 9, cme_s.wav.
    return 5 + language;
}

OwnedVoice play_frontend_cue(Service& service, FrontendCue cue, std::uint32_t language,
                             OwnedVoice previous_announcement)
{
    // Resolved before the stop, so a throw leaves the earlier announcement playing.
    std::uint32_t const sample = frontend_cue_sample(cue, language);
    if (cue == cue_code_announcement) {
        previous_announcement.stop(service);
    }
    return OwnedVoice::started(service, service.start_original_sample(sample, 1, 70, 64));
}

} // namespace varn::audio
