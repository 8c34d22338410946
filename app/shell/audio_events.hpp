#pragma once

#include <cstdint>

namespace varn {

class AudioPort;

// Numbers the application's audio events from 1 upwards and hands them to the service; without a
// service the numbers still advance, so that they do not depend on the build.
class AudioEvents {
  public:
    explicit AudioEvents(AudioPort* service) noexcept : service_{service} {}

    // Sends the next event; throws what the service throws.
    void send(std::uint64_t time_ns, std::uint32_t kind, std::uint32_t value);
    // The sequence number of the last event, 0 before the first.
    std::uint64_t count() const noexcept { return count_; }

  private:
    AudioPort* service_;
    std::uint64_t count_ = 0;
};

} // namespace varn
