/*
 * Takes the game from the front end into a running race over several passes of the main loop.
 * begin_scene_loading silences and frees the front end and puts up a loading screen;
 * enter_race_scene then runs one stage per call, chosen by loading.step: session, presentation,
 * start. pump_loading runs before each stage and is also handed to the asset store and the
 * pipeline preparation as a callback, to keep events, network and loading frames going. In a
 * Linkup race it stops the load by throwing NetworkLoadInterrupted, which begin_race_loading and
 * build_race_step turn into a return to the front end and a result of true.
 */
#include "app/race/race_entry.hpp"

#include "app/race/loop_counters.hpp"
#include "app/race/race_exit.hpp"
#include "app/race/running_race.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/audio_port.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/frontend_port.hpp"
#include "app/shell/run_groups.hpp"
#include "app/shell/window.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/graphics_detail.hpp"
#include "data/utf8_path.hpp"
#include "frontend/model/controller_view.hpp"
#include "frontend/model/frontend_loop.hpp"
#include "frontend/model/linkup_texts.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "gpu/renderer.hpp"
#include "input/control_bits.hpp"
#include "input/input_state.hpp"
#include "network/message.hpp"
#include "network/network_driver.hpp"
#include "overlay/loading_screen.hpp"
#include "race/championship_state.hpp"
#include "race/race_mode.hpp"
#include "race/time_trial_ghost.hpp"
#include "scene/draw/pipeline_samples.hpp"
#include "session/race_frame.hpp"
#include "session/scene_session.hpp"
#include "session/session_request.hpp"
#include "session/session_roles.hpp"
#include "session/time_trial_save.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "track/scene_selection.hpp"
#include "track/track_scene_content.hpp"
#include "track/track_table.hpp"

#include <SDL3/SDL.h>
#include <iostream>
#include <string>
#include <utility>

