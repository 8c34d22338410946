/*
 * Guards a pooled voice by comparing its remembered serial with the service's current one.
 * Stopping and setting both pass through playing, which passes through owned, so a stale handle
 * does nothing.
 */
#include "audio/owned_voice.hpp"

#include "audio/service.hpp"

namespace varn::audio {

OwnedVoice OwnedVoice::started(Service const& service, VoiceId id)
{
    return id == 0 ? OwnedVoice{} : OwnedVoice{id, service.voice_serial(id)};
}

bool OwnedVoice::owned(Service const& service) const
{
    // The range test must precede the serial query, so an id beyond the current pool is not looked
    // up.
    return id != 0 && id <= service.voice_count() && service.voice_serial(id) == serial;
}

bool OwnedVoice::playing(Service const& service) const
{
    return owned(service) && service.voice_playing(id);
}

void OwnedVoice::stop(Service& service)
{
    if (playing(service)) {
        service.stop_voice(id);
    }
    *this = OwnedVoice{};
}

bool OwnedVoice::set(Service& service, std::uint32_t volume, std::uint32_t pan, float frequency_ratio) const
{
    if (!playing(service)) {
        return false;
    }
    service.set_original_voice(id, volume, pan, frequency_ratio);
    return true;
}

} // namespace varn::audio
