#pragma once

#include "session/step_loop.hpp"

#include <cstdint>
#include <functional>

namespace varn {

class AssetStore;
struct ComposedRaceFrame;
struct RaceLoadContext;
namespace gpu {
class Renderer;
}

// Moves the application's audio timeline to a step's deadline (ns).
using AudioAdvance = std::function<void(std::uint64_t deadline_ns)>;

// What the application's loop asks of a running race: the presentation behind the loading screen,
// the race clock and activity, the steps, the LAN events, the frames and the restart in place. The
// scene session implements it. Main thread only.
class SessionLoop {
  public:
    // --- The presentation, built once before the first frame (the loading stage after the build) ---
    // Each local player's track scene with the ghost's models and the car names, the HUDs, the
    // qualifying and pause views, the pause cues and the race sounds (the championship commentary
    // in a championship); then the views start at the context's viewport and look at the race.
    // Throws what the scenes, overlays and sounds throw (what was built so far stays), and the
    // viewport's messages.
    virtual void build_presentation(RaceLoadContext const& load) = 0;
    // Whether the race plays the track's music.
    virtual bool game_music() const noexcept = 0;
    virtual void set_game_music(bool on) noexcept = 0;

    // --- Clock, activity and focus ---
    // The race clock runs from here on (the first activation does it too); activity alone pauses it.
    virtual void start_running() noexcept = 0;
    virtual bool running() const noexcept = 0;
    // Freezes or resumes the race: the step schedule and input queues start again at `now_ns` (paused
    // time is never caught up), the sounds stop or restart; a repeat of the current state does nothing.
    virtual void set_active(std::uint64_t now_ns, bool active) = 0;
    virtual bool active() const noexcept = 0;
    // A Single Race's finish loop follows the window focus; other modes ignore it.
    virtual void set_window_focus(bool focused) = 0;

    // --- The steps ---
    // Runs every 40 ms step due at `now_ns` (nothing unless active and running): the audio is moved
    // to each step's deadline, and after each step `recorder` gets the deadline and player one's
    // input at it. What a step throws leaves at once: finished steps stay, the step in progress is
    // not finished and not recorded.
    virtual void advance_recorded(std::uint64_t now_ns, AudioAdvance const& audio,
                                  StepRecorder const& recorder) = 0;
    virtual void advance(std::uint64_t now_ns, AudioAdvance const& audio) = 0;
    // The step schedule and both players' input queues start again at `now_ns`, keeping the session's
    // activity (after a restart in place).
    virtual void start_schedule(std::uint64_t now_ns) = 0;
    // The deadline of the next step.
    virtual std::uint64_t next_step_ns() const noexcept = 0;

    // --- Linkup ---
    // A Linkup race over a LAN session.
    virtual bool linkup() const noexcept = 0;
    // Applies what the LAN session received for this race by the driver's last pump (the session
    // pumps nothing itself); false when the race it was built for is gone. Throws
    // std::bad_variant_access for an event without a message, and the fleet's and the progression's
    // errors.
    virtual bool consume_linkup_events() = 0;

    // --- Frames ---
    // Records the drawable and, in split screen, halves it; a change discards the snapshots. Throws
    // std::runtime_error "Split screen requires at least2x2 drawable pixels".
    virtual void set_viewport(std::uint32_t width, std::uint32_t height, bool split_vertical) = 0;
    virtual void advance_snapshots(std::uint64_t now_ns) = 0;
    // The finished frame of one or two viewports with the overlays. Throws the composition's
    // messages and what the scenes, overlays and views throw.
    virtual ComposedRaceFrame compose_frame(gpu::Renderer& renderer, std::uint32_t width,
                                            std::uint32_t height, bool split_vertical, std::uint64_t now_ns,
                                            bool exact, std::uint32_t language) = 0;

    // --- Restart in place ---
    // A Single Race without championship, Linkup or Extras codes, with cars 0..7, that can be
    // restarted in place.
    virtual bool can_restart() const = 0;
    // Puts the race back to its start in place (split screen, the qualifying lap or a warm grid) and
    // leaves the session in the given active state; the caller then advances the snapshots and
    // starts the schedule. Throws std::logic_error "A warm restart needs the native race record"
    // when none of the three starts applies, and what the grids, placements and rivals throw (the
    // session is then partly reset).
    virtual void restart(AssetStore const& assets, std::uint64_t now_ns, bool active) = 0;

  protected:
    SessionLoop() = default;
    SessionLoop(SessionLoop const&) = default;
    SessionLoop& operator=(SessionLoop const&) = default;
    ~SessionLoop() = default;
};

} // namespace varn
