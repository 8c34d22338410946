/*
 * Runs the program's main loop, from the first clock reading to the shutdown steps. A pass reads
 * the clock, pumps input, brings a running race or the finale up to the time read after the
 * events, lets the front end decide, and then draws, traces and paces. The steps share their state
 * through RunState, and many branch on screen(), which is asked anew because an earlier step may
 * have changed it. Their order matters: t2 from pump_events() feeds the steps after it, and the
 * result of draw() decides whether loading goes on.
 */
#include "app/main_loop.hpp"

#include "app/frontend/championship_requests.hpp"
#include "app/frontend/frontend_actions.hpp"
#include "app/frontend/frontend_music.hpp"
#include "app/frontend/lan_port.hpp"
#include "app/frontend/linkup_service.hpp"
#include "app/race/finale_transition.hpp"
#include "app/race/race_entry.hpp"
#include "app/race/race_exit.hpp"
#include "app/race/running_race.hpp"
#include "app/run_state.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/audio_events.hpp"
#include "app/shell/audio_port.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/options.hpp"
#include "app/shell/screenshot.hpp"
#include "app/shell/shutdown.hpp"
#include "app/shell/window.hpp"
#include "app/trace/diagnostic_trace.hpp"
#include "app/trace/step_diagnostic.hpp"
#include "data/file_error.hpp"
#include "data/utf8_path.hpp"
#include "data/writable_path.hpp"
#include "frontend/model/controller_view.hpp"
#include "frontend/view/frontend_frame.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "gpu/frame.hpp"
#include "gpu/renderer.hpp"
#include "input/input_devices.hpp"
#include "input/input_state.hpp"
#include "overlay/pause_menu.hpp"
#include "session/session_outcome.hpp"
#include "session/session_roles.hpp"

#include <SDL3/SDL.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn {

namespace {

// The copyright screen gives way to the language screen after three seconds.
constexpr std::uint64_t copyright_ns = 2'999'999'999u;

} // namespace

// The third pacing function dereferences the LAN pointer, which may be null, so it may only be
// called when there is a driver; pace() reports lan_active only in that case.
MainLoop::MainLoop(LoopParts const& parts)
    : parts_{parts}, pacing_clock_{[] { return SDL_GetTicksNS(); }, [](std::uint64_t ns) { SDL_DelayNS(ns); },
                                   [lan = parts.lan](std::uint64_t deadline) { lan->wait_until(deadline); }}
{
    RunState& run = parts_.run;
    std::uint64_t const t0 = run.shell.clock.now(SDL_GetTicksNS());
    // One reading starts the audio timeline, the menu time and the trace time, so the first pass
    // measures only the time since construction.
    run.sound.timeline.reset(t0);
    run.counters.frames.menu_reference_ns = t0;
    previous_time_ = t0;
}

void MainLoop::run()
{
    while (pass()) {
    }
}

bool MainLoop::pass()
{
    // The frame count is tested at the start of a pass: with --frames 1 the first presented frame
    // is still traced, pace() skips its wait, and the next pass ends here.
    if (loop_ends()) {
        return false;
    }
    update_lan();
    std::uint64_t const wall = SDL_GetTicksNS();
    std::uint64_t const now = parts_.run.shell.clock.now(wall);
    linkup_checks(now);
    PassTime const time = take_timings(wall, now);
    advance_menu_audio(time.now);
    parts_.run.shell.input.begin_frame(time.now);
    follow_player_count();
    open_input_devices();
    prepare_devices();
    // A second reading, taken later than time.now: the race, the finale and the drawing work with
    // the moment after the events, so input that has just arrived counts in this pass.
    std::uint64_t const t2 = pump_events();
    catch_up_scene(t2);
    publish_after_catch_up(t2);
    DrawableSize const size = update_pointer();
    frontend_pass(time.menu, t2);
    handle_race(t2);
    scene_transitions();
    upkeep(t2);
    DrawResult const drawn = draw(size, t2);
    write_trace_row(time, size, drawn);
    // A quit that arrived during this pass still gets its frame drawn and traced; only loading and
    // pacing are skipped.
    if (parts_.run.shell.input.snapshot().quit_requested) {
        return false;
    }
    if (after_presented_frame(drawn.presented)) {
        return true; // a handled race build failure: the next pass at once
    }
    RunState& run = parts_.run;
    if (step_input_turn(run.shell, run.front, run.race, run.counters.step, drawn.presented, std::cin,
                        std::cout)) {
        return true; // one scripted step: no pacing
    }
    pace(time, drawn.presented);
    return true;
}

