#include "app/application.hpp"

#include "app/application_services.hpp"
#include "app/frontend/championship_requests.hpp"
#include "app/frontend/frontend_actions.hpp"
#include "app/frontend/frontend_music.hpp"
#include "app/frontend/linkup_service.hpp"
#include "app/frontend/settings_application.hpp"
#include "app/race/finale_transition.hpp"
#include "app/race/race_entry.hpp"
#include "app/race/race_exit.hpp"
#include "app/race/step_recorder.hpp"
#include "app/run_state.hpp"
#include "app/saves/championship_persistence.hpp"
#include "app/saves/extras_file.hpp"
#include "app/saves/preferences_file.hpp"
#include "app/saves/time_trial_record_book.hpp"
#include "app/saves/track_records.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/audio_events.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/display_modes.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/frame_pacing.hpp"
#include "app/shell/options.hpp"
#include "app/shell/screenshot.hpp"
#include "app/shell/shutdown.hpp"
#include "app/shell/start_random.hpp"
#include "app/shell/window.hpp"
#include "app/trace/diagnostic_trace.hpp"
#include "app/trace/step_diagnostic.hpp"
#include "audio/championship_commentary.hpp"
#include "data/asset_store.hpp"
#include "data/ui_artwork.hpp"
#include "data/writable_path.hpp"
#include "finale/championship_finale.hpp"
#include "frontend/model/default_records.hpp"
#include "frontend/view/frontend_frame.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "gpu/frame.hpp"
#include "gpu/renderer.hpp"
#include "input/input_devices.hpp"
#include "input/input_state.hpp"
#include "overlay/loading_screen.hpp"
#include "race/championship_state.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "simulation/persistent_simulation_state.hpp"

#include <SDL3/SDL.h>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn {

namespace {

// SDL from initialisation to SDL_Quit, which runs after every other SDL object is gone.
class SdlSession {
  public:
    SdlSession()
    {
        check_window_sdl(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD), "Initialize SDL");
    }
    ~SdlSession() { SDL_Quit(); }
    SdlSession(SdlSession const&) = delete;
    SdlSession& operator=(SdlSession const&) = delete;
};

std::uint32_t wall_clock_seconds()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// The drawable size in pixels; negative sizes count as 0.
std::pair<std::uint32_t, std::uint32_t> drawable_size(SDL_Window* window, char const* step)
{
    int width = 0;
    int height = 0;
    check_window_sdl(SDL_GetWindowSizeInPixels(window, &width, &height), step);
    return {static_cast<std::uint32_t>(width < 0 ? 0 : width),
            static_cast<std::uint32_t>(height < 0 ? 0 : height)};
}

void write_startup_line(std::ostream& out, Preferences const& settings, bool audio_active, bool offline,
                        ApplicationPaths const& paths, std::filesystem::path const& resources_root)
{
    VideoSettings const& video = settings.video;
    out << "VARN native startup: " << video.width << 'x' << video.height << " fullscreen=" << video.fullscreen
        << " vsync=" << video.vsync << " fps_limit=" << video.fps_limit << " volume=" << settings.audio.volume
        << " mute=" << settings.audio.mute << " audio_active=" << audio_active << " offline=" << offline
        << '\n'
        << "Data: " << paths.game_data_root.string() << '\n';
    if (!paths.bundled_data_root.empty()) {
        // Searched before the game data, so a player sees that it hides files of the same name.
        out << "Bundled data: " << paths.bundled_data_root.string() << '\n';
    }
    out << "Resources: " << resources_root.string()
        << "\nPreferences: " << paths.preferences_file.string()
        << "\nSave data: " << paths.save_data_root.string() << '\n'
        << std::flush;
}

} // namespace

