#pragma once

#include <array>
#include <cstdint>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// The three pause-menu sounds of a race's bank (members 78, 79 and 80 as samples 1358..1360):
// 78 when the selection moves, 79 when an item is selected, 80 when a setting changed. Main thread only.
class PauseCues {
  public:
    // Decodes the three members of the weather's bank; throws the key message for a weather
    // outside 1..5 and the store's and the service's errors.
    PauseCues(Service& service, AssetStore const& store, std::uint32_t weather);
    PauseCues(Service& service, std::array<std::uint32_t, 3> samples);
    ~PauseCues();
    PauseCues(PauseCues const&) = delete;
    PauseCues& operator=(PauseCues const&) = delete;

    // Plays member 78..80 once at game volume 100, centred; throws "Pause cue must select
    // original sample78,79 or80" for another member.
    void play(std::uint32_t member);
    // Stops those of its cues that still play.
    void stop_all();
    std::uint64_t plays() const noexcept { return plays_; }

  private:
    Service* service_;
    std::array<std::uint32_t, 3> samples_;
    std::array<std::uint64_t, 24> serials_{};
    std::uint64_t plays_ = 0;
};

} // namespace varn::audio
