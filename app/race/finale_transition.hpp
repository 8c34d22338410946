#pragma once

#include "app/frontend/finale_camera.hpp"
#include "app/shell/frame_pacing.hpp"
#include "app/trace/diagnostic_trace.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace varn {

struct InputSnapshot;
struct MusicState;
struct RaceCounters;
struct RunFrontend;
struct RunRace;
struct RunShell;
struct RunSound;
namespace audio {
class Service;
}
namespace race {
class ChampionshipFinale;
}

// Any key or button ends the finale once the credits allow it; a mouse click alone (the pointer
// bit 0x40) does not.
bool finale_leave_press(InputSnapshot const& input) noexcept;

// The finale's pacing at `now_ns`: its next 40 ms step follows the last advance less the time
// already gathered towards it.
ScenePacing finale_pacing(race::ChampionshipFinale const& finale, std::uint64_t now_ns) noexcept;

// What the trace shows of the finale: its run, its scene's draw statistics (0 without a scene) and
// its presentation.
FinaleTraceValues finale_trace_values(race::ChampionshipFinale const& finale) noexcept;

// The championship finale as the main loop drives it: built over three presented loading frames
// on championship_finale_loading, run and drawn on championship_finale, paused with the window, and left for
// the main menu at a press once the credits allow it. Installs itself into the event pump's window activity,
// which must outlive it; the main loop calls the rest. The finale itself lives in `finale`, which the
// application keeps in its shutdown order. It writes the scene's counters (its loading stage and
// vertex estimate), restarts the front-end music and the menu time (`menu_reference_ns`) as it
// starts or ends, and starts from the camera the season's last race left. Main thread only.
class FinaleTransition {
  public:
    FinaleTransition(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                     RaceCounters& counters, MusicState& music, FinaleCamera const& camera,
                     std::uint64_t& menu_reference_ns, std::unique_ptr<race::ChampionshipFinale>& finale);
    ~FinaleTransition();
    FinaleTransition(FinaleTransition const&) = delete;
    FinaleTransition& operator=(FinaleTransition const&) = delete;

    // One loading stage after a presented loading frame: 0 builds the finale, 1 its scene, sounds
    // and music, 2 starts it and shows championship_finale. Throws what the finale, its scene, its sounds,
    // the music and the controller throw.
    void loading_stage();
    // Runs the finale's due steps up to t2 (championship_finale only).
    void catch_up(std::uint64_t t2);
    // Draws the finale's frame when one is due; true when it was presented.
    bool draw(std::uint64_t t2, std::uint32_t width, std::uint32_t height);
    // The finale's pacing while it runs; none otherwise.
    std::optional<ScenePacing> pacing();
    // Leaves the finale for the main menu on a press once it may; true when it did.
    bool leave_on_press();
    // Pauses or resumes the finale with the window at time t (championship_finale only).
    void set_window_active(std::uint64_t time_ns, bool active);

    race::ChampionshipFinale* finale() const noexcept { return finale_.get(); }
    // The trace values of this pass; null without a finale.
    FinaleTraceValues const* trace_values();

  private:
    audio::Service& sound_service();

    RunShell const& shell_;
    RunSound const& sound_;
    RunFrontend& front_;
    RunRace& race_;
    RaceCounters& counters_;
    MusicState& music_;
    FinaleCamera const& camera_;
    std::uint64_t& menu_reference_ns_;
    std::unique_ptr<audio::Service> silent_; // stands in for a build without sound
    std::unique_ptr<race::ChampionshipFinale>& finale_;
    FinaleTraceValues trace_;
};

} // namespace varn