namespace varn {

namespace {

// 50 ms between frames, so the pump draws at most 20 loading frames a second however often it is
// called.
constexpr std::uint64_t loading_frame_period_ns = 50'000'000;

// Accepts null for both arguments. A true result means that both are set, so callers may use lan
// without a test of their own.
bool linkup_race(frontend::ControllerView const* controller, NetworkDriver const* lan)
{
    return controller != nullptr && controller->race_setup().mode == race::RaceMode::linkup && lan != nullptr;
}

// The network lines of a Linkup loading screen; none otherwise.
std::vector<std::string> loading_lines(frontend::ControllerView const* controller, NetworkDriver const* lan)
{
    if (!linkup_race(controller, lan)) {
        return {};
    }
    NetworkRuntime const& runtime = lan->runtime();
    return frontend::build_linkup_loading_lines(controller->language(), runtime.state(), runtime.race());
}

// Stage 0: the scene session, which loads the track and places the cars.
void build_session(RunShell const& shell, RunSound const& sound, RunFrontend const& front, RunRace& race,
                   RaceCounters& counters, AssetStore const& store)
{
    frontend::RaceSetup const& setup = front.controller.view->race_setup();
    sound.audio->set_local_players(setup.players);
    NetworkRuntime* network = nullptr;
    if (setup.mode == race::RaceMode::linkup && race.lan != nullptr) {
        network = &race.lan->runtime();
        // The network race can be gone by the time the stage runs. False marks this as not
        // cancelled by the player, so no back cue is played.
        if (network->race() == nullptr) {
            throw NetworkLoadInterrupted{false};
        }
        // The network race's seed replaces the random state before the session receives it, so
        // machines with the same seed start from the same state.
        race.random.state = network->race()->seed();
    }
    // Null unless the mode is championship and a championship is under way; a state kept from
    // earlier does not reach a race of another mode.
    race::ChampionshipState* const championship =
        setup.mode == race::RaceMode::championship && race.championship.has_value() ? &*race.championship
                                                                                    : nullptr;
    // The old session is destroyed before the new one is built, so the two never hold their
    // resources together. The hand-over belongs to the old session and is cleared with it.
    race.session.reset();
    counters.handover = RaceHandover{};
    SceneSessionArgs const args{store,
                                race.random,
                                race.persistent.roughness,
                                *sound.audio,
                                race.weather_state,
                                race.skid_state,
                                race.persistent.damage,
                                shell.effective.graphics_detail,
                                time_trial_directory(shell.paths.save_data_root),
                                championship,
                                network};
    race.session = std::make_unique<SceneSession>(args, session_request(*front.controller.view));
    // Reached only when the constructor succeeded; the next pass then goes on with stage 1.
    counters.loading.step = 1;
}

void load_race_music(RunShell const& shell, audio::Service& service, SessionRoles const& session,
                     MusicState& music)
{
    // start_race looks up the same table entry to play the track loaded here, so the two lookups
    // must stay alike.
    std::uint32_t const cd = scene::track_table_entry(session.probe->content().selection.track).music_track;
    // The music is the application's own resource; a build without it races in silence.
    std::filesystem::path const file = race_music_file(shell.resources_root, cd);
    music.race_loaded = std::filesystem::is_regular_file(file);
    if (music.race_loaded) {
        service.load_music(cd, file);
    }
    // Needs both the player's setting and a file that was found; start_race asks the loop for this
    // flag before it plays anything.
    session.loop->set_game_music(shell.effective.audio.game_music && music.race_loaded);
}

// The first frame, composed with the states the race draws only later, so that no pipeline is made
// mid-race; the loading pump runs meanwhile.
void prepare_first_frame(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                         RaceCounters& counters, FrameCounters& frames,
                         std::pair<std::uint32_t, std::uint32_t> drawable)
{
    std::uint64_t const now = shell.clock.now(SDL_GetTicksNS());
    gpu::Frame const& frame =
        *race.session->loop()
             .compose_frame(shell.renderer, drawable.first, drawable.second, shell.effective.split_vertical,
                            now, true, front.controller.view->language())
             .frame;
    // A copy, so that the added samples do not change the frame the session's loop composed.
    gpu::Frame samples = frame;
    scene::add_pipeline_samples(samples);
    shell.renderer.prepare_pipelines(samples, false,
                                     [&] { pump_loading(shell, front, race, counters.loading, frames); });
}

// Stage 1: the session's presentation, the music and the first frame's pipelines.
void build_presentation(RunShell const& shell, RunSound const& sound, RunFrontend const& front, RunRace& race,
                        RaceCounters& counters, MusicState& music, FrameCounters& frames,
                        AssetStore const& store)
{
    auto const [pixel_width, pixel_height] =
        window_pixel_size(shell.window.get(), "Read car name rendering width");
    // Two stores go in because store is local to enter_race_scene and ends with this pass, while
    // race.store outlasts it. The pixel width is measured from the window, whereas the viewport
    // size comes from the settings.
    race.session->loop().build_presentation(
        RaceLoadContext{.store = store,
                        .lasting_store = race.store,
                        .renderer = &shell.renderer,
                        .language = front.controller.view->language(),
                        .pixel_width = pixel_width,
                        .viewport_width = shell.effective.video.width,
                        .viewport_height = shell.effective.video.height,
                        .split_vertical = shell.effective.split_vertical});
    load_race_music(shell, *sound.audio, race.session.get(), music);
    prepare_first_frame(shell, front, race, counters, frames, {pixel_width, pixel_height});
    // The pump inside prepare_first_frame may have taken in a quit request. Returning here leaves
    // the step at 1 and sends no loaded report, so the race cannot start in this pass.
    if (shell.input.snapshot().quit_requested) {
        return; // the loop ends the run at the top of the next pass
    }
    // Reported only after the presentation, the music and the pipelines are ready, because
    // start_race holds the race while the network phase is still loading.
    if (linkup_race(front.controller.view, race.lan)) {
        race.lan->runtime().report_loaded();
    }
    counters.loading.step = 2;
}

// Stage 2: the race clock starts and the controller shows the race.
void start_race(RunShell const& shell, RunSound const& sound, RunFrontend const& front, RunRace const& race,
                MusicState& music, FrameCounters& frames)
{
    SessionRoles const session{race.session.get()};
    bool const linkup = linkup_race(front.controller.view, race.lan);
    if (linkup) {
        // False from the loop means that the network race cannot go on, and the load ends as an
        // interruption that the player did not cause.
        if (!session.loop->consume_linkup_events()) {
            throw NetworkLoadInterrupted{false};
        }
        if (race.lan->runtime().state().phase == network::SessionPhase::loading) {
            // A deadline 5 ms ahead keeps the passes from spinning while the others load. It is
            // taken from SDL's ticks and not from the application clock. The step stays at 2, so
            // the next pass comes back here.
            race.lan->wait_until(SDL_GetTicksNS() + 5'000'000);
            return; // the others are still loading; tried again next pass
        }
    }
    // Read after the wait for the other players, so that waiting does not count as race time. The
    // music, the menu time, the audio timeline and the session all start from this one value.
    std::uint64_t const now = shell.clock.now(SDL_GetTicksNS());
    if (session.loop->game_music()) {
        sound.audio->play_music(
            scene::track_table_entry(session.probe->content().selection.track).music_track, now, 1.0f);
    }
    music.start_ns = now;
    frames.menu_reference_ns = now;
    sound.timeline.reset(now);
    shell.pump.apply_focus_rumble();
    session.loop->start_running();
    // Read once, so that the focus, the running state and the pause message sent to the network
    // agree even if the window changes meanwhile.
    bool const active = window_active(shell);
    session.loop->set_window_focus(active);
    session.loop->set_active(now, active);
    front.controller.loop->enter_scene();
    if (linkup) {
        // Tells the others whether this machine starts paused: an inactive window publishes
        // Pause{true}.
        race.lan->runtime().publish(network::Pause{!active});
        network::LinkupRace const* lan_race = race.lan->runtime().race();
        // Narrows the state set above: the race runs only if this window is active and the network
        // race is not paused. Active here but paused there gives false; a missing network race
        // counts as not paused.
        session.loop->set_active(now, active && (lan_race == nullptr || !lan_race->paused()));
    }
    shell.pump.publish_buttons(now);
    // A notice already waiting at the start pauses the race at once, after the session has been
    // set running, so that the player can read it.
    if (!session.pause->notice().empty()) {
        session.pause->pause_for_notice(shell.effective.audio, now);
    }
}

} // namespace

// Frees the session alone; the loading screen, the championship and the persistent state in race
// stay as they are.
void end_session(RunRace& race) noexcept
{
    race.session.reset();
}

std::filesystem::path race_music_file(std::filesystem::path const& resources_root, std::uint32_t cd_track)
{
    // Track 4 gives music/track04.ogg below the resources root.
    return resources_root / utf8_path("music/track0" + std::to_string(cd_track) + ".ogg");
}

// Shared by races and the championship finale. The store's callback can throw
// NetworkLoadInterrupted out of a load, so a Linkup race must come through begin_race_loading,
// which catches it.
void begin_scene_loading(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                         RaceCounters& counters, MusicState& music, FrameCounters& frames)
{
    if (sound.audio != nullptr) {
        sound.audio->stop_music();
        sound.audio->release_samples();
    }
    if (sound.audio_port != nullptr) {
        sound.audio_port->forget_announcement(); // its voice went with the samples
    }
    music.next_check_ns = 0;
    // Step 0 makes the next pass begin with the first stage, and a next frame time of 0 lets the
    // pump draw as soon as there is a loading screen.
    counters.loading.step = 0;
    counters.loading.next_frame_ns = 0;

    AssetStore const store(race.store, [&] { pump_loading(shell, front, race, counters.loading, frames); });
    frontend::ControllerView const& controller = *front.controller.view;
    // The finale keeps track 1 and no statistics; only a race reads the stored track and its
    // records.
    std::uint32_t track = 1;
    std::optional<race::LoadingStatistics> statistics;
    if (controller.screen() != frontend::Screen::championship_finale_loading) {
        track = controller.stored_track();
        frontend::RaceSetup const& setup = controller.race_setup();
        race::LoadingStatistics shown;
        shown.language = controller.language();
        shown.laps = setup.laps;
        shown.time_trial = setup.mode == race::RaceMode::time_trial;
        shown.track_record = controller.time_trial_records().at(track);
        if (shown.time_trial && setup.load_best_lap) {
            // The ghost is only shown here; a missing or damaged one loads no less.
            try {
                StoredGhost const stored = read_time_trial_ghost(
                    {track, controller.stored_car(0), setup.weather, std::string(controller.player_name(0))},
                    time_trial_directory(shell.paths.save_data_root), true);
                // ghost_record stays empty when no ghost was loaded, and the rest of the
                // statistics are shown all the same.
                if (stored.loaded) {
                    TrackRecord record;
                    record.time_ms = stored.ghost.best_ms();
                    record.driver = stored.ghost.ghost_driver_name();
                    record.car = stored.ghost.ghost_car();
                    shown.ghost_record = record;
                }
            } catch (std::exception const&) {
            }
        }
        statistics = shown;
    }
    bool const mega = is_mega(shell.effective.graphics_detail);
    // Until the new screen is fully built this pointer is null, so a pump during its loading still
    // handles events and the network but draws nothing.
    race.loading_screen.reset();
    // The front end goes first: the loading screen and the race reuse its memory.
    front.frontend_resources.reset();
    // Placed after both releases and before the new screen is made, so that the freed memory is
    // settled by the time it is wanted again.
    settle_gpu_memory(shell.renderer);
    // The upgraded loading pictures beside the program count at every detail.
    race.loading_screen = std::make_unique<race::LoadingScreen>(store, shell.renderer, track, mega,
                                                                shell.resources_root / "ui", statistics);
}

// False both when there is no loading screen and when the renderer did not present; only presented
// frames are counted.
bool draw_loading_frame(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                        LoadingProgress const& loading, FrameCounters& frames)
{
    if (!race.loading_screen) {
        return false;
    }
    std::vector<std::string> const lines = loading_lines(front.controller.view, race.lan);
    gpu::Frame const frame = race.loading_screen->frame(loading.step, loading_stages, lines);
    bool const presented = shell.renderer.draw(frame, true);
    if (presented) {
        ++frames.presented;
    }
    return presented;
}

// Called from inside loads, so it must not touch the session or the resources being built. It
// throws only for a Linkup race; in other races a quit request is left for the main loop.
void pump_loading(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                  LoadingProgress& loading, FrameCounters& frames)
{
    // The network is updated before the checks below, so that they see its newest state.
    if (race.lan != nullptr) {
        race.lan->update_loading();
    }
    shell.pump.pump_events();
    if (linkup_race(front.controller.view, race.lan)) {
        InputSnapshot const& input = shell.input.snapshot();
        // A quit counts even without focus, but the back control only while the window has it.
        if (input.quit_requested || (input.focused && (input.pressed & control_back) != 0)) {
            // The network is told before the throw, since the exception leaves the load at once.
            // The true it carries makes leave_interrupted_load play the back cue.
            race.lan->runtime().abort_loading(network::LoadingAbortCause::cancelled);
            throw NetworkLoadInterrupted{true};
        }
        // The network race ended from elsewhere: the load stops in the same way, but without the
        // cue.
        if (race.lan->runtime().race() == nullptr) {
            throw NetworkLoadInterrupted{false};
        }
    }
    // SDL's own ticks pace these frames, so next_frame_ns must be compared with the same clock and
    // not with the application clock.
    std::uint64_t const now = SDL_GetTicksNS();
    if (!race.loading_screen || shell.flags.minimised || now < loading.next_frame_ns) {
        return;
    }
    draw_loading_frame(shell, front, race, loading, frames);
    // Measured from the time before drawing: a frame begun at 1,000 ms allows the next at 1,050
    // ms, even if drawing took 20 ms of that.
    loading.next_frame_ns = now + loading_frame_period_ns;
}

void enter_race_scene(RunShell const& shell, RunSound const& sound, RunFrontend const& front, RunRace& race,
                      RaceCounters& counters, MusicState& music, FrameCounters& frames)
{
    AssetStore const store(race.store, [&] { pump_loading(shell, front, race, counters.loading, frames); });
    // Pumped once before the stage, so that a cancel or a lost network race is noticed before more
    // work begins, whatever the stage itself reads.
    pump_loading(shell, front, race, counters.loading, frames);
    // Each stage moves the step on itself, and only when it is complete, so a stage that returns
    // early is run again. start_race leaves the step at 2; begin_scene_loading sets it back to 0.
    switch (counters.loading.step) {
    case 0:
        build_session(shell, sound, front, race, counters, store);
        break;
    case 1:
        build_presentation(shell, sound, front, race, counters, music, frames, store);
        break;
    default:
        start_race(shell, sound, front, race, music, frames);
        break;
    }
}

namespace {

// Wherever the loading pump stops a Linkup load, the front end comes back; a cancel plays the
// back cue.
void leave_interrupted_load(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                            RaceCounters& counters, MusicState& music, FrontendTally& tally,
                            NetworkLoadInterrupted const& interrupted)
{
    // The front end comes back before the cue, because the samples were released when loading
    // began.
    return_to_frontend(shell, sound, front, race, counters, music);
    if (interrupted.cancelled) {
        play_back_cue(sound, front, tally);
    }
}

} // namespace

bool begin_race_loading(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                        RaceCounters& counters, MusicState& music, FrameCounters& frames,
                        FrontendTally& tally)
{
    // Catches the interruption alone: a failure to load the loading screen passes on to the
    // caller, in a Linkup race too.
    try {
        begin_scene_loading(shell, sound, front, race, counters, music, frames);
        return false;
    } catch (NetworkLoadInterrupted const& interrupted) {
        leave_interrupted_load(shell, sound, front, race, counters, music, tally, interrupted);
        return true;
    }
}

bool build_race_step(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                     RaceCounters& counters, MusicState& music, FrameCounters& frames, FrontendTally& tally)
{
    try {
        enter_race_scene(shell, sound, front, race, counters, music, frames);
        return false;
    } catch (NetworkLoadInterrupted const& interrupted) {
        leave_interrupted_load(shell, sound, front, race, counters, music, tally, interrupted);
        return true;
    } catch (std::exception const& failure) {
        // Outside a Linkup race a failed load goes on to the caller. In one it costs only this
        // race: the error is written to standard error and the player returns to the front end.
        if (!linkup_race(front.controller.view, race.lan)) {
            throw;
        }
        std::cerr << "Linkup loading: " << failure.what() << '\n';
        // The network race may have ended before the failure, and then there is no load left to
        // abort.
        if (race.lan->runtime().race() != nullptr) {
            race.lan->runtime().abort_loading(network::LoadingAbortCause::load_failed);
        }
        // Unlike a cancel, a failure plays no back cue; true tells the caller that the front end
        // is back.
        return_to_frontend(shell, sound, front, race, counters, music);
        return true;
    }
}

} // namespace varn
