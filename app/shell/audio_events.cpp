/*
 * Numbers each event before testing for a service, so the count advances without one too.
 */
#include "app/shell/audio_events.hpp"

#include "app/shell/audio_port.hpp"

namespace varn {

void AudioEvents::send(std::uint64_t time_ns, std::uint32_t kind, std::uint32_t value)
{
    ++count_;
    if (service_ != nullptr) {
        service_->play_event(audio::Event{count_, time_ns, kind, value});
    }
}

} // namespace varn
