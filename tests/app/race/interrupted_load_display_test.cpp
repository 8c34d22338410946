// A Linkup load stopped in each of its stages, in one process: the guest's run (window, renderer,
// sample data, LAN driver) is loaded step by step as the main loop does it while a host in the same
// process holds the session, and a quit lands in the loading pump of the chosen stage.
#include "app/frontend/controller_port.hpp"
#include "app/frontend/linkup_service.hpp"
#include "app/race/race_entry.hpp"
#include "app/run_state.hpp"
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
#include "frontend/view/frontend_resources.hpp"
#include "gpu/renderer.hpp"
#include "input/input_devices.hpp"
#include "input/input_state.hpp"
#include "network/linkup_menu.hpp"
#include "network/network_driver.hpp"
#include "network/transport.hpp"
#include "overlay/loading_screen.hpp"
#include "race/championship_state.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn {
namespace {

using frontend::LinkupRequest;
using frontend::Screen;
namespace kind = frontend::linkup_request;

// The audio service mixing offline, with the front-end cues it was asked to play.
class RecordingAudio final : public AudioPort {
  public:
    bool is_active() const override { return service_.is_active(); }
    bool is_offline() const override { return true; }
    std::vector<float> mix_offline(std::uint32_t frames) override { return service_.mix_offline(frames); }
    void play_event(audio::Event const& event) override { service_.play_event(event); }
    // Notes the cue and passes nothing to the service. The false returned tells the caller that no
    // cue was started.
    bool play_frontend_cue(std::uint32_t cue, std::uint32_t /*language*/) override
    {
        cues.push_back(cue);
        return false;
    }
    // Hands out the same service that play_event and mix_offline use, so code reaching it through
    // the run and code going through the port share one mixer.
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

LinkupRequest request(std::uint32_t k)
{
    LinkupRequest r;
    r.kind = k;
    return r;
}

LinkupRequest meeting(std::uint32_t k, std::string endpoint, std::string name)
{
    LinkupRequest r = request(k);
    r.endpoint = std::move(endpoint);
    r.player_name = std::move(name);
    r.car = 3;
    return r;
}

// Holds SDL's video system for as long as the object lives. The check is an EXPECT because a fatal
// ASSERT contains a return and cannot be used in a constructor.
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
    // Members are built in the order they are declared, not the order listed here, so controller,
    // random and driver exist before the service that takes them. The context's callbacks return
    // constants or do nothing, which leaves the host no outside input.
    explicit Host(AssetStore const& store)
        : driver(store, loopback_only()),
          service(controller, driver,
                  LinkupServiceContext{random, [] { return std::uint8_t{2}; }, [] { return 1234u; }, [] {}, [] {}})
    {
    }
    // Queues the request and carries it out in the same call, so a caller can look at the driver's
    // state right afterwards.
    void ask(LinkupRequest r)
    {
        controller.queue_linkup_request(std::move(r));
        service.carry_out_requests();
    }

    frontend::Controller controller;
    SourceRandom random{77};
    NetworkDriver driver;
    LinkupService service;
};

// The joining process's run, made as the application makes it.
struct Guest {
    // The body runs once every member is built, which is why the linkup service can be installed
    // here: it needs the finished run.
    Guest()
    {
        paths.game_data_root = test::sample_data_root();
        paths.save_data_root = saves.path();
        effective.video = small_window();
        effective.graphics_detail = 2; // the sample kit has no upgraded artwork beside the test
        install_linkup_service(run, linkup);
    }

