/*
 * Exercises the Linkup service between a front-end controller and a network driver, with both
 * sides of a session in one process on loopback. A request queued in the controller is carried out
 * by the service on the driver, and the resulting session state comes back as screens, messages
 * and lobby views. Nothing crosses between the sides by itself: drivers must be updated and
 * services run, so the tests pump both until a condition holds. Player queues requests directly,
 * while MenuPlayer reaches the same service through key presses and typed text.
 */
#include "app/frontend/controller_port.hpp"
#include "app/frontend/linkup_service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "frontend/model/controller.hpp"
#include "frontend/model/linkup_menu.hpp"
#include "input/control_bits.hpp"
#include "network/network_driver.hpp"
#include "tests/app/frontend/menu_player.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/fingerprint_data.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace varn {
namespace {

using frontend::LinkupRequest;
using frontend::Screen;
using Kind = frontend::LinkupRequestKind;

using GameData = test::FingerprintGameData;
using linkup_test::frames_until;
using linkup_test::free_port;
using linkup_test::MenuPlayer;

// One process's side: controller, LAN driver on loopback and the service between them.
struct Player {
    // The driver is bound to loopback, so no session leaves the machine. The callbacks give the
    // service a fixed profile and the seed 1234, and count its returns to the front end and its
    // back cues. Two of them capture `this`, so a Player must stay where it was built.
    explicit Player(AssetStore const& store, std::uint8_t profile = 2)
        : driver(store,
                 [] {
                     NetworkDriverOptions options;
                     options.bind_address = "127.0.0.1";
                     return options;
                 }()),
          service(controller, driver,
                  LinkupServiceContext{random, [profile] { return profile; }, [] { return 1234u; },
                                       [this] { ++returns; }, [this] { ++back_cues; }})
    {
    }

    // Queues and carries out in one call, so a test can check this side's state straight
    // afterwards without pumping. What the other side sees still needs a pump.
    void request(LinkupRequest r)
    {
        controller.probe().queue_linkup_request(std::move(r));
        service.carry_out_requests();
    }
    frontend::LinkupMenu const& menu() const
    {
        // The dereference needs an installed Linkup screen, which the first test asserts before it
        // calls menu(). A screen of another type would make the cast throw std::bad_cast.
        return dynamic_cast<frontend::LinkupMenu const&>(*controller.probe().linkup_screen());
    }
    network::SessionState const& state() const { return driver.runtime().state(); }

