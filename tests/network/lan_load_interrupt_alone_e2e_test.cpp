// A guest's Linkup load interrupted while it waits for the host. The guest must finish its load
// while the host is held stopped, within the session's timeout, so these run with the machine to
// themselves.
#include "tests/network/linkup_process.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/interactive_process.hpp"
#include "tests/support/keyed_run.hpp"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace varn {
namespace {

using network::loopback::free_port;
using Peer = test::LinkupProcess;
using test::all_ready;
using test::host_a_game;
using test::join_the_game;
using test::quit_the_program;

// A guest whose load is interrupted while it waits for the host in the last loading stage: by a
// back press, by its window closing, or by the host going away (the session times out).
enum class Interruption { back_press, window_close, host_gone };

class InterruptedLanLoad : public testing::TestWithParam<Interruption> {};

// The newest network row counts its own player among the loaded ones.
bool loaded_itself(Peer& peer)
{
    test::TraceRow const& row = peer.network();
    std::stringstream loaded(row["loaded_players"]);
    for (std::string id; std::getline(loaded, id, '/');) {
        if (id == row["local_player"]) {
            return true;
        }
    }
    return false;
}

// Held in turn so that the grid is never announced: the guest is stopped once it shows its loading
// screen, the host loads and waits for it, then the host is stopped while the guest ends its load
// and waits for the host.
TEST_P(InterruptedLanLoad, TheGuestWaitingForTheHostGoesBackToTheFrontEnd)
{
    Peer host("host");
    Peer guest("guest");
    host.start();
    guest.start();
    std::uint16_t const port = free_port();
    host_a_game(host, port);
    ASSERT_FALSE(HasFatalFailure());
    join_the_game(guest, port);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(host.wait_for([&] { return all_ready(host, 2) && all_ready(guest, 2); }))
        << host.network()["roster"] << " / " << guest.network()["roster"];

    host.press("Return", 0); // START RACE
    ASSERT_TRUE(guest.wait_for([&] { return guest.screen() == "scene_loading"; })) << guest.screen();
    guest.signal(SIGSTOP);
    // The host waits for the stopped guest, and is stopped in turn before the guest's load is done.
    bool const host_waits = host.wait_for([&] {
        return host.screen() == "scene" ||
               (host.screen() == "scene_loading" && host.frame()["loading_step"] == "2" &&
                host.network()["race_phase"] == "loading" && loaded_itself(host));
    }) && host.screen() != "scene";
    host.signal(SIGSTOP);
    guest.signal(SIGCONT);
    ASSERT_TRUE(host_waits) << host.screen() << ' ' << host.network()["race_phase"];
    ASSERT_EQ(host.network()["loaded_players"], host.network()["local_player"] + "/");
    ASSERT_TRUE(guest.wait_for([&] {
        // The guest's own load is counted by the host, which hears nothing now.
        return guest.screen() == "scene_loading" && guest.frame()["loading_step"] == "2" &&
               guest.network()["race_phase"] == "loading";
    })) << guest.screen()
        << ' ' << guest.network()["race_phase"] << ' ' << guest.network()["error"];

    switch (GetParam()) {
    case Interruption::back_press:
        guest.press("Escape", 0);
        break;
    case Interruption::window_close:
        guest.close_window();
        break;
    case Interruption::host_gone:
        host.signal(SIGKILL);
        break;
    }
    if (GetParam() != Interruption::window_close) {
        ASSERT_TRUE(guest.wait_for([&] { return guest.screen() != "scene_loading"; })) << guest.screen();
        EXPECT_NE(guest.screen(), "scene");
        if (GetParam() == Interruption::host_gone) {
            EXPECT_EQ(guest.screen(), "network_linkup");
            EXPECT_EQ(guest.network()["error"], "Connection timed out");
        }
        quit_the_program(guest);
    }
    host.signal(SIGKILL);

    test::ProcessResult const result = guest.finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
    std::vector<std::string> const stretches =
        test::screen_stretches(test::trace_column(guest.trace(), "screen"));
    EXPECT_EQ(std::count(stretches.begin(), stretches.end(), "scene"), 0) << test::joined(stretches);
    EXPECT_TRUE(test::follows(stretches, {"network_linkup", "scene_loading"})) << test::joined(stretches);
    if (GetParam() != Interruption::window_close) {
        EXPECT_EQ(stretches.back(), "main_menu") << test::joined(stretches);
    }
}

INSTANTIATE_TEST_SUITE_P(LanRace, InterruptedLanLoad,
                         testing::Values(Interruption::back_press, Interruption::window_close,
                                         Interruption::host_gone),
                         [](testing::TestParamInfo<Interruption> const& info) {
                             switch (info.param) {
                             case Interruption::back_press:
                                 return std::string("BackPress");
                             case Interruption::window_close:
                                 return std::string("WindowClose");
                             case Interruption::host_gone:
                                 break;
                             }
                             return std::string("HostGone");
                         });

} // namespace
} // namespace varn