frontend::Screen MainLoop::screen() const
{
    // Without a front end this reports the title, so the scene, loading and finale branches stay
    // off.
    FrontendPort const* frontend = parts_.run.front.frontend;
    return frontend != nullptr ? frontend->screen() : frontend::Screen::title;
}

bool MainLoop::loop_ends() const
{
    RunState const& run = parts_.run;
    // A count of 0 means no limit. Passes that present nothing do not count, so the loop can run
    // more passes than the limit.
    return run.shell.input.snapshot().quit_requested ||
           (run.shell.options.frames != 0 && run.counters.frames.presented >= run.shell.options.frames);
}

void MainLoop::update_lan()
{
    if (parts_.lan != nullptr) {
        parts_.lan->update();
    }
}

// The front end's time runs from the last pass or the end of a long transition, the trace's from
// the last pass.
MainLoop::PassTime MainLoop::take_timings(std::uint64_t wall, std::uint64_t now)
{
    LoopCounters& counters = parts_.run.counters;
    PassTime time;
    time.wall = wall;
    time.now = now;
    time.menu = FrameTiming{time.now, time.now - counters.frames.menu_reference_ns};
    time.trace = FrameTiming{time.now, time.now - previous_time_};
    previous_time_ = time.now;
    counters.frames.menu_reference_ns = time.now;
    return time;
}

void MainLoop::advance_menu_audio(std::uint64_t now)
{
    if (screen() != frontend::Screen::scene && screen() != frontend::Screen::championship_finale) {
        parts_.run.sound.timeline.advance(now); // a race or the finale advances it with its own steps
    }
}

void MainLoop::follow_player_count()
{
    RunState& run = parts_.run;
    // local_players remembers the count last handed to the devices, so the assignment and the
    // device refresh run only when the menu's choice changes.
    if (run.front.controller.view != nullptr &&
        run.front.controller.view->race_setup().players != run.counters.local_players) {
        run.counters.local_players = run.front.controller.view->race_setup().players;
        run.shell.devices.set_local_players(run.counters.local_players);
        run.shell.pump.refresh_controller_devices();
    }
}

void MainLoop::prepare_devices()
{
    RunState& run = parts_.run;
    run.shell.devices.set_configured_player(
        run.front.frontend != nullptr ? run.front.frontend->controller_player() : 0);
    run.shell.devices.clear_confirm_latch();
}

std::uint64_t MainLoop::pump_events()
{
    RunShell& shell = parts_.run.shell;
    shell.pump.pump_events();
    std::uint64_t const t2 = shell.clock.now(SDL_GetTicksNS());
    shell.pump.publish_buttons(t2);
    return t2;
}

// A LAN race gone or no longer consistent returns to the front end.
void MainLoop::linkup_checks(std::uint64_t now)
{
    RunState& run = parts_.run;
    if (linkup_race_lost(run.shell, run.front, run.race, now)) {
        return_to_frontend(run.shell, run.sound, run.front, run.race, run.counters.race, run.counters.music);
    }
}

void MainLoop::catch_up_scene(std::uint64_t t2)
{
    RunState& run = parts_.run;
    // With no race on screen the roles are empty and the block is skipped. The race's steps
    // advance the audio timeline themselves, which is why it is passed in.
    if (SessionRoles const session = race_on_screen(run.front, run.race)) {
        catch_up_race(*session.loop, run.shell, run.sound.timeline, run.hooks.record_step, t2);
    }
    if (screen() == frontend::Screen::championship_finale) {
        parts_.finale.catch_up(t2);
    }
}

void MainLoop::publish_after_catch_up(std::uint64_t t2)
{
    // The catch-up ran after the first publication, so the buttons are published again at the same
    // t2. The timeline then moves to t2 whatever the screen; advance_menu_audio() had moved it
    // only to the pass start, and not at all for a race or the finale.
    parts_.run.shell.pump.publish_buttons(t2);
    parts_.run.sound.timeline.advance(t2);
}