    // Declaration order matters: the service is built from the controller, random and driver, so
    // it comes last and is destroyed first.
    frontend::Controller controller;
    SourceRandom random{77};
    NetworkDriver driver;
    int returns = 0;
    int back_cues = 0;
    LinkupService service;
};

// The port stays text, as typed on the screen, so that a test can also pass an empty or
// out-of-range one.
LinkupRequest host_request(std::string port, std::string name = "ANN")
{
    LinkupRequest r;
    r.kind = Kind::host;
    r.endpoint = std::move(port);
    r.player_name = std::move(name);
    r.car = 3;
    return r;
}

LinkupRequest join_request(std::string address, std::string name = "BOB")
{
    // Here the endpoint holds address and port together. The car and the manual flag differ from
    // the host's, which lets a roster check tell the two entries apart.
    LinkupRequest r = host_request(std::move(address), std::move(name));
    r.kind = Kind::join;
    r.car = 5;
    r.manual = true;
    return r;
}

LinkupRequest simple(Kind k, bool ready = false)
{
    LinkupRequest r;
    r.kind = k;
    r.ready = ready;
    return r;
}

// Updates the drivers only. Where a condition also depends on a service, `done` has to call
// carry_out_requests itself.
bool pump(std::vector<Player*> const& players, std::function<bool()> const& done)
{
    return network::loopback::pump_until(
        [&](std::uint64_t) {
            for (Player* p : players) {
                p->driver.update();
            }
        },
        done, 5000);
}

TEST(LinkupService, InstallsTheMenuAndShowsWhatCannotBeCarriedOut)
{
    GameData data;
    Player p(*data.store);
    ASSERT_NE(p.controller.probe().linkup_screen(), nullptr);
    EXPECT_EQ(p.menu().port_text(), "27015");

    struct Case {
        LinkupRequest request;
        std::string message;
    };
    for (Case const& c :
         {Case{host_request("70000"), "Port must be between 1 and 65535"},
          Case{host_request(""), "Port must be between 1 and 65535"},
          Case{join_request("10.0.0.1"), "Enter an IPv4 address and port, for example 192.168.1.20:27015"},
          Case{join_request("300.0.0.1:5"), "Enter four IPv4 numbers from 0 to 255"}}) {
        p.request(c.request);
        EXPECT_EQ(p.state().phase, network::SessionPhase::idle) << c.message;
        EXPECT_EQ(p.menu().stage(), frontend::LinkupStage::error) << c.message;
        EXPECT_EQ(p.menu().message(), c.message);
    }
    // A request the idle session turns down leaves the screen as it is.
    p.request(simple(Kind::set_ready, true));
    EXPECT_EQ(p.menu().message(), "Enter four IPv4 numbers from 0 to 255");
}

TEST(LinkupService, HostAndJoinerMeetInTheLobbyAndStartARace)
{
    GameData data;
    // Profile 3 instead of the default 2, so the roster check below proves that the value came
    // from the callback.
    Player host(*data.store, 3);
    Player joiner(*data.store);
    std::uint16_t const port = free_port();
    host.request(host_request(std::to_string(port)));
    ASSERT_EQ(host.state().phase, network::SessionPhase::lobby) << host.state().error;
    EXPECT_EQ(host.state().port, port);
    EXPECT_EQ(host.controller.probe().linkup_lobby().port, port) << "the lobby view follows each request";
    // The address as typed, with leading zeros.
    joiner.request(join_request("127.000.000.001:" + std::to_string(port)));
    ASSERT_TRUE(pump({&host, &joiner}, [&] {
        return joiner.state().phase == network::SessionPhase::lobby && host.state().roster.size() == 2;
    })) << joiner.state().error;
    ASSERT_EQ(host.state().roster.size(), 2u);
    network::RosterEntry const& own = host.state().roster[0];
    EXPECT_EQ(own.name, "ANN");
    EXPECT_EQ(own.car, 3);
    EXPECT_EQ(own.profile, 3) << "player one's steering profile";
    EXPECT_EQ(host.state().roster[1].name, "BOB");
    EXPECT_TRUE(host.state().roster[1].manual);

    network::LobbySettings settings;
    settings.track = 2;
    settings.laps = 5;
    LinkupRequest change = simple(Kind::set_settings);
    change.settings = settings;
    host.request(change);
    LinkupRequest car = simple(Kind::select_car);
    car.car = 7;
    joiner.request(car);
    // A ready flag counts for the roster and settings its sender has seen.
    ASSERT_TRUE(pump({&host, &joiner}, [&] {
        // Waits on the joiner's own copies: its car change has to come back in the roster, and the
        // host's five laps have to arrive.
        return joiner.state().roster.size() == 2 && joiner.state().roster[1].car == 7 &&
               joiner.state().settings.laps == 5;
    }));
    joiner.request(simple(Kind::set_ready, true));
    host.request(simple(Kind::set_ready, true));
    // The wait is on the host's roster, since the host is the one that starts the race.
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.state().roster[1].ready; }));

    // Both wait on the Linkup screen; the host's start puts both on the loading screen.
    for (Player* p : {&host, &joiner}) {
        // The lobby was reached by direct requests, so neither controller has walked through the
        // menus; the screen is set by hand.
        p->controller.probe().enter_screen(Screen::network_linkup, 0);
    }
    host.request(simple(Kind::start_race));
    ASSERT_NE(host.driver.runtime().race(), nullptr) << host.state().error;
    EXPECT_EQ(host.driver.runtime().race()->grid().size(), 2u) << "two ready humans, no computer cars";
    ASSERT_TRUE(pump({&host, &joiner}, [&] {
        // Only the joiner's service runs in this pump. The host's last ran inside its own
        // start_race request, which is therefore what put the host on the loading screen.
        joiner.service.carry_out_requests();
        return joiner.controller.view().screen() == Screen::scene_loading;
    }));
    EXPECT_EQ(host.controller.view().screen(), Screen::scene_loading);
    for (Player* p : {&host, &joiner}) {
        EXPECT_EQ(p->controller.view().race_setup().mode, race::RaceMode::linkup);
        EXPECT_EQ(p->controller.view().race_setup().laps, 5u);
        EXPECT_EQ(p->controller.view().track(), 2u);
    }
    // Index 0 is the local player: the joiner is second in the roster but first in its own
    // controller.
    EXPECT_EQ(joiner.controller.view().stored_car(0), 7u);
    EXPECT_EQ(joiner.driver.runtime().race()->seed(), 1234u);

    // Backing out of the loading screen abandons the load and returns to the front end.
    joiner.request(simple(Kind::leave));
    EXPECT_EQ(joiner.returns, 1);
    EXPECT_EQ(joiner.back_cues, 1);
    EXPECT_NE(joiner.state().phase, network::SessionPhase::loading);
    EXPECT_EQ(host.returns, 0);
}

