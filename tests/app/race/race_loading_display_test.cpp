// A run of the application made in one process (window, renderer, sample data, LAN driver) and
// loaded step by step as the main loop does it: a race on every track of the sample data, a Linkup
// load stopped in each of its stages while a host in the same process holds the session, each way a
// joiner's session ends after its race, and a championship save that fails mid-race.
#include "app/frontend/controller_port.hpp"
#include "app/frontend/linkup_service.hpp"
#include "app/race/race_entry.hpp"
#include "app/race/race_exit.hpp"
#include "app/race/running_race.hpp"
#include "app/run_state.hpp"
#include "app/saves/championship_persistence.hpp"
#include "app/saves/extras_file.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/audio_events.hpp"
#include "app/shell/audio_port.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/options.hpp"
#include "app/shell/window.hpp"
#include "audio/frontend_cues.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "frontend/model/controller.hpp"
#include "frontend/model/linkup_menu.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "gpu/renderer.hpp"
#include "input/control_bits.hpp"
#include "input/input_devices.hpp"
#include "input/input_snapshot.hpp"
#include "input/input_state.hpp"
#include "network/network_driver.hpp"
#include "network/transport.hpp"
#include "overlay/loading_screen.hpp"
#include "overlay/pause_menu.hpp"
#include "race/championship_state.hpp"
#include "race/extras_state.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "session/race_frame.hpp"
#include "session/scene_session.hpp"
#include "session/session_arrangement.hpp"
#include "session/session_trace_view.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "tests/frontend/model/controller_driver.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/horizon.hpp"
#include "track/scene_selection.hpp"
#include "track/track_scene_content.hpp"

#include <SDL3/SDL.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace varn {
namespace {

using frontend::LinkupRequest;
using frontend::Screen;
using Kind = frontend::LinkupRequestKind;

// The audio service mixing offline, with the front-end cues it was asked to play.
class RecordingAudio final : public AudioPort {
  public:
    bool is_active() const override { return service_.is_active(); }
    bool is_offline() const override { return true; }
    std::vector<float> mix_offline(std::uint32_t frames) override { return service_.mix_offline(frames); }
    void play_event(audio::Event const& event) override { service_.play_event(event); }
    bool play_frontend_cue(std::uint32_t cue, std::uint32_t /*language*/) override
    {
        cues.push_back(cue);
        return false;
    }
    audio::Service* service() override { return &service_; }

    std::vector<std::uint32_t> cues;

  private:
    audio::Service service_{audio::Settings{}, true};
};

NetworkDriverOptions loopback_only()
{
    NetworkDriverOptions options;
    options.bind_address = "127.0.0.1";
    return options;
}

LinkupRequest request(Kind k)
{
    LinkupRequest r;
    r.kind = k;
    return r;
}

LinkupRequest meeting(Kind k, std::string endpoint, std::string name)
{
    LinkupRequest r = request(k);
    r.endpoint = std::move(endpoint);
    r.player_name = std::move(name);
    r.car = 3;
    return r;
}

struct Sdl {
    Sdl() { EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    ~Sdl() { SDL_Quit(); }
};

VideoSettings small_window()
{
    VideoSettings video;
    video.width = 640;
    video.height = 480;
    video.fullscreen = false;
    video.vsync = false;
    video.fps_limit = 30;
    return video;
}

// The host: a controller, its LAN driver and the service between them, as another process has.
struct Host {
    explicit Host(AssetStore const& store)
        : driver(store, loopback_only()), service(controller, driver,
                                                  LinkupServiceContext{random, [] { return std::uint8_t{2}; },
                                                                       [] { return 1234u; }, [] {}, [] {}})
    {
    }
    void ask(LinkupRequest r)
    {
        controller.probe().queue_linkup_request(std::move(r));
        service.carry_out_requests();
    }

    frontend::Controller controller;
    SourceRandom random{77};
    NetworkDriver driver;
    LinkupService service;
};

// One process's run, made as the application makes it.
struct LocalRun {
    LocalRun()
    {
        paths.game_data_root = test::sample_data_root();
        paths.save_data_root = saves.path();
        effective.video = small_window();
        effective.graphics_detail = 2; // the sample kit has no upgraded artwork beside the test
        install_linkup_service(run.hooks, run.front.controller.linkup, run.race.lan,
                               linkup_context(run.shell, run.sound, run.front, run.race, run.counters.race,
                                              run.counters.music, run.counters.frontend),
                               linkup);
    }