MainLoop::DrawableSize MainLoop::update_pointer()
{
    RunShell& shell = parts_.run.shell;
    bool const is_focused = shell.input.snapshot().focused;
    float mouse_x = 0.0f;
    float mouse_y = 0.0f;
    SDL_GetMouseState(&mouse_x, &mouse_y);
    // The size read here is also the one draw() and the trace row use, so pointer mapping and
    // picture agree within a pass.
    auto const [width, height] = window_pixel_size(shell.window.get(), "Read current input viewport");
    LogicalPoint const pointer = shell.window.map_pointer(width, height, mouse_x, mouse_y);
    shell.input.set_pointer(pointer.inside && is_focused && !shell.flags.minimised, pointer.x, pointer.y);
    return DrawableSize{width, height};
}

// The front end decides; the application carries out what it asks for.
void MainLoop::frontend_pass(FrameTiming const& timing, std::uint64_t t2)
{
    RunState& run = parts_.run;
    // Kept from before the update, since update_frontend may change the screen and
    // carry_out_frontend_requests is given the earlier one.
    frontend::Screen const previous_screen = screen();
    if (parts_.linkup) {
        parts_.linkup->refresh_lobby();
    }
    RunFrontend const& front = run.front;
    RunShell& shell = run.shell;
    LoopCounters& counters = run.counters;
    refresh_display_settings(front, shell);
    if (front.frontend != nullptr) {
        update_frontend(*front.frontend, run.sound.audio_port, shell.input, counters.frontend, timing);
    }
    session_save_request(shell, front, run.race, run.hooks, t2);
    carry_out_frontend_requests(shell, run.sound.audio, front, counters.local_players, counters.frontend,
                                counters.settings, run.hooks, previous_screen);
}

// The pause menu while the window is active (its exits may end the race), then the rumble gate.
void MainLoop::handle_race(std::uint64_t t2)
{
    RunState& run = parts_.run;
    SessionRoles const session = race_on_screen(run.front, run.race);
    if (!session) {
        return;
    }
    if (window_active(run.shell)) {
        race::PauseAction const action =
            read_pause_keys(session, run.shell, run.sound.audio, run.race.lan, run.counters, t2);
        // The keys are read first, then the leave request is taken. A leave request wins: the
        // pause action of the same pass is dropped.
        if (session.outcome->take_leave_request()) {
            answer_leave_request(session, run.shell, run.sound, run.front, run.race, run.counters, run.hooks,
                                 t2);
        } else {
            answer_pause_action(session, action, run.shell, run.sound, run.front, run.race, run.counters,
                                run.hooks, t2);
        }
    }
    // Either answer may have ended the race, so the gate looks at run.race again and not at
    // session, whose pointers may be gone. With no race on screen the early return above skips the
    // gate.
    rumble_gate(any_rumble_allowed(run.shell, run.front, run.race), run.shell.devices,
                run.counters.race.feedback, run.counters.race.handover.feedback, run.race.session != nullptr);
}

// The finale's exit, and a loading screen for a race or the finale that is to load.
void MainLoop::scene_transitions()
{
    if (screen() == frontend::Screen::championship_finale) {
        parts_.finale.leave_on_press();
    }
    // With a loading screen already there, the load is not begun a second time.
    if ((screen() == frontend::Screen::scene_loading ||
         screen() == frontend::Screen::championship_finale_loading) &&
        !parts_.run.race.loading_screen) {
        RunState& run = parts_.run;
        begin_race_loading(run.shell, run.sound, run.front, run.race, run.counters.race, run.counters.music,
                           run.counters.frames, run.counters.frontend);
    }
}

// A quit chosen in the menus, SDL text input and the front-end music.
void MainLoop::upkeep(std::uint64_t t2)
{
    RunState& run = parts_.run;
    RunFrontend const& front = run.front;
    RunShell& shell = run.shell;
    LoopCounters& counters = run.counters;
    frontend_upkeep(front, shell, run.sound.audio, counters.music, t2);
}

