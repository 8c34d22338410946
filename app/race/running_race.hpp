#pragma once

#include "app/shell/frame_pacing.hpp"
#include "app/shell/race_port.hpp"
#include "overlay/pause_menu.hpp"
#include "race/session_state.hpp"
#include "session/session_roles.hpp"
#include "session/step_loop.hpp"

#include <cstdint>
#include <optional>

// The running race as the loop drives it: its frame and pacing, the catch-up of its steps, the
// pause keys and what they choose, and the rumble gate.
namespace varn {

class AudioTimeline;
class InputDevices;
class NetworkDriver;
class SessionLoop;
class SessionProbe;
struct LoopCounters;
struct LoopFeedback;
struct RaceCounters;
struct RaceHandover;
struct StepFeedbackRecord;
struct RunFrontend;
struct RunHooks;
struct RunRace;
struct RunShell;
struct RunSound;
namespace audio {
class Service;
} // namespace audio

// Stops every rumble and wheel effect on `devices` and clears the loop's feedback state: both
// players' rumble levels and wheel states and, when a race exists, each player's wheel stop
// appended to the last step's commands `last` and its recorded rumble cleared; the stops are
// marked as sent.
void reset_race_feedback(InputDevices& devices, LoopFeedback& feedback, StepFeedbackRecord& last,
                         bool race_exists);

// Linkup checks at the top of a pass on scene_loading and scene: true when the LAN race is gone or
// its events no longer apply, so the race is to return to the front end. Otherwise, on the race
// screen, the session runs only while the window is active and neither the pause menu nor the LAN
// pause holds it.
bool linkup_race_lost(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                      std::uint64_t now);

// The race's session by its roles while the front end shows the race screen; none otherwise.
SessionRoles race_on_screen(RunFrontend const& front, RunRace const& race);

// Brings the race on screen up to t2 (viewport and due steps, each recorded) before the front end's
// update; the timeline follows the steps.
void catch_up_race(SessionLoop& session, RunShell const& shell, AudioTimeline& timeline,
                   StepRecorder const& record_step, std::uint64_t t2);

// The session's championship save request (before the championship requests).
void session_save_request(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                          RunHooks const& hooks, std::uint64_t t2);

// The pause menu's keys of one pass on the race screen, while the window is active: the back key
// opens the menu (and pauses a LAN race); an open menu takes the keys and a changed audio page is
// applied and saved. Returns what the player chose (none while the menu was closed). `audio` and
// `lan` are none without sound or a LAN session.
race::PauseAction read_pause_keys(SessionRoles const& session, RunShell const& shell, audio::Service* audio,
                                  NetworkDriver* lan, LoopCounters& counters, std::uint64_t t2);

// A championship race while a championship runs.
bool championship_race(SessionProbe const& session, RunRace const& race);

// What the player chose in the pause menu, carried out: resume (a championship race whose save had
// failed saves again first, and stays paused when that fails too), end the qualifying lap, restart
// in place or else rebuild the race, leave, or save and leave (a failed save keeps the race paused
// on its message). A LAN race is left for any restart or leave. Throws std::out_of_range "Pause menu
// action" for a value PauseAction does not name.
void answer_pause_action(SessionRoles const& session, race::PauseAction action, RunShell const& shell,
                         RunSound const& sound, RunFrontend& front, RunRace& race, LoopCounters& counters,
                         RunHooks const& hooks, std::uint64_t t2);

// The session's leave request (the result view is over): a LAN race is left by its host, while a
// joiner stays on its results until the host ends the session or the link drops; a championship
// race is saved and left (kept paused when the save fails), any other asks in the menu first.
void answer_leave_request(SessionRoles const& session, RunShell const& shell, RunSound const& sound,
                          RunFrontend& front, RunRace& race, LoopCounters& counters, RunHooks const& hooks,
                          std::uint64_t t2);

// The rumble gate of every pass on the race screen: reset_race_feedback once no player may feel
// rumble (`allowed` false, see any_rumble_allowed), only on the change into it, as the last step's
// commands (which only a step replaces) would otherwise grow every paused pass. A pass that allows
// a player arms it again.
void rumble_gate(bool allowed, InputDevices& devices, LoopFeedback& feedback, StepFeedbackRecord& last,
                 bool race_exists);

// Draws the race frame when one is due (no FPS limit, or the session's presentation time has come);
// false when none was due. `presented` tells whether the renderer presented it (counted).
bool draw_race_frame(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                     LoopCounters& counters, std::uint32_t width, std::uint32_t height, std::uint64_t t2,
                     bool& presented);

// The pacing of a running race: its next step and presentation; none outside an active race.
std::optional<ScenePacing> race_pacing(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                                       RaceHandover const& handover);

// The window is focused and not minimised.
bool window_active(RunShell const& shell);

// True when player 0 or 1 may feel rumble now.
bool rumble_allowed(RunShell const& shell, RunFrontend const& front, RunRace const& race, unsigned player);
// True when either player may.
bool any_rumble_allowed(RunShell const& shell, RunFrontend const& front, RunRace const& race);

// The event pump's view of the running race.
class RunningRace final : public RacePort {
  public:
    RunningRace(RunShell const& shell, AudioTimeline& timeline, RunFrontend const& front, RunRace const& race,
                StepRecorder const& record_step) noexcept
        : shell_{shell}, timeline_{timeline}, front_{front}, race_{race}, record_step_{record_step}
    {
    }

    bool running() const override;
    bool pause_menu_open() const override;
    bool second_player() const override;
    void record_controls(unsigned player, std::uint64_t time_ns, std::uint32_t mask,
                         std::optional<AnalogControls> const& analog) override;
    void set_window_active(std::uint64_t time_ns, bool active) override;
    void save_time_trial() override;

  private:
    RunShell const& shell_;
    AudioTimeline& timeline_;
    RunFrontend const& front_;
    RunRace const& race_;
    StepRecorder const& record_step_;
};

} // namespace varn