    // Declared first so that video is up before the window and renderer are built, and shut down
    // only after they are destroyed, as members go in reverse order.
    Sdl sdl;
    test::TempDir saves;
    Options options;
    ApplicationPaths paths;
    std::filesystem::path resources_root = std::filesystem::path(VARN_RUNTIME_DIR) / "assets";
    Preferences effective;
    ApplicationWindow window{"VARN", small_window()};
    gpu::Renderer renderer{window.get(), 0};
    // Stands before the timeline, the audio events and the run, which are all given its address.
    RecordingAudio audio;
    AudioTimeline timeline{&audio};
    AudioEvents audio_events{&audio};
    SourceRandom random{5};
    simulation::PersistentSimulationState persistent;
    std::optional<scene::WeatherPersistentState> weather_state;
    std::optional<scene::SkidMarkPersistentState> skid_state;
    AssetStore store{test::sample_data_root(), {}};
    ControllerPort controller;
    // This pointer, the loading screen and the session start out null. A unique_ptr cannot be
    // copied, so the run refers to these very members, and what loading builds or drops shows up
    // here.
    std::unique_ptr<frontend::FrontendResources> frontend_resources;
    std::unique_ptr<race::LoadingScreen> loading_screen;
    std::unique_ptr<SceneSession> session;
    std::optional<race::ChampionshipState> championship;
    NetworkDriver lan{store, loopback_only()};
    InputDevices devices{effective.player_one};
    InputState input;
    ApplicationClock clock;
    LoopFlags flags;
    // The loading steps meet SDL's events through this pump, which is how a quit pushed by the
    // test reaches them.
    EventPump pump{EventPumpContext{input, devices, clock, audio_events, flags, [] { return SDL_GetTicksNS(); },
                                    false, &controller, nullptr}};
    // The arguments go by position, so their order must follow RunState, and each member named
    // here must be declared above it.
    RunState run{options,        paths,         resources_root, effective,
                 window,         renderer,      &audio,         audio.service(),
                 timeline,       audio_events,  random,         0,
                 persistent,     weather_state, skid_state,     store,
                 &controller,    controller.mutable_model(),    frontend_resources,
                 loading_screen, session,       championship,   &lan,
                 devices,        input,         clock,          flags,
                 pump};
    // Optional because it can only be made after the run. Declared last, it is also destroyed
    // before the run and the driver.
    std::optional<LinkupService> linkup;
};

// Neither side has a loop of its own here, so each turn updates both drivers and carries out both
// request queues. Leaving one out would stall an exchange that needs an answer from that side. The
// result is false if the condition is not met within the limit.
bool pump(Host& host, Guest& guest, std::function<bool()> const& done)
{
    return network::loopback::pump_until(
        [&](std::uint64_t) {
            host.driver.update();
            guest.lan.update();
            host.service.carry_out_requests();
            guest.run.lan_requests();
        },
        done, 10000);
}

// Host and guest meet, get ready and start: the guest's front end shows the loading screen.
void meet_and_start(Host& host, Guest& guest)
{
    // Port 0 lets the system pick a free port. The transport is a temporary that is gone at the
    // end of the statement, leaving the number for the host to bind.
    std::uint16_t const port = network::Transport::create({"127.0.0.1", 0, 1, 1000, 8})->port();
    host.ask(meeting(kind::host, std::to_string(port), "ANN"));
    ASSERT_EQ(host.driver.runtime().state().phase, 2u) << host.driver.runtime().state().error;
    frontend::Controller& joiner = *guest.run.controller;
    joiner.queue_linkup_request(meeting(kind::join, "127.0.0.1:" + std::to_string(port), "BOB"));
    guest.run.lan_requests();
    // Waits for both views of the meeting: the guest has reached phase 2 and the host lists two
    // players. The second part is also what makes roster[1] valid below.
    ASSERT_TRUE(pump(host, guest, [&] {
        return guest.lan.runtime().state().phase == 2 && host.driver.runtime().state().roster.size() == 2;
    })) << guest.lan.runtime().state().error;
    LinkupRequest ready = request(kind::set_ready);
    ready.ready = true;
    // The guest's request is only queued here and goes out in the next pump, while the host's is
    // carried out at once by ask.
    joiner.queue_linkup_request(ready);
    host.ask(ready);
    // The guest's readiness has to arrive at the host before the start is requested.
    ASSERT_TRUE(pump(host, guest, [&] { return host.driver.runtime().state().roster[1].ready; }));
    host.controller.enter_screen(Screen::network_linkup, 0);
    joiner.enter_screen(Screen::network_linkup, 0);
    host.ask(request(kind::start_race));
    ASSERT_NE(host.driver.runtime().race(), nullptr) << host.driver.runtime().state().error;
    // The host has its race as soon as ask returns, but the guest learns of the start over the
    // network, so it has to be pumped for.
    ASSERT_TRUE(pump(host, guest, [&] { return joiner.screen() == Screen::scene_loading; }));
}

// Where the interruption lands: the loading screen's construction, or one of the three stages.
struct StoppedStage {
    // Also becomes the test's name suffix, where GoogleTest takes only letters, digits and
    // underscores.
    char const* name;
    int stage; // -1: the loading screen
};

class InterruptedLoad : public testing::TestWithParam<StoppedStage> {};

TEST_P(InterruptedLoad, AQuitInTheLoadingPumpGoesBackToTheFrontEndWithTheBackCue)
{
    // The guest comes first because the host's driver uses its asset store, so the host is also
    // destroyed first.
    Guest guest;
    Host host(guest.store);
    meet_and_start(host, guest);
    // A failed ASSERT inside meet_and_start returns from that function only, so the test has to
    // stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    RunState& run = guest.run;

    int const stopped = GetParam().stage;
    // Runs the load undisturbed up to the chosen stage. For stage 2, begin_race_loading and the
    // steps 0 and 1 each return false, meaning not interrupted, and loading_step then reads 2. For
    // -1 nothing is run, as the interruption belongs in begin_race_loading itself.
    if (stopped >= 0) {
        ASSERT_FALSE(begin_race_loading(run));
        ASSERT_NE(run.loading_screen, nullptr);
        for (int stage = 0; stage < stopped; ++stage) {
            ASSERT_EQ(run.loading_step, static_cast<std::uint32_t>(stage));
            ASSERT_FALSE(build_race_step(run)) << "stage " << stage;
            // Keeps the host's side of the session moving between the guest's steps, since nothing
            // else updates it during the load.
            host.driver.update();
        }
        ASSERT_EQ(run.loading_step, static_cast<std::uint32_t>(stopped));
    }

    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    // The quit is queued before the call, so the pump inside that loading step finds it waiting.
    ASSERT_TRUE(SDL_PushEvent(&quit)) << SDL_GetError();
    bool interrupted = false;
    ASSERT_NO_THROW(interrupted = stopped < 0 ? begin_race_loading(run) : build_race_step(run));
    EXPECT_TRUE(interrupted);
    // The list covers the guest's whole life, so this also shows that meeting and starting asked
    // for no cue.
    EXPECT_EQ(guest.audio.cues, std::vector<std::uint32_t>{audio::cue_back});
    // The cue is counted although RecordingAudio answered false to it.
    EXPECT_EQ(run.frontend_cues, 1u);
    // Whatever the earlier stages had built must be gone and the step back at 0, so that nothing
    // of the stopped load is left for another one.
    EXPECT_EQ(run.loading_screen, nullptr);
    EXPECT_EQ(run.session, nullptr);
    EXPECT_EQ(run.loading_step, 0u);
    EXPECT_EQ(guest.lan.runtime().race(), nullptr) << "the load was given up";
    EXPECT_NE(run.controller->screen(), Screen::scene);
}

INSTANTIATE_TEST_SUITE_P(Stages, InterruptedLoad,
                         testing::Values(StoppedStage{"LoadingScreen", -1}, StoppedStage{"Session", 0},
                                         StoppedStage{"Presentation", 1}, StoppedStage{"Start", 2}),
                         [](testing::TestParamInfo<StoppedStage> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace varn
