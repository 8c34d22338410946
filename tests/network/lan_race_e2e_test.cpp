// Separate varn processes host, join and race each other on the sample track through the Linkup
// menus, each on a display of its own, driven by keys while their traces show what they do.
#include "network/transport.hpp"
#include "tests/network/linkup_process.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/interactive_process.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/oval_track.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <utility>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using network::loopback::free_port;
using Peer = test::LinkupProcess;
using test::all_ready;
using test::frame_bound;
using test::host_a_game;
using test::join_the_game;
using test::quit_the_program;
using test::quit_the_race;

// Host and guest meet, get ready and start; both are racing.
void meet_and_start(Peer& host, Peer& guest)
{
    std::uint16_t const port = free_port();
    host_a_game(host, port);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    join_the_game(guest, port);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(host.wait_for([&] { return all_ready(host, 2) && all_ready(guest, 2); }))
        << host.network()["roster"] << " / " << guest.network()["roster"];
    EXPECT_EQ(guest.network()["laps"], "1");
    host.press("Return"); // START RACE
    for (Peer* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->reach("scene"))
            << peer->name() << ' ' << peer->screen() << ' ' << peer->network()["error"];
    }
}

void expect_clean_end(Peer& peer, std::vector<std::string> const& screens_in_order)
{
    test::ProcessResult const result = peer.finish();
    EXPECT_EQ(result.exit_code, 0) << peer.name() << ": " << result.err;
    std::vector<std::string> const screens = test::trace_column(peer.trace(), "screen");
    std::vector<std::string> const stretches = test::screen_stretches(screens);
    EXPECT_TRUE(test::follows(stretches, screens_in_order)) << peer.name() << ": " << test::joined(stretches);
    std::vector<std::string> const presented = test::trace_column(peer.trace(), "presented");
    EXPECT_LT(static_cast<std::size_t>(std::count(presented.begin(), presented.end(), "1")), frame_bound)
        << peer.name() << ": ended before the frame bound";
}

TEST(LanRace, TwoProcessesRaceThroughTheLinkupMenusAndOneLeavesMidRace)
{
    Peer host("host");
    Peer guest("guest");
    host.start();
    guest.start();
    meet_and_start(host, guest);
    ASSERT_FALSE(HasFatalFailure());

    // One race, two cars, each process publishing its own car for a few hundred steps and
    // receiving the other's (a standing car's state is sent seldom).
    for (Peer* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->wait_for([&] {
            return peer->network().number("state_publications") >= 300 &&
                   peer->network().number("state_received") >= 5;
        })) << peer->name();
    }
    test::TraceRow const hosted = host.network();
    test::TraceRow const joined = guest.network();
    EXPECT_NE(hosted["race_generation"], "0");
    EXPECT_EQ(hosted["race_generation"], joined["race_generation"]);
    EXPECT_EQ(hosted["race_phase"], "racing");
    EXPECT_EQ(joined["race_phase"], "racing");
    EXPECT_EQ(hosted["actors"], "2");
    EXPECT_EQ(hosted["active_humans"], "2");
    EXPECT_NE(hosted["local_actor"], joined["local_actor"]);

    // The guest leaves mid-race; the host races on alone.
    quit_the_race(guest);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(host.wait_for([&] { return host.network()["active_humans"] == "1"; }))
        << host.network()["active_humans"];
    std::int64_t const published = host.network().number("state_publications");
    ASSERT_TRUE(host.wait_for([&] { return host.network().number("state_publications") >= published + 50; }));
    EXPECT_EQ(host.screen(), "scene");

    quit_the_program(guest);
    quit_the_race(host);
    quit_the_program(host);
    for (Peer* peer : {&host, &guest}) {
        expect_clean_end(*peer, {"network_linkup", "scene_loading", "scene", "main_menu"});
        EXPECT_EQ(test::screen_stretches(test::trace_column(peer->trace(), "screen")).back(), "main_menu")
            << peer->name() << ": left through the menu";
    }
}

// Both cars driven step by step from their frame traces, in turn so that neither runs ahead of the
// other; near the line each process gets its clock back and crosses with the throttle held.
TEST(LanRace, TwoProcessesDriveALapToTheSameResults)
{
    Peer host("host");
    Peer guest("guest");
    for (Peer* peer : {&host, &guest}) {
        peer->start({"--step-input", "--audio-offline"});
    }
    meet_and_start(host, guest);
    ASSERT_FALSE(HasFatalFailure());

    std::array<Peer*, 2> const peers{&host, &guest};
    std::array<test::LapCar, 2> cars{};
    std::array<double, 2> travelled{};
    std::array<bool, 2> live{};
    std::array<bool, 2> started{};
    double const lap = test::oval_lap_length();
    for (std::uint32_t round = 0; round < 4000 && !(live[0] && live[1]); ++round) {
        for (std::size_t k = 0; k < 2; ++k) {
            if (live[k]) {
                continue;
            }
            Peer& peer = *peers[k];
            ASSERT_TRUE(peer.next_step(180s)) << peer.name() << " round " << round;
            test::TraceRow const& row = peer.frame(); // written before the readiness line
            test::LapCar& car = cars[k];
            double const x = static_cast<double>(row.number("body_x")) / 65536.0;
            double const z = static_cast<double>(row.number("body_z")) / 65536.0;
            if (started[k]) {
                travelled[k] += std::hypot(x - car.x, z - car.z);
            }
            car = {x, z, started[k] ? car.x : x, started[k] ? car.z : z};
            started[k] = true;
            // Near the end of the lap: the clock takes over and the throttle is held over the line.
            if (travelled[k] > lap / 2 && test::oval_position(x, z).distance > lap - 30.0) {
                live[k] = true;
                ASSERT_TRUE(peer.write("live\n"));
                peer.hold("Up", 4000);
                continue;
            }
            ASSERT_TRUE(peer.write("step " + std::to_string(test::lap_keys(car)) + "\n"));
        }
    }
    ASSERT_TRUE(live[0] && live[1]) << travelled[0] << ' ' << travelled[1];

    // Both finished: one finish order on both sides, shown with the results.
    for (Peer* peer : peers) {
        ASSERT_TRUE(peer->wait_for([&] {
            return peer->network()["race_phase"] == "results" && peer->network().number("finish_count") == 2;
        })) << peer->name()
            << ' ' << peer->network()["race_phase"] << ' ' << peer->network()["finish_order"];
    }
    EXPECT_EQ(host.network()["finish_order"], guest.network()["finish_order"]);
    EXPECT_NE(host.network()["local_actor"], guest.network()["local_actor"]);
    for (Peer* peer : peers) {
        ASSERT_TRUE(peer->wait_for([&] { return peer->frame().number("completed_laps") == 1; }))
            << peer->name();
        peer->settle(20); // the results are drawn
    }
    for (Peer* peer : peers) {
        EXPECT_EQ(peer->screen(), "scene") << peer->name();
    }
    // The host ends first: its last trace row still reads the results of the race it left.
    for (Peer* peer : peers) {
        peer->terminate();
    }
    for (Peer* peer : peers) {
        expect_clean_end(*peer, {"network_linkup", "scene_loading", "scene"});
    }
}

} // namespace
} // namespace varn