MainLoop::DrawResult MainLoop::draw(DrawableSize size, std::uint64_t t2)
{
    RunState& run = parts_.run;
    RunShell const& shell = run.shell;
    RunFrontend const& front = run.front;
    RunRace const& race = run.race;
    LoopCounters& counters = run.counters;
    DrawResult result;
    // Nothing is drawn and presented stays false, so the frame count and the race and finale
    // loading, which wait for a presented frame, stand still.
    if (run.shell.flags.minimised || size.width == 0 || size.height == 0) {
        return result;
    }
    std::uint64_t const frame_start = SDL_GetTicksNS();
    bool drawn = true;
    switch (screen()) {
    case frontend::Screen::scene:
        // The race and loading functions are handed the counters; the finale and menu branches
        // count their presented frame here. A frame counted twice would end a --frames run early.
        drawn = draw_race_frame(shell, front, race, counters, size.width, size.height, t2, result.presented);
        break;
    case frontend::Screen::championship_finale:
        result.presented = parts_.finale.draw(t2, size.width, size.height);
        run.counters.frames.presented += result.presented ? 1 : 0;
        break;
    case frontend::Screen::scene_loading:
    case frontend::Screen::championship_finale_loading:
        result.presented = draw_loading_frame(shell, front, race, counters.race.loading, counters.frames);
        break;
    default:
        if (run.front.frontend_resources) {
            gpu::Frame frame;
            frontend::compose_frontend_frame(frame, *run.front.frontend_resources,
                                             *run.front.frontend->model());
            result.presented = run.shell.renderer.draw(frame, true);
            run.counters.frames.presented += result.presented ? 1 : 0;
        }
        break;
    }
    if (drawn && result.presented) {
        gpu::FrameStatistics const& s = run.shell.renderer.statistics();
        std::uint64_t const spent = SDL_GetTicksNS() - frame_start;
        std::uint64_t const renderer_work =
            s.gpu_wait_ns + s.gpu_upload_ns + s.gpu_encode_ns + s.gpu_submit_ns;
        // The time not spent in the renderer. Drawing for 5 ms with 3 ms of renderer work leaves 2
        // ms; should the work exceed the measured time, 0 is kept, as the unsigned difference
        // would wrap.
        result.preparation_ns = spent > renderer_work ? spent - renderer_work : 0;
    }
    return result;
}

// The trace row's arguments that every row shares.
FrameTraceInput MainLoop::trace_row(std::uint64_t row_pass, FrameTiming const& timing)
{
    RunState const& run = parts_.run;
    // Several fields point into live state, such as the input snapshot and the feedback, so a row
    // must be written before that state changes. The presentation result, size and preparation
    // time are left for the caller to fill in.
    FrameTraceInput row;
    row.pass = row_pass;
    row.presented_frames = run.counters.frames.presented;
    row.timestamp_ns = timing.now_ns;
    row.elapsed_ns = timing.delta_ns;
    row.input = &run.shell.input.snapshot();
    row.minimized = run.shell.flags.minimised;
    row.preferences = &run.shell.effective;
    row.controller = run.front.controller.view;
    row.audio = run.sound.audio;
    row.frontend_cues = run.counters.frontend.cues;
    row.loading_step = run.counters.race.loading.step;
    row.scene_vertices = run.counters.race.scene_vertices;
    row.session = run.race.session.get();
    row.feedback = &run.counters.race.handover.feedback;
    row.extras.saves = run.counters.frontend.extras_saves;
    row.extras.cheat_announcements = run.counters.frontend.cheat_announcements;
    row.extras.cheat_sample = run.counters.frontend.cheat_sample;
    row.settings = run.counters.settings;
    row.commentary = parts_.championships.commentary();
    row.finale = parts_.finale.trace_values();
    row.statistics = run.shell.renderer.statistics();
    row.live_objects = run.shell.renderer.live_objects();
    row.resident_kb = resident_memory_kb();
    row.heap_kb = heap_in_use_kb();
    return row;
}