void application(Options const& options)
{
    ApplicationServices const services = application_services();

    // The objects of the run, declared so that they are destroyed in the shutdown order: input
    // devices, LAN driver, traces, the finale, the race and the front-end objects, controller,
    // asset store, audio, renderer, window, SDL, and last the paths.
    auto const resources_root = application_resources_root();
    auto bundled_candidate = resources_root / "original-data";
    if (!std::filesystem::is_directory(bundled_candidate)) {
        bundled_candidate.clear();
    }
    // The build's own sample kit, never searched over the player's data.
    auto sample_candidate = resources_root / "sample-data";
    if (!std::filesystem::is_directory(sample_candidate)) {
        sample_candidate.clear();
    }
    ApplicationPaths const paths = resolve_paths(options, bundled_candidate, sample_candidate);
    Preferences effective = apply_options(load_preferences(paths.preferences_file), options);

    if (!options.gpu_driver.empty()) {
        check_window_sdl(
            SDL_SetHintWithPriority("SDL_GPU_DRIVER", options.gpu_driver.c_str(), SDL_HINT_OVERRIDE),
            "Select GPU driver");
    }
    SdlSession const sdl;
    // The title pictures decode on a worker while the window and the GPU device start. Not before
    // SDL's initialisation: it may fork a helper, and a child forked while another thread holds the
    // allocator's lock never gets it.
    std::future<frontend::TitleArtwork> title_artwork;
    if (services.make_frontend_resources) {
        title_artwork =
            std::async(std::launch::async, [] { return frontend::read_title_artwork(ui_artwork_root()); });
    }
    ApplicationWindow window("VARN", effective.video);
    effective.video = window.current_settings();
    gpu::Renderer renderer(window.get(), 0);
    effective.video.vsync = renderer.set_vsync(effective.video.vsync);

    std::unique_ptr<AudioPort> const audio =
        services.open_audio ? services.open_audio(effective.audio, options.audio_offline) : nullptr;
    AudioTimeline timeline(audio.get());
    AudioEvents audio_events(audio.get());

    StartRandom start = start_random(wall_clock_seconds(), options.menu_background);
    simulation::PersistentSimulationState persistent;
    AssetStore const store(paths.game_data_root, paths.bundled_data_root);
    std::unique_ptr<FrontendPort> const controller =
        services.make_controller ? services.make_controller() : nullptr;

    // A damaged records or Extras file stops start-up with its reader's message; the championship
    // files report theirs through the front end. Extras come after the championship records.
    TrackRecords const records = load_track_records(paths.save_data_root / "time-trial" / "records.dat",
                                                    frontend::default_time_trial_records());
    ChampionshipPersistence championship_files(ChampionshipFiles{paths.save_data_root, paths.game_data_root,
                                                                 paths.bundled_data_root,
                                                                 paths.save_data_root / "extras.cfg"},
                                               std::cerr);
    frontend::Controller* const model = controller ? controller->mutable_model() : nullptr;
    if (controller) {
        controller->set_time_trial_records(records);
        if (model != nullptr) {
            championship_files.load_records(*model);
        }
    }
    ExtrasState const extras = load_extras(paths.save_data_root / "extras.cfg");
    if (controller) {
        controller->set_extras(extras);
        if (model != nullptr) {
            championship_files.load_slots(*model);
        }
    }
    DisplaySizes const display_sizes = display_mode_list(window);
    if (controller) {
        controller->set_preferences(effective, display_sizes);
    }
    std::optional<race::ChampionshipState> championship; // the running championship
    std::unique_ptr<frontend::FrontendResources> frontend_resources;
    if (services.make_frontend_resources && controller && controller->model()) {
        frontend::TitleArtwork title = title_artwork.get();
        frontend_resources = services.make_frontend_resources(store, renderer, start.menu_background, &title);
    }
    std::optional<scene::SkidMarkPersistentState> skid_state;
    std::optional<scene::WeatherPersistentState> weather_state;
    std::unique_ptr<race::LoadingScreen> loading_screen;
    std::unique_ptr<SceneSession> session; // the running race, from its build to the return
    std::unique_ptr<race::ChampionshipFinale> finale; // shown by the finale transition below

    std::unique_ptr<DiagnosticTrace> const traces =
        options.trace.empty() ? nullptr : std::make_unique<DiagnosticTrace>(options.trace, persistent);
    std::unique_ptr<LanPort> lan;
    if (services.open_lan) {
        lan = services.open_lan(store, options);
    }
    // Both serve the loop only, and go before the LAN driver they talk to.
    std::optional<LinkupService> linkup;
    ChampionshipRequests championship_requests(championship_files);

    InputDevices devices(effective.player_one);
    devices.apply_profiles(effective.player_one, effective.player_two);
    InputState input;
    ApplicationClock clock;
    LoopFlags flags;
    EventPump pump(EventPumpContext{input, devices, clock, audio_events, flags,
                                    [] { return SDL_GetTicksNS(); }, options.step_input, controller.get(),
                                    nullptr});
    pump.refresh_controller_devices();

    SDL_WindowFlags const window_flags = SDL_GetWindowFlags(window.get());
    bool const focused = (window_flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    flags.minimised = (window_flags & SDL_WINDOW_MINIMIZED) != 0;
    input.set_focus(focused);
    devices.set_active(focused && !flags.minimised);
    devices.set_feedback_active(focused && !flags.minimised);

    audio_events.send(clock.now(SDL_GetTicksNS()), audio::event_start, 0);
    if (options.save_settings) {
        save_preferences(paths.preferences_file, effective);
    }
    write_startup_line(std::cout, effective, audio && audio->is_active(), options.audio_offline, paths,
                       resources_root);

    RunState run{options,
                 paths,
                 resources_root,
                 effective,
                 window,
                 renderer,
                 audio.get(),
                 audio ? audio->service() : nullptr,
                 timeline,
                 audio_events,
                 start.random,
                 start.menu_background,
                 persistent,
                 weather_state,
                 skid_state,
                 store,
                 controller.get(),
                 controller ? controller->mutable_model() : nullptr,
                 frontend_resources,
                 loading_screen,
                 session,
                 championship,
                 lan ? lan->driver() : nullptr,
                 devices,
                 input,
                 clock,
                 flags,
                 pump};
    run.make_frontend_resources = [&]() -> std::unique_ptr<frontend::FrontendResources> {
        if (!services.make_frontend_resources || !controller || !controller->model()) {
            return nullptr;
        }
        return services.make_frontend_resources(store, renderer, start.menu_background, nullptr);
    };
    RunningRace running_race(run);
    pump.set_race(&running_race);
    FinaleTransition finale_transition(run, finale);
    install_linkup_service(run, linkup);
    run.apply_settings = [&run](Preferences const& requested) { apply_run_settings(run, requested); };
    run.record_step = [&run, &traces](std::uint64_t deadline_ns, InputSnapshot const& step_input) {
        record_race_step(run, traces.get(), deadline_ns, step_input);
    };
    auto const championship_pass = [&] {
        ChampionshipPass pass{*run.controller,
                              championship,
                              run.random,
                              run.finale_camera_heading,
                              run.finale_camera_view,
                              nullptr,
                              run.input.snapshot().focused && !run.flags.minimised};
        if (run.audio != nullptr) {
            pass.make_commentary = [&run] {
                return std::make_unique<audio::ChampionshipCommentary>(*run.audio, run.store,
                                                                       run.controller->language());
            };
        }
        return pass;
    };
    std::optional<ControllerRecordBook> time_trial_book;
    if (run.controller != nullptr) {
        time_trial_book.emplace(*run.controller);
        run.time_trial_book = &*time_trial_book;
        run.load_championship_records = [&] { championship_files.load_records(*run.controller); };
        run.save_championship_progress = [&] {
            return championship_files.save_progress(championship ? &*championship : nullptr, *run.controller);
        };
        run.championship_requests = [&](std::uint32_t previous_screen) {
            ChampionshipPass pass = championship_pass();
            championship_requests.carry_out(pass, previous_screen);
        };
        run.play_championship_commentary = [&](std::uint32_t stage) {
            ChampionshipPass pass = championship_pass();
            championship_requests.play_commentary(pass, stage);
        };
    }

    // The loop.
    std::uint64_t const t0 = clock.now(SDL_GetTicksNS());
    timeline.reset(t0);
    run.menu_reference_ns = t0;
    std::uint64_t pass = 0;
    std::uint64_t previous_time = t0;
    std::uint64_t preparation_ns = 0;
    bool presented = false;
    bool frontend_cues_loaded = false;
    bool copyright_started = false;
    bool frontend_loaded = false;
    std::uint64_t copyright_start_ns = 0;
    PacingClock const pacing_clock{[] { return SDL_GetTicksNS(); }, [](std::uint64_t ns) { SDL_DelayNS(ns); },
                                   [&lan](std::uint64_t deadline) { lan->wait_until(deadline); }};
    auto const screen_now = [&controller] { return controller ? controller->screen() : screen_title; };
    // The trace row's arguments that every pass shares.
    auto const frame_trace_input = [&](std::uint64_t row_pass, FrameTiming const& timing) {
        FrameTraceInput row;
        row.pass = row_pass;
        row.presented_frames = run.presented_frames;
        row.timestamp_ns = timing.now_ns;
        row.elapsed_ns = timing.delta_ns;
        row.input = &input.snapshot();
        row.minimized = flags.minimised;
        row.preferences = &effective;
        row.controller = run.controller;
        row.audio = run.audio;
        row.frontend_cues = run.frontend_cues;
        row.loading_step = run.loading_step;
        row.scene_vertices = run.scene_vertices;
        row.session = session.get();
        row.feedback = &run.race_handover.feedback;
        row.extras.saves = run.extras_saves;
        row.extras.cheat_announcements = run.cheat_announcements;
        row.extras.cheat_sample = run.cheat_sample;
        row.settings = run.settings;
        row.commentary = championship_requests.commentary();
        row.finale = finale_transition.trace_values();
        row.statistics = renderer.statistics();
        row.live_objects = renderer.live_objects();
        row.resident_kb = resident_memory_kb();
        return row;
    };

    while (true) {
        if (input.snapshot().quit_requested ||
            (options.frames != 0 && run.presented_frames >= options.frames)) {
            break;
        }
        if (lan) {
            lan->update();
        }
        std::uint64_t const wall = SDL_GetTicksNS();
        std::uint64_t const now = clock.now(wall);
        linkup_checks(run, now);
        FrameTiming const menu_timing{now, now - run.menu_reference_ns};
        FrameTiming const trace_timing{now, now - previous_time};
        previous_time = now;
        run.menu_reference_ns = now;
        if (screen_now() != screen_scene && screen_now() != screen_finale) {
            timeline.advance(now); // a race or the finale advances it with its own steps
        }
        input.begin_frame(now);

        if (run.controller != nullptr && run.controller->race_setup().players != run.local_players) {
            run.local_players = run.controller->race_setup().players;
            devices.set_local_players(run.local_players);
            pump.refresh_controller_devices();
        }
        devices.set_configured_player(controller ? controller->controller_player() : 0);
        devices.clear_confirm_latch();
        pump.pump_events();
        std::uint64_t const t2 = clock.now(SDL_GetTicksNS());
        pump.publish_buttons(t2);
        catch_up_race(run, t2);
        if (screen_now() == screen_finale && run.finale_catch_up) {
            run.finale_catch_up(t2);
        }
        pump.publish_buttons(t2);
        timeline.advance(t2);

        bool const is_focused = input.snapshot().focused;
        float mouse_x = 0.0f;
        float mouse_y = 0.0f;
        SDL_GetMouseState(&mouse_x, &mouse_y);
        auto const [drawable_width, drawable_height] =
            drawable_size(window.get(), "Read current input viewport");
        LogicalPoint const pointer = window.map_pointer(drawable_width, drawable_height, mouse_x, mouse_y);
        input.set_pointer(pointer.inside && is_focused && !flags.minimised, pointer.x, pointer.y);

        // The front end decides; the application carries out what it asks for.
        std::uint32_t const previous_screen = screen_now();
        if (run.lan_lobby) {
            run.lan_lobby();
        }
        refresh_display_settings(run);
        update_frontend(run, menu_timing);
        session_save_request(run, t2);
        carry_out_frontend_requests(run, previous_screen);
        handle_race(run, t2);
        if (screen_now() == screen_finale && run.finale_exit) {
            run.finale_exit();
        }
        if ((screen_now() == screen_scene_loading || screen_now() == screen_finale_loading) &&
            !loading_screen) {
            begin_race_loading(run);
        }
        frontend_upkeep(run, t2);

        presented = false;
        preparation_ns = 0;
        if (!flags.minimised && drawable_width > 0 && drawable_height > 0) {
            std::uint64_t const frame_start = SDL_GetTicksNS();
            bool drawn = true;
            switch (screen_now()) {
            case screen_scene:
                drawn = draw_race_frame(run, drawable_width, drawable_height, t2, presented);
                break;
            case screen_finale:
                presented = run.draw_finale && run.draw_finale(t2, drawable_width, drawable_height);
                run.presented_frames += presented ? 1 : 0;
                break;
            case screen_scene_loading:
            case screen_finale_loading:
                presented = draw_loading_frame(run);
                break;
            default:
                if (frontend_resources) {
                    gpu::Frame frame;
                    frontend::compose_frontend_frame(frame, *frontend_resources, *controller->model());
                    presented = renderer.draw(frame, true);
                    run.presented_frames += presented ? 1 : 0;
                }
                break;
            }
            if (drawn && presented) {
                gpu::FrameStatistics const& s = renderer.statistics();
                std::uint64_t const spent = SDL_GetTicksNS() - frame_start;
                std::uint64_t const renderer_work =
                    s.gpu_wait_ns + s.gpu_upload_ns + s.gpu_encode_ns + s.gpu_submit_ns;
                preparation_ns = spent > renderer_work ? spent - renderer_work : 0;
            }
        }

        ++pass;
        if (traces) {
            FrameTraceInput row = frame_trace_input(pass, trace_timing);
            row.presented = presented;
            row.width = drawable_width;
            row.height = drawable_height;
            row.frame_prepare_ns = preparation_ns;
            traces->write_frame(row);
        }
        if (input.snapshot().quit_requested) {
            break;
        }
        // The copyright screen loads the front end on its first presented frame and gives way to the
        // language screen after three seconds or at a key press.
        if (controller && controller->screen() == screen_copyright && (presented || !frontend_resources)) {
            std::uint64_t const copyright_now = clock.now(SDL_GetTicksNS());
            if (!copyright_started) {
                copyright_started = true;
                copyright_start_ns = copyright_now;
            }
            if (!frontend_loaded) {
                if (frontend_resources) {
                    frontend_resources->load();
                    controller->set_default_player_names(frontend_resources->default_names());
                }
                if (audio && !frontend_cues_loaded) {
                    audio->load_frontend_cues(store);
                    frontend_cues_loaded = true;
                }
                if (run.audio != nullptr) {
                    run.frontend_music_loaded = load_music_if_present(*run.audio, 2, resources_root);
                }
                frontend_loaded = true;
            } else {
                InputSnapshot const& snapshot = input.snapshot();
                bool const pressed =
                    snapshot.focused && (snapshot.any_press || (snapshot.pressed & ~0x40u) != 0);
                if (!frontend_resources || copyright_now - copyright_start_ns > 2'999'999'999u || pressed) {
                    // The front-end music starts as the copyright screen ends.
                    if (run.audio != nullptr) {
                        play_music_if_loaded(*run.audio, 2, copyright_now);
                    }
                    run.next_music_check_ns = copyright_now + frontend_music_period_ns;
                    run.music_start_ns = copyright_now;
                    run.menu_reference_ns = copyright_now;
                    timeline.reset(copyright_now);
                    controller->initialize();
                }
            }
        }
        if (presented && screen_now() == screen_finale_loading && run.finale_loading_stage) {
            run.finale_loading_stage();
        }
        if (presented && screen_now() == screen_scene_loading && build_race_step(run)) {
            continue; // a handled failure: the next pass at once
        }
        if (step_input_turn(run, presented, std::cin, std::cout)) {
            continue; // one scripted step: no pacing
        }

        if (options.frames != 0 && run.presented_frames >= options.frames) {
            continue; // the last frame is presented: no wait before the exit
        }
        PacingInput pacing;
        pacing.frame_start_ns = wall;
        pacing.fps_limit = effective.video.fps_limit;
        pacing.presented = presented;
        pacing.focused = input.snapshot().focused;
        pacing.window_hidden =
            (SDL_GetWindowFlags(window.get()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
        pacing.lan_active = lan && lan->phase() != 0;
        pacing.scene = race_pacing(run);
        if (!pacing.scene && screen_now() == screen_finale && !flags.minimised && run.finale_pacing) {
            pacing.scene = run.finale_pacing();
        }
        pace_frame(pacing, pacing_clock);
    }

    ShutdownSteps steps;
    if (lan) {
        steps.leave_lan_session = [&] { lan->shutdown(); };
    }
    if (!options.screenshot.empty()) {
        steps.write_screenshot = [&] {
            if (run.presented_frames == 0) {
                throw std::runtime_error("No presented frame is available for the requested screenshot");
            }
            check_writable_path(options.screenshot, paths.game_data_root, paths.bundled_data_root);
            create_parent_directories(options.screenshot);
            std::vector<std::uint32_t> const pixels = renderer.read_back_window();
            save_screenshot_png(options.screenshot, pixels, renderer.target_width(),
                                renderer.target_height());
        };
    }
    steps.reset_race_feedback = [&] { reset_race_feedback(run); };
    steps.save_time_trial = [&] { running_race.save_time_trial(); };
    if (run.controller != nullptr) {
        steps.save_championship = [&] {
            if (!run.save_championship_progress()) {
                throw std::runtime_error(std::string(run.controller->championship_error()));
            }
        };
    }
    steps.drop_commentary = [&] { championship_requests.drop_commentary(); };
    steps.send_shutdown_event = [&] {
        audio_events.send(clock.now(SDL_GetTicksNS()), audio::event_shutdown, 0);
    };
    steps.write_last_trace_row = [&] {
        input.begin_frame(clock.now(SDL_GetTicksNS()));
        if (traces) {
            std::uint64_t const now = input.snapshot().timestamp_ns;
            auto const [width, height] = drawable_size(window.get(), "Read current input viewport");
            FrameTraceInput row = frame_trace_input(pass + 1, FrameTiming{now, now - previous_time});
            row.width = width;
            row.height = height;
            traces->write_frame(row);
        }
    };
    run_shutdown(steps);
}

} // namespace varn
