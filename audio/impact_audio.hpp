#pragma once

#include "audio/listener.hpp"
#include "audio/sound_bank.hpp"
#include "data/source_random.hpp"
#include "simulation/contact_kind.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// A car or prop contact of one step.
struct ImpactEvent {
    std::int32_t x = 0; // 16.16 position
    std::int32_t y = 0;
    std::int32_t z = 0;
    simulation::ContactKind kind = simulation::ContactKind::impact; // a collision or a prop contact
    std::uint32_t strength = 0;                                     // 16.16, at most 0x10000
    bool own_car = false; // the listener's own car (selects the gain set)
};

// A listener of one split-screen view with its camera.
struct ListenerView {
    Listener listener;
    RaceCameraView camera = RaceCameraView::follow;
    bool forced_view = false;
};

// What to play for an impact; volume 0: nothing.
struct ImpactSound {
    std::uint32_t sample = 0;
    std::uint32_t volume = 0; // 0..127
    std::uint32_t pan = 64;

    friend bool operator==(ImpactSound const&, ImpactSound const&) = default;
};

// The bank members of the impact samples, in the order of the bank's table.
inline constexpr std::array<std::uint32_t, 24> impact_members{25, 26, 27, 28, 29, 30, 33, 34, 35, 36, 45, 65,
                                                              66, 31, 32, 37, 38, 46, 51, 52, 53, 54, 55, 64};

// The 24 impact samples (member + 768) and the 16.16 camera gains of the own car and of others.
struct ImpactBank {
    std::array<std::uint32_t, 24> samples{};
    std::uint32_t own_gain = 0xA666; // the follow view's
    std::uint32_t other_gain = 0x7333;

    // Validates the key, decodes the 24 members of the weather's bank and takes the key's camera gains.
    static ImpactBank load(Service& service, AssetStore const& store, SoundBankKey const& key);
};

// The own-car and other-car gains of a camera: 0x9999/0x6666 for the distant views, 0xA666/0x7333
// for the follow view, 0x10000/0 for the cockpit, near and rear views.
std::pair<std::uint32_t, std::uint32_t> impact_camera_gains(RaceCameraView camera);

// Decides whether an impact is heard by any of one to four views, with which sample, how loud and
// where. `gains` holds the own-car triple then the other-car triple, each for the exterior, the
// camera-2 and the close class. Throws "Impact audio requires an original collision/prop event and
// source-bounded strength", "Source contact spatial query requires one to four active listeners"
// and, for a heard event of kind 3, 4 or 5 without `random`, "Source contact variation requires
// the shared original random stream".
ImpactSound choose_impact_sound(ImpactEvent const& event, std::span<ListenerView const> views,
                                std::array<std::uint32_t, 24> const& samples,
                                std::array<std::int32_t, 6> const& gains, SourceRandom* random);
// One listener heard as camera 2 with the bank's two gains.
ImpactSound impact_sound_for_listener(ImpactEvent const& event, Listener const& listener,
                                      ImpactBank const& bank, SourceRandom* random);
// Split-screen views with the fixed gains of each class.
ImpactSound impact_sound_for_views(ImpactEvent const& event, std::span<ListenerView const> views,
                                   std::array<std::uint32_t, 24> const& samples, SourceRandom* random);

// The one-shot crash and knock sounds of a race. Main thread only.
class ImpactAudio {
  public:
    // Throws "Invalid original impact camera gain" for a bank gain above 0x10000.
    ImpactAudio(Service& service, ImpactBank const& bank);
    ImpactAudio(Service& service, AssetStore const& store, SoundBankKey const& key);
    ~ImpactAudio();
    ImpactAudio(ImpactAudio const&) = delete;
    ImpactAudio& operator=(ImpactAudio const&) = delete;

    // Takes the gains of the camera; throws the key message for a camera above 5.
    void set_camera(RaceCameraView camera);
    void enable() noexcept { enabled_ = true; }
    void on_impact(ImpactEvent const& event, Listener const& listener, SourceRandom* random);
    void on_contact(ImpactEvent const& event, std::span<ListenerView const> views, SourceRandom* random);
    void play(ImpactSound const& sound);
    // Stops the impacts still playing that this object started, and disables it.
    void stop();

    std::uint64_t plays() const noexcept { return plays_; }
    // The member of the last sample played, 0 before any.
    std::uint32_t last_sample() const noexcept
    {
        return last_sample_ == 0 ? 0 : last_sample_ - impact_sample_base;
    }
    std::uint32_t last_volume() const noexcept { return last_volume_; }
    std::uint32_t last_pan() const noexcept { return last_pan_; }

  private:
    Service& service_;
    ImpactBank bank_;
    std::array<std::uint64_t, 24> serials_{};
    bool enabled_ = false;
    std::uint64_t plays_ = 0;
    std::uint32_t last_sample_ = 0;
    std::uint32_t last_volume_ = 0;
    std::uint32_t last_pan_ = 64;
};

} // namespace varn::audio