TEST(LinkupService, AHostOrJoinWaitsForThePreviousSessionToDisconnect)
{
    GameData data;
    Player host(*data.store);
    Player joiner(*data.store);
    std::uint16_t const port = free_port();
    host.request(host_request(std::to_string(port)));
    joiner.request(join_request("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.state().roster.size() == 2; }));

    // Leaving with a peer connected flushes for a while; the new sessions asked meanwhile wait, the
    // later replacing the earlier.
    std::uint16_t const second = free_port();
    // Queued without request(), so that a single carry_out_requests meets all three in order. Port
    // 1 is within the valid range, so that host request is dropped for being replaced, not for
    // being wrong.
    host.controller.probe().queue_linkup_request(simple(Kind::leave));
    host.controller.probe().queue_linkup_request(host_request("1"));
    host.controller.probe().queue_linkup_request(host_request(std::to_string(second), "NEW"));
    host.service.carry_out_requests();
    ASSERT_TRUE(host.driver.runtime().disconnecting());
    ASSERT_TRUE(host.service.pending().has_value());
    EXPECT_EQ(host.service.pending()->player_name, "NEW");
    // The phase is already idle while the old session is still disconnecting, so idle alone does
    // not mean that a new one can start.
    EXPECT_EQ(host.state().phase, network::SessionPhase::idle);
    ASSERT_TRUE(pump({&host, &joiner}, [&] {
        // Run again on every round, because the pending request can only start once the
        // disconnection has finished.
        host.service.carry_out_requests();
        return host.state().phase == network::SessionPhase::lobby;
    }));
    EXPECT_FALSE(host.service.pending().has_value());
    EXPECT_EQ(host.state().port, second);
    EXPECT_EQ(host.state().roster[0].name, "NEW");
}

// Two processes meet through the Linkup screens alone, as players would: race menu, Linkup, host or
// join, the name, the car (and for the host the race settings and track), the waiting room, START RACE.
TEST(LinkupService, TwoPlayersMeetAndStartThroughTheLinkupScreens)
{
    GameData data;
    MenuPlayer host(*data.store);
    MenuPlayer guest(*data.store);
    std::uint16_t const port = free_port();
    for (MenuPlayer* p : {&host, &guest}) {
        ASSERT_EQ(p->screen(), Screen::race_menu);
        // Three steps down from the first row of the race menu reach Linkup.
        for (int i = 0; i < 3; ++i) {
            p->frame(control_down);
        }
        p->frame(control_confirm);
        ASSERT_EQ(p->screen(), Screen::network_linkup) << "the Linkup row can be chosen";
    }

    host.frame(control_confirm); // HOST A NEW GAME
    EXPECT_TRUE(host.port.text_entry()) << "the port field takes typing";
    // The field starts out as 27015. Typed text replaces that instead of extending it, as the port
    // check below shows.
    host.frame(0, std::to_string(port));
    host.frame(control_down);
    host.frame(control_confirm); // CONTINUE
    ASSERT_EQ(host.screen(), Screen::name_entry);
    // Typed in lower case; the roster later holds "ANN".
    host.frame(0, "ann");
    host.frame(control_confirm);
    ASSERT_EQ(host.state().phase, network::SessionPhase::lobby) << host.state().error;
    EXPECT_EQ(host.state().port, port);
    // A frame refreshes the lobby before the controller update and carries out requests after it.
    // The confirm above therefore hosts at the end of its frame, and the screen follows only in
    // this next one.
    host.frame();
    ASSERT_EQ(host.screen(), Screen::network_options) << "a host chooses the race settings";
    for (int i = 0; i < 4; ++i) {
        host.frame(control_up); // from CONTINUE up to the laps
    }
    host.frame(control_confirm); // 3 -> 5
    for (int i = 0; i < 4; ++i) {
        // Back down to CONTINUE, since a confirm on the laps row would change the laps again.
        host.frame(control_down);
    }
    host.frame(control_confirm); // on to the car
    ASSERT_EQ(host.screen(), Screen::car_selection);
    host.frame(control_confirm);
    ASSERT_EQ(host.screen(), Screen::track_selection);
    host.frame(control_confirm);
    ASSERT_EQ(host.screen(), Screen::network_linkup);

    guest.frame(control_down);
    guest.frame(control_confirm); // JOIN GAME
    guest.frame(0, "127.0.0.1:" + std::to_string(port));
    guest.frame(control_down);
    guest.frame(control_confirm);
    ASSERT_EQ(guest.screen(), Screen::name_entry);
    guest.frame(0, "bob");
    guest.frame(control_confirm);
    // Joining needs an answer from the host, so the guest's next screen takes frames on both
    // sides, unlike the host's own steps above.
    ASSERT_TRUE(frames_until({&host, &guest}, [&] { return guest.screen() == Screen::car_selection; }))
        << guest.state().error;
    guest.frame(control_confirm);
    ASSERT_EQ(guest.screen(), Screen::network_linkup);

    // Both get ready once the lobby shows their choices; then the host starts.
    ASSERT_TRUE(frames_until({&host, &guest}, [&] {
        // These frames carry no keys: both sides become ready without another press once their
        // choices are made.
        return host.state().roster.size() == 2 && host.state().roster[0].ready &&
               host.state().roster[1].ready;
    }));
    EXPECT_EQ(host.state().roster[0].name, "ANN");
    EXPECT_EQ(host.state().roster[1].name, "BOB");
    EXPECT_EQ(guest.state().settings.laps, 5);
    host.frame(control_confirm); // START RACE
    // Each frame also runs that side's service, so no separate carry_out_requests is needed here.
    ASSERT_TRUE(frames_until(
        {&host, &guest},
        [&] { return host.screen() == Screen::scene_loading && guest.screen() == Screen::scene_loading; }))
        << host.state().error << guest.state().error;
    EXPECT_EQ(guest.driver.runtime().race()->seed(), 99u);
    EXPECT_EQ(guest.port.controller().view().race_setup().laps, 5u);
    EXPECT_EQ(guest.port.controller().view().player_name(0), "BOB");
}

} // namespace
} // namespace varn