void MainLoop::write_trace_row(PassTime const& time, DrawableSize size, DrawResult const& drawn)
{
    // Counted without a trace too, so the number is that of the pass itself; the first pass is 1.
    ++pass_;
    if (parts_.traces == nullptr) {
        return;
    }
    FrameTraceInput row = trace_row(pass_, time.trace);
    row.presented = drawn.presented;
    row.width = size.width;
    row.height = size.height;
    row.frame_prepare_ns = drawn.preparation_ns;
    parts_.traces->write_frame(row);
}

// After a presented frame: the copyright step, the finale's next loading stage or the race build.
// True when the race build failed and was handled (the next pass starts at once).
bool MainLoop::after_presented_frame(bool presented)
{
    copyright_step(presented);
    if (presented && screen() == frontend::Screen::championship_finale_loading) {
        // One call per presented frame, so a loading picture reaches the window between stages.
        parts_.finale.loading_stage();
    }
    RunState& run = parts_.run;
    return presented && screen() == frontend::Screen::scene_loading &&
           build_race_step(run.shell, run.sound, run.front, run.race, run.counters.race, run.counters.music,
                           run.counters.frames, run.counters.frontend);
}

// Gamepads and wheels start in the pass after the first presented frame: their start is no part of
// the title's first frame.
void MainLoop::open_input_devices()
{
    RunState& run = parts_.run;
    if (run.counters.frames.presented != 0 && !run.shell.devices.is_open()) {
        run.shell.devices.open();
        run.shell.pump.refresh_controller_devices();
    }
}

// The copyright screen loads the front end on its first presented frame and gives way to the
// language screen after three seconds or at a key press.
void MainLoop::copyright_step(bool presented)
{
    RunState& run = parts_.run;
    FrontendPort* const frontend = run.front.frontend;
    if (frontend == nullptr || frontend->screen() != frontend::Screen::copyright ||
        (!presented && run.front.frontend_resources)) {
        return;
    }
    std::uint64_t const copyright_now = run.shell.clock.now(SDL_GetTicksNS());
    if (!copyright_started_) {
        copyright_started_ = true;
        // Taken before the loading below, so loading counts towards the three seconds: if it takes
        // four, the next presented frame ends the screen.
        copyright_start_ns_ = copyright_now;
    }
    if (!frontend_loaded_) {
        if (run.front.frontend_resources) {
            run.front.frontend_resources->load();
            frontend->set_default_player_names(run.front.frontend_resources->default_names());
        }
        if (run.sound.audio_port != nullptr && !frontend_cues_loaded_) {
            run.sound.audio_port->load_frontend_cues(run.race.store);
            frontend_cues_loaded_ = true;
        }
        if (run.sound.audio != nullptr) {
            run.counters.music.frontend_loaded =
                load_music_if_present(*run.sound.audio, 2, run.shell.resources_root);
        }
        frontend_loaded_ = true;
        return;
    }
    InputSnapshot const& snapshot = run.shell.input.snapshot();
    // Bit 0x40 of pressed does not end the screen by itself: 0x40 & ~0x40 is 0, while 0x41 leaves
    // 0x01. any_press is a separate way to end it, and neither counts without focus.
    bool const pressed = snapshot.focused && (snapshot.any_press || (snapshot.pressed & ~0x40u) != 0);
    // An elapsed time of 2,999,999,999 ns still stays, 3,000,000,000 ns leaves. Without resources
    // there is no picture to hold, so the screen ends at the first call after loading.
    if (run.front.frontend_resources && copyright_now - copyright_start_ns_ <= copyright_ns && !pressed) {
        return;
    }
    // The front-end music starts as the copyright screen ends.
    if (run.sound.audio != nullptr) {
        play_music_if_loaded(*run.sound.audio, 2, copyright_now);
    }
    // One reading restarts the music times, the menu reference and the audio timeline together, so
    // the front end's first step and its sounds are measured from the same moment.
    run.counters.music.next_check_ns = copyright_now + frontend_music_period_ns;
    run.counters.music.start_ns = copyright_now;
    run.counters.frames.menu_reference_ns = copyright_now;
    run.sound.timeline.reset(copyright_now);
    frontend->initialize();
}