    Sdl sdl;
    test::TempDir saves;
    Options options;
    ApplicationPaths paths;
    std::filesystem::path resources_root = test::runtime_dir() / "assets";
    Preferences effective;
    ApplicationWindow window{"VARN", small_window()};
    gpu::Renderer renderer{window.get(), 0};
    RecordingAudio audio;
    AudioTimeline timeline{&audio};
    AudioEvents audio_events{&audio};
    SourceRandom random{5};
    simulation::PersistentSimulationState persistent;
    std::optional<scene::WeatherPersistentState> weather_state;
    std::optional<scene::SkidMarkPersistentState> skid_state;
    AssetStore store{test::sample_data_root(), {}};
    ControllerPort controller;
    std::unique_ptr<frontend::FrontendResources> frontend_resources;
    std::unique_ptr<race::LoadingScreen> loading_screen;
    std::unique_ptr<SceneSession> session;
    std::optional<race::ChampionshipState> championship;
    NetworkDriver lan{store, loopback_only()};
    InputDevices devices{effective.player_one};
    InputState input;
    ApplicationClock clock;
    LoopFlags flags;
    EventPump pump{EventPumpContext{input, devices, clock, audio_events, flags,
                                    [] { return SDL_GetTicksNS(); }, false, &controller, nullptr}};
    RunState run{RunShell{options, paths, resources_root, effective, window, renderer, devices, input, clock,
                          flags, pump},
                 RunSound{&audio, audio.service(), timeline, audio_events},
                 RunFrontend{&controller, controller.roles(), frontend_resources, nullptr, {}},
                 RunRace{random, 0, persistent, weather_state, skid_state, store, loading_screen, session,
                         championship, &lan},
                 LoopCounters{},
                 RunHooks{}};
    std::optional<LinkupService> linkup;
};

bool pump(Host& host, LocalRun& guest, std::function<bool()> const& done)
{
    return network::loopback::pump_until(
        [&](std::uint64_t) {
            host.driver.update();
            guest.lan.update();
            host.service.carry_out_requests();
            guest.run.hooks.lan_requests();
        },
        done, 10000);
}

// Host and guest meet, get ready and start: the guest's front end shows the loading screen.
void meet_and_start(Host& host, LocalRun& guest)
{
    std::uint16_t const port = network::Transport::create({"127.0.0.1", 0, 1, 1000, 8})->port();
    host.ask(meeting(Kind::host, std::to_string(port), "ANN"));
    ASSERT_EQ(host.driver.runtime().state().phase, network::SessionPhase::lobby)
        << host.driver.runtime().state().error;
    frontend::ControllerProbe& joiner = *guest.run.front.controller.probe;
    joiner.queue_linkup_request(meeting(Kind::join, "127.0.0.1:" + std::to_string(port), "BOB"));
    guest.run.hooks.lan_requests();
    ASSERT_TRUE(pump(host, guest, [&] {
        return guest.lan.runtime().state().phase == network::SessionPhase::lobby &&
               host.driver.runtime().state().roster.size() == 2;
    })) << guest.lan.runtime().state().error;
    LinkupRequest ready = request(Kind::set_ready);
    ready.ready = true;
    joiner.queue_linkup_request(ready);
    host.ask(ready);
    ASSERT_TRUE(pump(host, guest, [&] { return host.driver.runtime().state().roster[1].ready; }));
    host.controller.probe().enter_screen(Screen::network_linkup, 0);
    joiner.enter_screen(Screen::network_linkup, 0);
    host.ask(request(Kind::start_race));
    ASSERT_NE(host.driver.runtime().race(), nullptr) << host.driver.runtime().state().error;
    ASSERT_TRUE(pump(host, guest, [&] { return joiner.view().screen() == Screen::scene_loading; }));
}

// Loads the race the controller has set up as the main loop does.
void load_race(LocalRun& one)
{
    RunState& run = one.run;
    ASSERT_EQ(run.front.controller.view->screen(), Screen::scene_loading);
    ASSERT_FALSE(begin_race_loading(run.shell, run.sound, run.front, run.race, run.counters.race,
                                    run.counters.music, run.counters.frames, run.counters.frontend));
    for (int stage = 0; stage < 3; ++stage) {
        ASSERT_FALSE(build_race_step(run.shell, run.sound, run.front, run.race, run.counters.race,
                                     run.counters.music, run.counters.frames, run.counters.frontend))
            << "stage " << stage;
    }
    ASSERT_EQ(run.front.controller.view->screen(), Screen::scene);
    ASSERT_NE(run.race.session, nullptr);
}

// Loads the race the controller has set up as the main loop does, lets it run two seconds and draws
// a frame of it: the track's archives, horizon and loading picture are read, its actors move.
void race_on(LocalRun& one, std::uint32_t track)
{
    RunState& run = one.run;
    ASSERT_EQ(run.front.controller.view->stored_track(), track);
    ASSERT_NO_FATAL_FAILURE(load_race(one));
    EXPECT_EQ(run.race.session->probe().content().selection.track, track);
    std::uint64_t const start = run.shell.clock.now(SDL_GetTicksNS());
    run.race.session->loop().set_active(start, true);
    std::uint64_t const later = start + 2'000'000'000;
    run.race.session->loop().advance(later, {});
    scene::Horizon const* const horizon = run.race.session->probe().trace_view().horizon;
    ASSERT_NE(horizon, nullptr);
    EXPECT_GT(horizon->actor_poses().step_count, 0u);
    EXPECT_FALSE(run.race.session->loop()
                     .compose_frame(run.shell.renderer, 640, 480, false, later, false, 0)
                     .frame->vertices.empty());
}

// A single race on `track` chosen in the menus with the race options as offered (every track open,
// the `extras` codes set), up to its loading screen.
void choose_single_race(LocalRun& one, std::uint32_t track, ExtrasState extras = {})
{
    frontend::ControllerRoles const roles = one.run.front.controller;
    frontend::FrontendLoop& controller = *roles.loop;
    controller.set_default_player_names({"PLAYER 1", "JOUEUR 1", "SPIELER 1", "GIOCAT. 1", "JUGADOR 1"});
    frontend::test::press(controller, frontend::test::confirm); // title -> copyright
    controller.initialize();
    frontend::test::press(controller, frontend::test::confirm); // English
    extras.all_tracks = true;
    extras.bonus_track = true;
    roles.saves->set_extras(extras);
    for (int screen = 0; screen < 6; ++screen) { // race menu .. car selection, each as offered
        frontend::test::press(controller, frontend::test::confirm);
    }
    ASSERT_EQ(controller.view().screen(), Screen::track_selection);
    for (std::uint32_t i = 0; i < track; ++i) {
        frontend::test::press(controller, frontend::test::right);
    }
    frontend::test::press(controller, frontend::test::confirm);
}

// Every track the menus offer (all of them, with every track open), as a single race chosen on the
// track screen with the race options as offered.
class SampleTrack : public testing::TestWithParam<std::uint32_t> {};

TEST_P(SampleTrack, ASingleRaceChosenInTheMenusLoadsAndRuns)
{
    std::uint32_t const track = GetParam();
    LocalRun one;
    ASSERT_NO_FATAL_FAILURE(choose_single_race(one, track));
    race_on(one, track);
}

INSTANTIATE_TEST_SUITE_P(Tracks, SampleTrack, testing::Range(0u, 10u));

// Every round of a championship, each with its own track, weather and sky.
class SampleChampionshipRound : public testing::TestWithParam<std::uint32_t> {};

TEST_P(SampleChampionshipRound, LoadsAndRuns)
{
    LocalRun one;
    race::ChampionshipState season(false, 0, "BOB", false);
    season.round = GetParam();
    one.championship = season;
    one.run.front.controller.championship->start_next_championship_race(season, season.current_track(),
                                                                        season.race_laps(), true);
    race_on(one, season.current_track());
}

INSTANTIATE_TEST_SUITE_P(Rounds, SampleChampionshipRound, testing::Range(0u, 12u));

// Where the interruption lands: the loading screen's construction, or one of the three stages.
struct StoppedStage {
    char const* name;
    int stage; // -1: the loading screen
};

void PrintTo(StoppedStage const& stopped, std::ostream* out)
{
    *out << stopped.name;
}

// What stops the load: the window's quit (a cancel, with the back cue) or the host giving up.
enum class Interruption { quit, host_gone };

class InterruptedLoad : public testing::TestWithParam<std::tuple<StoppedStage, Interruption>> {};

TEST_P(InterruptedLoad, TheLoadingPumpGoesBackToTheFrontEndAndACancelPlaysTheBackCue)
{
    auto const [where, interruption] = GetParam();
    LocalRun guest;
    Host host(guest.store);
    meet_and_start(host, guest);
    ASSERT_FALSE(HasFatalFailure());
    RunState& run = guest.run;

    if (where.stage >= 0) {
        ASSERT_FALSE(begin_race_loading(run.shell, run.sound, run.front, run.race, run.counters.race,
                                        run.counters.music, run.counters.frames, run.counters.frontend));
        ASSERT_NE(run.race.loading_screen, nullptr);
        for (int stage = 0; stage < where.stage; ++stage) {
            ASSERT_EQ(run.counters.race.loading.step, static_cast<std::uint32_t>(stage));
            ASSERT_FALSE(build_race_step(run.shell, run.sound, run.front, run.race, run.counters.race,
                                         run.counters.music, run.counters.frames, run.counters.frontend))
                << "stage " << stage;
            host.driver.update();
        }
        ASSERT_EQ(run.counters.race.loading.step, static_cast<std::uint32_t>(where.stage));
    }

    // Either reaches the guest in the first pass of the stage through the loading pump.
    if (interruption == Interruption::quit) {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        ASSERT_TRUE(SDL_PushEvent(&quit)) << SDL_GetError();
    } else {
        ASSERT_TRUE(host.driver.runtime().abort_loading(network::LoadingAbortCause::cancelled));
        for (int i = 0; i < 10; ++i) {
            host.driver.update();
            SDL_Delay(10);
        }
    }
    bool interrupted = false;
    ASSERT_NO_THROW(
        interrupted = where.stage < 0
                          ? begin_race_loading(run.shell, run.sound, run.front, run.race, run.counters.race,
                                               run.counters.music, run.counters.frames, run.counters.frontend)
                          : build_race_step(run.shell, run.sound, run.front, run.race, run.counters.race,
                                            run.counters.music, run.counters.frames, run.counters.frontend));
    EXPECT_TRUE(interrupted);
    bool const cancelled = interruption == Interruption::quit;
    EXPECT_EQ(guest.audio.cues,
              cancelled ? std::vector<std::uint32_t>{audio::cue_back} : std::vector<std::uint32_t>{});
    EXPECT_EQ(run.counters.frontend.cues, cancelled ? 1u : 0u);
    EXPECT_EQ(run.race.loading_screen, nullptr);
    EXPECT_EQ(run.race.session, nullptr);
    EXPECT_EQ(run.counters.race.loading.step, 0u);
    EXPECT_EQ(guest.lan.runtime().race(), nullptr) << "the load was given up";
    EXPECT_EQ(run.front.controller.view->screen(), Screen::network_linkup);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, InterruptedLoad,
    testing::Combine(testing::Values(StoppedStage{"LoadingScreen", -1}, StoppedStage{"Session", 0},
                                     StoppedStage{"Presentation", 1}, StoppedStage{"Start", 2}),
                     testing::Values(Interruption::quit, Interruption::host_gone)),
    [](testing::TestParamInfo<std::tuple<StoppedStage, Interruption>> const& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Interruption::quit ? "Quit" : "HostGone");
    });

// How a joiner's session ends after its race: its host leaves it, the host's program quits or the
// link drops, before or after the joiner's own results are over (the session's leave request).
enum class Ending { host_leaves, host_quits, link_drops };

struct LinkupEnding {
    char const* name;
    Ending ending;
    bool results_over_first;
    char const* reason; // the runtime's text the joiner's Linkup screen is given
};

void PrintTo(LinkupEnding const& ending, std::ostream* out)
{
    *out << ending.name;
}

// Loads the joiner's race as the main loop does while its host, which draws no race, reports its own
// load done: both reach the grid and the joiner its race screen.
void load_linkup_race(Host& host, LocalRun& guest)
{
    RunState& run = guest.run;
    ASSERT_TRUE(host.driver.runtime().report_loaded());
    ASSERT_FALSE(begin_race_loading(run.shell, run.sound, run.front, run.race, run.counters.race,
                                    run.counters.music, run.counters.frames, run.counters.frontend));
    bool interrupted = false;
    ASSERT_TRUE(network::loopback::pump_until(
        [&](std::uint64_t) {
            host.driver.update();
            interrupted = interrupted ||
                          build_race_step(run.shell, run.sound, run.front, run.race, run.counters.race,
                                          run.counters.music, run.counters.frames, run.counters.frontend);
        },
        [&] { return interrupted || run.front.controller.view->screen() == Screen::scene; }, 20000));
    ASSERT_FALSE(interrupted);
    ASSERT_NE(run.race.session, nullptr);
}

// A joiner on the race screen of a Linkup race its host holds. The race stands at its grid: what a
// joiner makes of its leave request and of the session's end does not depend on how far it has come.
class JoinedRace : public testing::Test {
  protected:
    void SetUp() override
    {
        meet_and_start(host, guest);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(load_linkup_race(host, guest));
    }

