#pragma once

#include <cstdint>

namespace varn {

class AudioPort;

// The clock of offline mixing: accounts application time and, for an offline service, mixes
// exactly the 44100 Hz frames that elapsed, carrying the fraction of a frame to the next call.
// Bound to one service (or to none, when the build has no audio service) for its whole life.
class AudioTimeline {
  public:
    static constexpr std::uint64_t frames_per_second = 44100;
    static constexpr std::uint32_t chunk_frames = 4096;

    explicit AudioTimeline(AudioPort* service) noexcept : service_{service} {}

    // Restarts the accounting at now_ns with no fraction left over.
    void reset(std::uint64_t now_ns) noexcept;
    // Moves the accounted time to now_ns (never backwards) and mixes the elapsed frames in chunks
    // of at most 4096 when the service is offline; the mixed samples are dropped. Throws what
    // the service's mixing throws.
    void advance(std::uint64_t now_ns);

    std::uint64_t time_ns() const noexcept { return time_ns_; }
    // The fraction of a frame not yet mixed, in 1/1,000,000,000 frame.
    std::uint64_t remainder() const noexcept { return remainder_; }

  private:
    AudioPort* service_;
    std::uint64_t time_ns_ = 0;
    std::uint64_t remainder_ = 0;
};

} // namespace varn
