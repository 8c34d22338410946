/*
 * Carries a race under way through the application's loop: it catches the simulation up, answers
 * the pause menu, saves results, draws frames and gates the force feedback. Its functions reach
 * the session through SessionRoles, which is empty without a session, and share the loop counters,
 * the handover and the effective settings. A pause key becomes an action in read_pause_keys, and
 * answer_pause_action then resumes, restarts or leaves. Once a race is left its session is gone,
 * so the roles taken from it must not be used afterwards. A failed save keeps the race open,
 * paused on a notice.
 */
#include "app/race/running_race.hpp"

#include "app/frontend/frontend_actions.hpp"
#include "app/race/loop_counters.hpp"
#include "app/race/race_entry.hpp"
#include "app/race/race_exit.hpp"
#include "app/saves/preferences_file.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/frontend_port.hpp"
#include "app/shell/options.hpp"
#include "app/shell/run_groups.hpp"
#include "app/shell/window.hpp"
#include "app/trace/step_diagnostic.hpp"
#include "audio/service.hpp"
#include "data/writable_path.hpp"
#include "frontend/model/controller_view.hpp"
#include "gpu/renderer.hpp"
#include "input/control_bits.hpp"
#include "input/input_devices.hpp"
#include "input/input_state.hpp"
#include "network/message.hpp"
#include "network/network_driver.hpp"
#include "overlay/pause_menu.hpp"
#include "race/race_mode.hpp"
#include "race/session.hpp"
#include "session/race_frame.hpp"
#include "session/session_input.hpp"
#include "session/session_loop.hpp"
#include "session/session_outcome.hpp"
#include "session/session_pause.hpp"
#include "session/session_probe.hpp"
#include "session/session_roles.hpp"
#include "session/split_screen_player.hpp"
#include "session/time_trial_save.hpp"
#include "simulation/motion.hpp"
#include "track/scene_selection.hpp"
#include "track/track_scene_content.hpp"
#include "track/track_table.hpp"

#include <SDL3/SDL.h>
#include <iostream>
#include <stdexcept>