    std::uint64_t now() const { return run.shell.clock.now(SDL_GetTicksNS()); }

    // The session's leave request, which the end of the results raises, as the main loop answers it.
    void results_over()
    {
        answer_leave_request(*run.race.session, run.shell, run.sound, run.front, run.race, run.counters,
                             run.hooks, now());
    }

    // The English text the joiner's Linkup screen was given; empty off that screen.
    std::string shown_reason() const
    {
        auto const* menu = dynamic_cast<frontend::LinkupMenu const*>(joiner.linkup_screen());
        return joiner.view().screen() == Screen::network_linkup && menu != nullptr ? menu->message()
                                                                                   : std::string();
    }

    LocalRun guest;
    Host host{guest.store};
    RunState& run = guest.run;
    frontend::ControllerProbe const& joiner = *run.front.controller.probe;
};

class JoinerSessionEnd : public JoinedRace, public testing::WithParamInterface<LinkupEnding> {};

TEST_P(JoinerSessionEnd, TheJoinersLinkupScreenSaysHowItEnded)
{
    LinkupEnding const& order = GetParam();
    if (order.results_over_first) {
        results_over();
        EXPECT_EQ(joiner.view().screen(), Screen::scene) << "the joiner waits for its host";
        EXPECT_NE(guest.lan.runtime().race(), nullptr);
    }
    bool host_answers = true;
    switch (order.ending) {
    case Ending::host_leaves:
        host.driver.runtime().leave();
        break;
    case Ending::host_quits:
        host.driver.shutdown();
        break;
    case Ending::link_drops:
        host_answers = false;
        break;
    }
    // The joiner's passes as the main loop makes them: the LAN pump, then the Linkup checks.
    bool const ended = network::loopback::pump_until(
        [&](std::uint64_t) {
            if (host_answers) {
                host.driver.update();
            }
            guest.lan.update();
            if (linkup_race_lost(run.shell, run.front, run.race, now())) {
                return_to_frontend(run.shell, run.sound, run.front, run.race, run.counters.race,
                                   run.counters.music);
            }
        },
        [&] { return joiner.view().screen() != Screen::scene; }, 20000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(shown_reason(), order.reason);
    EXPECT_EQ(run.race.session, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, JoinerSessionEnd,
    testing::Values(
        LinkupEnding{"HostLeavesDuringTheResults", Ending::host_leaves, false, "Host left the session"},
        LinkupEnding{"HostLeavesAfterTheResults", Ending::host_leaves, true, "Host left the session"},
        LinkupEnding{"HostQuitsDuringTheResults", Ending::host_quits, false, "Host left the session"},
        LinkupEnding{"HostQuitsAfterTheResults", Ending::host_quits, true, "Host left the session"},
        LinkupEnding{"LinkDropsDuringTheResults", Ending::link_drops, false, "Connection timed out"},
        LinkupEnding{"LinkDropsAfterTheResults", Ending::link_drops, true, "Connection timed out"}),
    [](testing::TestParamInfo<LinkupEnding> const& info) { return std::string(info.param.name); });

// A step that cannot go on ends the joiner's session in the pass in which its results are over:
// the leave keeps the session's reason for the Linkup screen.
TEST_F(JoinedRace, ASessionEndedInThePassOfTheLeaveKeepsItsReason)
{
    ASSERT_TRUE(guest.lan.runtime().abandon_race());
    results_over();
    EXPECT_EQ(shown_reason(), "Connection ended");
}

// The pause key opens the menu with END QUALIFYING only while a qualifying lap runs.
TEST(PauseMenu, EndQualifyingIsOfferedOnlyWhileTheQualifyingLapRuns)
{
    for (bool const qualifying : {false, true}) {
        LocalRun one;
        RunState& run = one.run;
        race::ChampionshipState const season(false, 0, "BOB", false);
        one.championship = season;
        run.front.controller.championship->start_next_championship_race(season, season.current_track(),
                                                                        season.race_laps(), qualifying);
        ASSERT_NO_FATAL_FAILURE(load_race(one));
        SceneSession& session = *run.race.session;
        ASSERT_EQ(session.probe().qualifying_running(), qualifying);
        ASSERT_FALSE(session.probe().race_over());
        one.input.set_focus(true); // other tests' windows on the same display may have taken the focus
        one.input.set_key(control_back, true);
        read_pause_keys(session, run.shell, one.audio.service(), &one.lan, run.counters,
                        run.shell.clock.now(SDL_GetTicksNS()));
        ASSERT_TRUE(session.pause().pause_menu().is_open());
        EXPECT_EQ(session.pause().pause_menu().end_qualifying_allowed(), qualifying) << qualifying;
    }
}

// What the player chose in a single race's pause menu, and the result view's leave, carried out on
// the running race: a restart stays in the loaded race when it can and loads the race again when
// an Extras code forbids it, a leave returns to the menus, and the leave request asks first.
TEST(PauseMenu, AChoiceIsCarriedOutOnTheRunningRace)
{
    enum class After { same_race_running, loading_again, menus, leave_question };
    struct Case {
        char const* name;
        bool extras_code;   // "NO CAR COLLISIONS": no restart in place
        bool leave_request; // the result view is over instead of a choice
        race::PauseAction action;
        After after;
    };
    Case const cases[] = {
        {"restart in place", false, false, race::PauseAction::restart, After::same_race_running},
        {"restart by loading", true, false, race::PauseAction::restart, After::loading_again},
        {"leave", false, false, race::PauseAction::leave, After::menus},
        {"resume", false, false, race::PauseAction::resume, After::same_race_running},
        {"leave request", false, true, race::PauseAction::none, After::leave_question},
    };
    for (Case const& c : cases) {
        LocalRun one;
        RunState& run = one.run;
        ExtrasState extras;
        extras.code_flags[8] = c.extras_code;
        ASSERT_NO_FATAL_FAILURE(choose_single_race(one, 0, extras));
        ASSERT_NO_FATAL_FAILURE(load_race(one));
        SceneSession* const session = run.race.session.get();
        ASSERT_EQ(session->loop().can_restart(), !c.extras_code) << c.name;
        one.input.set_focus(true); // other tests' windows on the same display may have taken the focus
        std::uint64_t const t2 = run.shell.clock.now(SDL_GetTicksNS());
        session->pause().open_pause_menu(run.shell.effective.audio, t2);
        InputSnapshot back;
        back.pressed = control_back;
        ASSERT_EQ(session->pause().take_pause_keys(back).action,
                  race::PauseAction::resume); // closed, still paused
        ASSERT_FALSE(session->loop().active());
        if (c.leave_request) {
            answer_leave_request(*session, run.shell, run.sound, run.front, run.race, run.counters, run.hooks,
                                 t2);
        } else {
            answer_pause_action(*session, c.action, run.shell, run.sound, run.front, run.race, run.counters,
                                run.hooks, t2);
        }
        Screen const screen = run.front.controller.view->screen();
        switch (c.after) {
        case After::same_race_running:
            EXPECT_EQ(run.race.session.get(), session) << c.name;
            EXPECT_EQ(screen, Screen::scene) << c.name;
            EXPECT_TRUE(session->loop().active()) << c.name;
            break;
        case After::loading_again:
            EXPECT_EQ(run.race.session, nullptr) << c.name;
            EXPECT_EQ(screen, Screen::scene_loading) << c.name;
            break;
        case After::menus:
            EXPECT_EQ(run.race.session, nullptr) << c.name;
            EXPECT_NE(screen, Screen::scene) << c.name;
            EXPECT_NE(screen, Screen::scene_loading) << c.name;
            break;
        case After::leave_question:
            ASSERT_EQ(run.race.session.get(), session) << c.name;
            EXPECT_TRUE(session->pause().pause_menu().is_open()) << c.name;
            EXPECT_EQ(session->pause().pause_menu().page(), race::PauseMenuPage::restart_question) << c.name;
            EXPECT_FALSE(session->loop().active()) << c.name;
            break;
        }
    }
}

// The Extras a season earns are written when its qualifying or race result comes in; a save path
// that is a directory makes that write fail.
TEST(ChampionshipSave, AFailedSaveMidRaceKeepsTheRacePausedWithItsNoticeAndLosesNothing)
{
    LocalRun one;
    RunState& run = one.run;
    frontend::ControllerRoles const controller = run.front.controller;
    std::filesystem::path const extras_file = one.saves.path() / "extras.cfg";
    std::filesystem::create_directory(extras_file);
    std::ostringstream errors;
    ChampionshipPersistence files(
        ChampionshipFiles{one.paths.save_data_root, one.paths.game_data_root, {}, extras_file}, errors);
    run.hooks.save_championship_progress = [&] {
        return files.save_progress(one.championship ? &*one.championship : nullptr, *controller.saves);
    };

    // A season in its last round has run more than eighteen races: its result opens every track.
    race::ChampionshipState season(false, 0, "BOB", false);
    season.round = 11;
    one.championship = season;
    controller.championship->start_next_championship_race(season, season.current_track(), season.race_laps(),
                                                          true);
    ASSERT_FALSE(begin_race_loading(run.shell, run.sound, run.front, run.race, run.counters.race,
                                    run.counters.music, run.counters.frames, run.counters.frontend));
    for (int stage = 0; stage < 3; ++stage) {
        ASSERT_FALSE(build_race_step(run.shell, run.sound, run.front, run.race, run.counters.race,
                                     run.counters.music, run.counters.frames, run.counters.frontend))
            << "stage " << stage;
    }
    ASSERT_EQ(controller.view->screen(), Screen::scene);
    ASSERT_NE(run.race.session, nullptr);
    ASSERT_TRUE(run.race.session->pause().notice().empty());

    SessionArrangement::classify_qualifying(
        *run.race.session); // the session ends its qualifying and hands the result on
    std::uint64_t const t2 = run.shell.clock.now(SDL_GetTicksNS());
    session_save_request(run.shell, run.front, run.race, run.hooks, t2);
    EXPECT_FALSE(run.race.session->outcome().take_championship_save_request())
        << "the request was taken by the save";

    EXPECT_EQ(run.race.session->pause().notice(), championship_progress_save_failed)
        << "the pause view draws this text";
    EXPECT_TRUE(run.race.session->pause().pause_menu().is_open());
    EXPECT_FALSE(run.race.session->loop().active());
    EXPECT_EQ(controller.view->screen(), Screen::scene);
    // The pause page draws the notice: its frame has more to it than the same page without one.
    auto const pause_page = [&] {
        return run.race.session->loop()
            .compose_frame(run.shell.renderer, 640, 480, false, t2, true, controller.view->language())
            .frame->vertices.size();
    };
    std::size_t const with_notice = pause_page();
    std::string const notice = run.race.session->pause().notice();
    run.race.session->pause().set_notice({});
    std::size_t const without_notice = pause_page();
    run.race.session->pause().set_notice(notice);
    EXPECT_GT(with_notice, without_notice);
    EXPECT_NE(errors.str().find("Championship: "), std::string::npos) << errors.str();
    EXPECT_TRUE(std::filesystem::is_directory(extras_file));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(one.saves.path()),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary file is left";

    // Nothing is lost: the season keeps the qualifying result, and once the path can be written the
    // same save writes the earned Extras.
    ASSERT_TRUE(one.championship.has_value());
    EXPECT_EQ(one.championship->phase, race::ChampionshipPhase::race_pending);
    ASSERT_TRUE(controller.view->championship().has_value());
    EXPECT_EQ(controller.view->championship()->phase, race::ChampionshipPhase::race_pending);
    std::filesystem::remove(extras_file);
    EXPECT_TRUE(run.hooks.save_championship_progress());
    EXPECT_EQ(load_extras(extras_file).earned_track_threshold, 9u);
}

} // namespace
} // namespace varn
