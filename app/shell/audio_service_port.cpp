/*
 * Passes front-end cues to the audio service once their samples are loaded, and remembers the last
 * code announcement's voice for the next call.
 */
#include "app/shell/audio_service_port.hpp"

namespace varn {

void AudioServicePort::load_frontend_cues(AssetStore const& store)
{
    audio::load_frontend_cues(service_, store);
    cues_loaded_ = true;
}

bool AudioServicePort::play_frontend_cue(std::uint32_t cue, std::uint32_t language)
{
    if (!cues_loaded_) {
        audio::frontend_cue_sample(cue, language); // a bad cue stays an error even when silent
        return false;
    }
    audio::OwnedVoice const voice = audio::play_frontend_cue(service_, cue, language, announcement_);
    // Other cues, and a voice with id 0, leave the remembered announcement as it was.
    if (cue == audio::cue_code_announcement && voice.id != 0) {
        announcement_ = voice;
        return true;
    }
    return false;
}

} // namespace varn