void MainLoop::pace(PassTime const& time, bool presented)
{
    RunState& run = parts_.run;
    if (run.shell.options.frames != 0 && run.counters.frames.presented >= run.shell.options.frames) {
        return; // the last frame is presented: no wait before the exit
    }
    PacingInput pacing;
    // SDL ticks and not the application clock, because pacing_clock_ reads and waits in SDL time.
    pacing.frame_start_ns = time.wall;
    pacing.fps_limit = run.shell.effective.video.fps_limit;
    pacing.presented = presented;
    pacing.focused = run.shell.input.snapshot().focused;
    pacing.window_hidden =
        (SDL_GetWindowFlags(run.shell.window.get()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    pacing.lan_active = parts_.lan != nullptr && parts_.lan->phase() != network::SessionPhase::idle;
    // A race's pacing comes first; the finale's is asked for only when there is none.
    pacing.scene = race_pacing(run.shell, run.front, run.race, run.counters.race.handover);
    if (!pacing.scene && screen() == frontend::Screen::championship_finale && !run.shell.flags.minimised) {
        pacing.scene = parts_.finale.pacing();
    }
    pace_frame(pacing, pacing_clock_);
}

void MainLoop::shut_down()
{
    RunState& run = parts_.run;
    // The assignments only collect closures; nothing happens until run_shutdown() at the end.
    // Steps that do not apply stay unset, such as leaving the LAN session without a driver.
    ShutdownSteps steps;
    if (parts_.lan != nullptr) {
        steps.leave_lan_session = [this] { parts_.lan->shutdown(); };
    }
    if (!run.shell.options.screenshot.empty()) {
        steps.write_screenshot = [&run] {
            if (run.counters.frames.presented == 0) {
                throw std::runtime_error("No presented frame is available for the requested screenshot");
            }
            std::filesystem::path const& file = run.shell.options.screenshot;
            // Checked before create_parent_directories, so a refused path leaves no new
            // directories behind.
            check_writable_path(file, run.shell.paths.game_data_root, run.shell.paths.bundled_data_root);
            // The player named the file on the command line: the message names the option too.
            about_file("--screenshot " + display_path(file), [&] {
                create_parent_directories(file);
                std::vector<std::uint32_t> const pixels = run.shell.renderer.read_back_window();
                save_screenshot_png(file, pixels, run.shell.renderer.target_width(),
                                    run.shell.renderer.target_height());
            });
        };
    }
    steps.reset_race_feedback = [&run] {
        reset_race_feedback(run.shell.devices, run.counters.race.feedback,
                            run.counters.race.handover.feedback, run.race.session != nullptr);
    };
    steps.save_time_trial = [this] { parts_.race.save_time_trial(); };
    if (run.front.controller.view != nullptr) {
        steps.save_championship = [&run] {
            if (!run.hooks.save_championship_progress()) {
                // The save's own message names the file and the reason; the menu's notice does not.
                std::string reason =
                    run.hooks.championship_progress_failure ? run.hooks.championship_progress_failure() : "";
                // The reason is the hook's text when the hook is set and gives one; otherwise the
                // controller's championship error is thrown.
                throw std::runtime_error(
                    reason.empty() ? std::string(run.front.controller.view->championship_error()) : reason);
            }
        };
    }
    steps.drop_commentary = [this] { parts_.championships.drop_commentary(); };
    steps.send_shutdown_event = [&run] {
        run.sound.audio_events.send(run.shell.clock.now(SDL_GetTicksNS()), audio::event_shutdown, 0);
    };
    steps.write_last_trace_row = [this, &run] {
        run.shell.input.begin_frame(run.shell.clock.now(SDL_GetTicksNS()));
        if (parts_.traces != nullptr) {
            // The time is read back from the snapshot, so the row's timestamp and its input belong
            // to the same begin_frame().
            std::uint64_t const now = run.shell.input.snapshot().timestamp_ns;
            auto const [width, height] =
                window_pixel_size(run.shell.window.get(), "Read current input viewport");
            // This row belongs to no pass and takes the next number: after 10 counted passes it is
            // 11.
            FrameTraceInput row = trace_row(pass_ + 1, FrameTiming{now, now - previous_time_});
            row.width = width;
            row.height = height;
            parts_.traces->write_frame(row);
        }
    };
    run_shutdown(steps);
}

} // namespace varn