namespace varn {

namespace {

// Whether this pass's rumble gate sends the stops: on the change into no player allowed only.
bool feedback_stops_due(LoopFeedback& feedback, bool allowed) noexcept
{
    // An allowed pass clears the flag and so arms the next stop. The flag is set by
    // reset_race_feedback, not here. Passes that are allowed, refused and refused again give
    // false, true and false.
    if (allowed) {
        feedback.stopped = false;
        return false;
    }
    return !feedback.stopped;
}

// Publishes the LAN pause message; true when the LAN race is paused afterwards.
bool publish_lan_pause(NetworkDriver& lan, bool paused)
{
    NetworkRuntime& runtime = lan.runtime();
    // The answer is read from the race after the message went out, not taken from the value sent.
    // A resume can therefore still find the race paused, and callers must go by the result.
    // Without a LAN race it is false.
    runtime.publish(network::Pause{paused});
    network::LinkupRace const* race = runtime.race();
    return race != nullptr && race->paused();
}

// A pending Time Trial result (ghost and records); false with the session's message on failure.
bool save_pending_time_trial(RunShell const& shell, RunFrontend const& front, SessionOutcome& session)
{
    // Without a book there is nothing to save to, which counts as success, so that leaving is not
    // held up.
    if (front.time_trial_book == nullptr) {
        return true;
    }
    TimeTrialSaveRoots const roots{shell.paths.save_data_root, shell.paths.game_data_root,
                                   shell.paths.bundled_data_root};
    return session.save_time_trial(roots, *front.time_trial_book);
}

bool save_progress(RunHooks const& hooks)
{
    // A run without a save hook counts as saved, so callers go on as after a real save.
    return !hooks.save_championship_progress || hooks.save_championship_progress();
}

// A failed championship save keeps the race paused with the controller's message.
void pause_on_save_failure(SessionPause& session, frontend::ControllerView const& controller,
                           audio::Settings const& audio, std::uint64_t t2)
{
    // The notice does more than show a message: save_again_before_resume takes a notice left on a
    // championship race as the sign that its progress still has to be saved.
    session.set_notice(std::string(controller.championship_error()));
    session.pause_for_notice(audio, t2);
}

void resume(SessionLoop& session, RunShell const& shell, NetworkDriver* lan, std::uint64_t t2)
{
    shell.pump.apply_focus_rumble();
    bool active = true;
    // A local race always becomes active again. A LAN race does so only if it is no longer paused
    // once this player's pause is withdrawn. `lan` must be set for a Linkup session.
    if (session.linkup()) {
        active = !publish_lan_pause(*lan, false);
    }
    session.set_active(t2, active);
    shell.pump.publish_buttons(t2);
}

// The pause menu's audio page changed the settings: applied at once and written to the file.
void apply_pause_audio(SessionRoles const& session, RunShell const& shell, audio::Service& audio,
                       LoopCounters& counters, std::uint64_t t2)
{
    // The effective settings are written first, because the audio service, the music choice and
    // the preferences file below all take their values from them.
    shell.effective.audio = session.pause->pause_menu().audio_settings();
    audio.apply_settings(shell.effective.audio);
    // Music counts as on only when the player wants it and the race's music was loaded. The track
    // starts or stops only when that answer changes, so other audio changes leave it playing
    // undisturbed. Switching it on starts the music track of the race's own course.
    bool const music = shell.effective.audio.game_music && counters.music.race_loaded;
    if (music != session.loop->game_music()) {
        session.loop->set_game_music(music);
        if (!music) {
            audio.stop_music();
        } else {
            audio.play_music(scene::track_table_entry(session.probe->content().selection.track).music_track,
                             t2, 1.0f);
        }
    }
    // The request is counted before the attempt and the save after it, so the two counts differ by
    // the number of failures: five requests with one failure give four saves.
    ++counters.settings.requests;
    // A path that is refused or a write that fails ends here, not in the race. The new settings
    // stay in effect for this run, with the error flag set and the reason on the error stream.
    try {
        check_writable_path(shell.paths.preferences_file, shell.paths.game_data_root,
                            shell.paths.bundled_data_root);
        save_preferences(shell.paths.preferences_file, shell.effective);
        ++counters.settings.saved;
        counters.settings.error = false;
    } catch (std::exception const& failure) {
        counters.settings.error = true;
        std::cerr << "Pause settings: " << failure.what() << '\n';
    }
}

// Before a resume: a championship race whose save had failed saves again; false, with the race kept
// paused on its notice, when that fails too.
bool save_again_before_resume(SessionRoles const& session, RunShell const& shell, RunRace const& race,
                              RunHooks const& hooks, std::uint64_t t2)
{
    // The order matters: the save runs only for a championship race that still has a notice, so an
    // ordinary resume writes nothing. When the save fails again the notice stays, and the next
    // resume tries once more.
    if (!championship_race(*session.probe, race) || session.pause->notice().empty() || save_progress(hooks)) {
        return true;
    }
    session.pause->pause_for_notice(shell.effective.audio, t2);
    return false;
}

// Resumes the race (and a LAN race's pause); a championship race's notice goes.
void resume_race(SessionRoles const& session, RunShell const& shell, RunRace const& race, std::uint64_t t2)
{
    // Clearing the notice also ends the retries, since the next resume then finds no failed save
    // to repeat. In other modes the notice is left alone.
    if (championship_race(*session.probe, race)) {
        session.pause->set_notice({});
    }
    resume(*session.loop, shell, race.lan, t2);
}

// Restarts the race in place at once, on a fresh schedule, presentation and timeline.
void restart_in_place(SessionLoop& session, RunShell const& shell, AudioTimeline& timeline,
                      AssetStore const& store, RaceHandover& handover, std::uint64_t t2)
{
    shell.pump.apply_focus_rumble();
    session.restart(store, t2, window_active(shell));
    session.advance_snapshots(shell.clock.now(SDL_GetTicksNS()));
    // The clock is read again because the restart and its snapshots took time after `t2`. The
    // schedule, the next frame, the buttons and the timeline then all begin at this one instant.
    std::uint64_t const t = shell.clock.now(SDL_GetTicksNS());
    session.start_schedule(t);
    handover.next_presentation_ns = t;
    shell.pump.publish_buttons(t);
    timeline.reset(t);
}

// The pending Time Trial result; false, with the race paused on the session's message, on failure.
bool save_time_trial_in_race(SessionRoles const& session, RunShell const& shell, RunFrontend const& front,
                             std::uint64_t t2)
{
    if (save_pending_time_trial(shell, front, *session.outcome)) {
        return true;
    }
    session.pause->pause_for_notice(shell.effective.audio, t2);
    return false;
}

// The running championship's progress; false, with the race paused on the controller's message, on
// failure.
bool save_championship_in_race(SessionPause& session, audio::Settings const& audio, RunFrontend const& front,
                               RunHooks const& hooks, std::uint64_t t2)
{
    if (save_progress(hooks)) {
        return true;
    }
    pause_on_save_failure(session, *front.controller.view, audio, t2);
    return false;
}

// A joiner whose host still holds the session.
bool host_holds_session(NetworkDriver const* lan)
{
    // False for a host, for a session that is idle or failed, and without a LAN driver. In those
    // cases nobody else's session is left to wait for.
    if (lan == nullptr) {
        return false;
    }
    network::SessionState const& state = lan->runtime().state();
    return !state.hosting && state.phase != network::SessionPhase::idle &&
           state.phase != network::SessionPhase::failed;
}

// Leaves the race with the loop's counters and hooks (see leave_race).
void leave_with(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                LoopCounters& counters, RunHooks const& hooks, bool rebuild)
{
    leave_race(shell, sound, front, race, counters.race, counters.music, counters.finale_camera,
               hooks.play_championship_commentary, rebuild);
}

} // namespace

void reset_race_feedback(InputDevices& devices, LoopFeedback& feedback, StepFeedbackRecord& last,
                         bool race_exists)
{
    // The devices are stopped whether or not a race exists, and the rumble and wheel state of both
    // players returns to its start. Only with a race are the stops also added to the last step's
    // record, with its rumble set to zero, so that the record matches what was sent. Setting
    // `stopped` at the end keeps rumble_gate from sending the stops again.
    devices.stop_all_feedback();
    reset_gamepad_rumble(feedback.rumble_level[0]);
    reset_gamepad_rumble(feedback.rumble_level[1]);
    for (std::size_t player = 0; player < 2; ++player) {
        WheelHapticCommand const stop = reset_wheel_haptics(feedback.wheel_state[player]);
        if (race_exists) {
            last.commands[player].push_back(stop);
        }
    }
    if (race_exists) {
        last.recorded_rumble = 0;
    }
    feedback.stopped = true;
}

bool linkup_race_lost(RunShell const& shell, RunFrontend const& front, RunRace const& race, std::uint64_t now)
{
    // More than a question: on the way to its answer it applies the LAN race's waiting events and,
    // on the race screen, sets whether the race is active. False means either that the race goes
    // on or that no Linkup race is loading or running.
    if (front.controller.view == nullptr || race.lan == nullptr ||
        front.controller.view->race_setup().mode != race::RaceMode::linkup) {
        return false;
    }
    frontend::Screen const screen = front.frontend->screen();
    if (screen != frontend::Screen::scene && screen != frontend::Screen::scene_loading) {
        return false;
    }
    // On the race or loading screen a missing LAN race means it was lost, even before the session
    // has been built. This test therefore comes before the one for a session.
    network::LinkupRace const* lan_race = race.lan->runtime().race();
    if (lan_race == nullptr) {
        return true;
    }
    // While the race still loads there may be no session yet, and so nothing that could take the
    // events. That is not a loss.
    SessionRoles const session{race.session.get()};
    if (!session || !session.loop->linkup()) {
        return false;
    }
    if (!session.loop->consume_linkup_events()) {
        return true;
    }
    // Worked out afresh on each call, since another player's pause can come or go with the events
    // just applied. During loading the session is left as it is.
    if (screen == frontend::Screen::scene) {
        session.loop->set_active(now, window_active(shell) && !session.pause->pause_menu().is_open() &&
                                          !lan_race->paused());
    }
    return false;
}

SessionRoles race_on_screen(RunFrontend const& front, RunRace const& race)
{
    // The loading screen does not count as the race's screen. Callers test the result, which is
    // empty on another screen and when no session exists.
    if (front.frontend == nullptr || front.frontend->screen() != frontend::Screen::scene) {
        return {};
    }
    return SessionRoles(race.session.get());
}

void catch_up_race(SessionLoop& session, RunShell const& shell, AudioTimeline& timeline,
                   StepRecorder const& record_step, std::uint64_t t2)
{
    auto const [width, height] = window_pixel_size(shell.window.get(), "Read visibility viewport");
    // A window without pixels, as when it is minimised, keeps the last viewport. The race still
    // advances to `t2`.
    if (width > 0 && height > 0) {
        session.set_viewport(width, height, shell.effective.split_vertical);
    }
    // The session drives the audio timeline through the callback, at times of its own choosing up
    // to the catch-up, so that sound and simulation move on together.
    session.advance_recorded(
        t2, [&timeline](std::uint64_t t) { timeline.advance(t); }, record_step);
}

void session_save_request(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                          RunHooks const& hooks, std::uint64_t t2)
{
    SessionRoles const session{race.session.get()};
    if (!session || !session.outcome->take_championship_save_request()) {
        return;
    }
    // A success removes the notice of an earlier failure. A failure has already paused the race
    // with the controller's message, and a later resume or leave saves again.
    if (save_championship_in_race(*session.pause, shell.effective.audio, front, hooks, t2)) {
        session.pause->set_notice({});
    }
}

bool championship_race(SessionProbe const& session, RunRace const& race)
{
    // The mode alone is not enough: there must also be a running championship whose progress can
    // be saved.
    return session.race_mode() == race::RaceMode::championship && race.championship;
}

race::PauseAction read_pause_keys(SessionRoles const& session, RunShell const& shell, audio::Service* audio,
                                  NetworkDriver* lan, LoopCounters& counters, std::uint64_t t2)
{
    InputSnapshot const& input = shell.input.snapshot();
    // With the menu closed only the back control matters. The press that opens the menu ends the
    // pass with no action, so the menu does not also take it as its own key.
    if (!session.pause->pause_menu().is_open()) {
        if ((input.pressed & control_back) != 0) {
            session.pause->open_pause_menu(shell.effective.audio, t2);
            if (session.loop->linkup()) {
                publish_lan_pause(*lan, true);
            }
        }
        return race::PauseAction::none;
    }
    race::PauseMenuResult const result = session.pause->take_pause_keys(input);
    // Changed settings are applied before the action is returned, so a restart or leave chosen in
    // the same pass already finds them in effect.
    if (result.settings_changed && audio != nullptr) {
        apply_pause_audio(session, shell, *audio, counters, t2);
    }
    return result.action;
}

void answer_pause_action(SessionRoles const& session, race::PauseAction action, RunShell const& shell,
                         RunSound const& sound, RunFrontend& front, RunRace& race, LoopCounters& counters,
                         RunHooks const& hooks, std::uint64_t t2)
{
    // Leaving ends the session behind `session`, so each branch below returns right after this
    // call and touches the roles no more.
    auto const leave = [&](bool rebuild) { leave_with(shell, sound, front, race, counters, hooks, rebuild); };
    switch (action) {
    case race::PauseAction::none:
        return;
    case race::PauseAction::resume:
        // A championship save that fails again keeps the race paused. The other modes pass
        // straight through.
        if (save_again_before_resume(session, shell, race, hooks, t2)) {
            resume_race(session, shell, race, t2);
        }
        return;
    case race::PauseAction::end_qualifying:
        session.pause->end_qualifying_lap();
        resume_race(session, shell, race, t2);
        return;
    case race::PauseAction::restart:
        if (!session.loop->linkup() && session.loop->can_restart()) {
            restart_in_place(*session.loop, shell, sound.timeline, race.store, counters.race.handover, t2);
        } else {
            leave(true); // a LAN race is left, any other rebuilt
        }
        return;
    case race::PauseAction::leave:
        leave(false);
        return;
    case race::PauseAction::leave_time_trial:
        // The race is left only once its result is saved. On failure the session stays, and with
        // it the result for another try.
        if (save_time_trial_in_race(session, shell, front, t2)) {
            leave(false);
        }
        return;
    case race::PauseAction::leave_championship:
        if (save_championship_in_race(*session.pause, shell.effective.audio, front, hooks, t2)) {
            leave(false);
        }
        return;
    }
    // Each listed action returns above, so only a value outside the enumeration gets here.
    throw std::out_of_range("Pause menu action");
}

void answer_leave_request(SessionRoles const& session, RunShell const& shell, RunSound const& sound,
                          RunFrontend& front, RunRace& race, LoopCounters& counters, RunHooks const& hooks,
                          std::uint64_t t2)
{
    if (session.loop->linkup()) {
        // A joiner that left here would never hear how its host's session ends: it stays on its
        // results until the host ends it or the link drops, and the Linkup checks then say which.
        if (!host_holds_session(race.lan)) {
            leave_with(shell, sound, front, race, counters, hooks, false);
        }
    } else if (!championship_race(*session.probe, race)) {
        // Outside a championship the player is asked first. A championship race saves its progress
        // and leaves without a question, or stays paused on the notice when the save fails.
        session.pause->open_leave_question(shell.effective.audio, t2);
    } else if (save_championship_in_race(*session.pause, shell.effective.audio, front, hooks, t2)) {
        leave_with(shell, sound, front, race, counters, hooks, false);
    }
}

void rumble_gate(bool allowed, InputDevices& devices, LoopFeedback& feedback, StepFeedbackRecord& last,
                 bool race_exists)
{
    if (feedback_stops_due(feedback, allowed)) {
        reset_race_feedback(devices, feedback, last, race_exists);
    }
}

bool draw_race_frame(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                     LoopCounters& counters, std::uint32_t width, std::uint32_t height, std::uint64_t t2,
                     bool& presented)
{
    // Two answers are given: the return value tells whether a frame was composed, `presented`
    // whether the renderer also showed it. It is cleared first so that the early returns report no
    // frame.
    presented = false;
    SessionRoles const session{race.session.get()};
    if (!session) {
        return false;
    }
    std::uint64_t& next_presentation_ns = counters.race.handover.next_presentation_ns;
    std::uint32_t const fps_limit = shell.effective.video.fps_limit;
    bool const scripted = step_diagnostic_applies(shell, front, race) && counters.step.started;
    // A scripted run takes its frames from the step diagnostic and ignores the frame limit.
    // Otherwise a limit of 0 draws on each call, and any other limit waits for the stored time.
    bool const due = scripted ? scripted_presentation_due(*session.probe, counters.step)
                              : fps_limit == 0 || next_presentation_ns <= t2;
    if (!due) {
        return false;
    }
    bool const current = shell.options.step_input && !shell.flags.step_live;
    ComposedRaceFrame const composed =
        session.loop->compose_frame(shell.renderer, width, height, shell.effective.split_vertical, t2,
                                    current, front.controller.view->language());
    presented = shell.renderer.draw(*composed.frame, false);
    if (presented) {
        ++counters.frames.presented;
    }
    // The next frame is counted from `t2` and not from the time this one was due, so a late frame
    // delays the following ones and no burst makes up for it. A limit of 60 gives 1'000'000'000 /
    // 60 = 16'666'666 ns. The time moves on even when the frame was not shown.
    if (fps_limit != 0) {
        next_presentation_ns = t2 + 1'000'000'000 / fps_limit;
    }
    counters.race.scene_vertices = composed.vertex_estimate;
    return true;
}

std::optional<ScenePacing> race_pacing(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                                       RaceHandover const& handover)
{
    SessionRoles const session = race_on_screen(front, race);
    // No pacing while the race is off the screen, minimised or inactive, as its step and frame
    // times then give the loop nothing to wait for.
    if (!session || shell.flags.minimised || !session.loop->active()) {
        return std::nullopt;
    }
    return ScenePacing{shell.clock.now(SDL_GetTicksNS()), session.loop->next_step_ns(),
                       handover.next_presentation_ns};
}

bool window_active(RunShell const& shell)
{
    return shell.input.snapshot().focused && !shell.flags.minimised;
}

bool rumble_allowed(RunShell const& shell, RunFrontend const& front, RunRace const& race, unsigned player)
{
    SessionRoles const session = race_on_screen(front, race);
    if (!session) {
        return false;
    }
    // These conditions stop the rumble for both players alike, while the ones below look at the
    // one player's car and settings.
    if (!session.loop->running() || session.pause->pause_menu().is_open() || session.probe->race_over() ||
        !window_active(shell)) {
        return false;
    }
    simulation::Motion const* body = nullptr;
    // Player 1 has a car here only in split screen. Otherwise `body` stays null and the answer is
    // false, so no second controller rumbles in a race with one local player.
    if (player == 0) {
        body = &session.probe->player_body();
    } else if (SplitScreenPlayer const* second = session.probe->second_player()) {
        body = &second->body;
    }
    if (body == nullptr || body->ai_controlled() || body->body().motion_boundary != 0) {
        return false;
    }
    InputProfile const& profile = player == 0 ? shell.effective.player_one : shell.effective.player_two;
    return profile.input_rumble;
}

bool any_rumble_allowed(RunShell const& shell, RunFrontend const& front, RunRace const& race)
{
    return rumble_allowed(shell, front, race, 0) || rumble_allowed(shell, front, race, 1);
}

bool RunningRace::running() const
{
    // The session is tested first because its roles are used without a check. With no race this
    // and the next two queries answer false.
    return race_.session && SessionRoles(race_.session.get()).loop->running();
}

bool RunningRace::pause_menu_open() const
{
    return race_.session && SessionRoles(race_.session.get()).pause->pause_menu().is_open();
}

bool RunningRace::second_player() const
{
    return race_.session && SessionRoles(race_.session.get()).probe->second_player() != nullptr;
}

void RunningRace::record_controls(unsigned player, std::uint64_t time_ns, std::uint32_t mask,
                                  std::optional<AnalogControls> const& analog)
{
    // Needs a live session, unlike the two methods below, which return when there is none.
    SessionRoles const session{race_.session.get()};
    // Without a second local player, player 1's controls are player one's.
    std::uint32_t const to = player == 1 && session.probe->second_player() != nullptr ? 1 : 0;
    session.input->record_controls(to, time_ns, mask, analog);
}

void RunningRace::set_window_active(std::uint64_t time_ns, bool active)
{
    if (!race_.session) {
        return;
    }
    SessionRoles const session{race_.session.get()};
    // The race is brought up to `time_ns` before its state changes, so that the steps before the
    // focus change still run as they were. The timeline then moves to the same time even when no
    // race is on the screen.
    if (race_on_screen(front_, race_)) {
        catch_up_race(*session.loop, shell_, timeline_, record_step_, time_ns);
    }
    timeline_.advance(time_ns);
    bool lan_paused = false;
    if (session.loop->linkup()) {
        // Losing the focus pauses the LAN race for everybody. Getting it back sends the state of
        // the pause menu, so a menu left open keeps the race paused.
        lan_paused = publish_lan_pause(*race_.lan, active ? session.pause->pause_menu().is_open() : true);
    }
    session.loop->set_window_focus(active);
    // The race runs again only with the window active, the menu closed and no LAN pause in force.
    // Returning to a window with an open menu therefore leaves it stopped.
    session.loop->set_active(time_ns, active && !session.pause->pause_menu().is_open() && !lan_paused);
}

void RunningRace::save_time_trial()
{
    SessionRoles const session{race_.session.get()};
    if (!session) {
        return;
    }
    // A failure is thrown to the caller here, where save_time_trial_in_race would pause the race
    // on a notice. With no session there is no result, and the call does nothing.
    if (!save_pending_time_trial(shell_, front_, *session.outcome)) {
        throw std::runtime_error(session.outcome->time_trial_save_failure()); // the failed save's reason
    }
}

} // namespace varn
