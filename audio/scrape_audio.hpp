#pragma once

#include "audio/listener.hpp"
#include "audio/owned_voice.hpp"
#include "audio/sound_bank.hpp"
#include "data/source_random.hpp"
#include "simulation/contact_kind.hpp"

#include <array>
#include <cstdint>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// The scrape loop's sample id (bank member 50 + 768).
inline constexpr std::uint32_t scrape_sample = 818;

// The 16.16 scrape gain of a camera: 0xA666 for the follow view, 0x9999 for the distant views,
// 0x10000 otherwise; throws the key message for a camera the enumeration does not name.
std::uint32_t scrape_camera_gain(RaceCameraView camera);

// The grinding loop of metal on metal, on up to four slots: car pairs side by side and a car along
// a barrier. A 16 x 16 table keeps the slot of each scraping pair of actors. Main thread only.
class ScrapeAudio {
  public:
    // Throws "Invalid source wall scrape camera gain" for a gain above 0x10000.
    ScrapeAudio(Service& service, std::uint32_t sample, std::uint32_t camera_gain);
    // Decodes member 50 of the weather's bank as sample 818 and takes the key's camera gain.
    ScrapeAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~ScrapeAudio();
    ScrapeAudio(ScrapeAudio const&) = delete;
    ScrapeAudio& operator=(ScrapeAudio const&) = delete;

    void set_camera(RaceCameraView camera);
    void enable() noexcept { enabled_ = true; }
    // Stops the playing slots and the wall scrape, and disables; the pair table stays.
    void stop();

    // A scrape event of actors a and b 0..15 (std::out_of_range above).
    void on_car_scrape(std::uint32_t a, std::uint32_t b, simulation::ContactKind kind, std::int32_t x,
                       std::int32_t y, std::int32_t z, std::uint32_t strength, Listener const& listener,
                       SourceRandom& random);
    // Restarts the wall scrape on a free slot; throws "Wall scrape requires source-bounded
    // tangential speed" above 0x10000, even while disabled.
    void on_wall_scrape(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t speed,
                        Listener const& listener, SourceRandom& random);
    // The step shared by both, on a slot (negative: none); throws "Source scrape event requires
    // handle0..3 and kind10..12" for a kind that is not a scrape's and std::out_of_range for a slot above 3.
    void on_scrape_event(int slot, simulation::ContactKind kind, std::int32_t x, std::int32_t y,
                         std::int32_t z, std::uint32_t strength, Listener const& listener,
                         SourceRandom& random);

    bool pair_scraping(std::uint32_t a, std::uint32_t b) const;
    void end_pair(std::uint32_t a, std::uint32_t b);
    void clear_pairs() noexcept { pairs_.fill(no_slot); }
    bool slot_playing(int slot) const;
    // The first slot not playing, -1 when all four are.
    int free_slot() const;
    void stop_wall_scrape();

    bool wall_scrape_playing() const { return slot_playing(wall_slot_); }
    std::uint64_t plays() const noexcept { return plays_; }
    std::uint32_t wall_scrape_volume() const noexcept { return wall_volume_; }
    std::uint32_t wall_scrape_pan() const noexcept { return wall_pan_; }

  private:
    static constexpr std::uint8_t no_slot = 255;

    Service& service_;
    std::uint32_t sample_;
    std::uint32_t camera_gain_;
    std::array<OwnedVoice, 4> slots_{};
    std::array<std::uint8_t, 256> pairs_{};
    int wall_slot_ = -1;
    std::uint64_t plays_ = 0;
    std::uint32_t wall_volume_ = 0;
    std::uint32_t wall_pan_ = 64;
    bool enabled_ = false;
};

} // namespace varn::audio
