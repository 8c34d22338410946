#include "tests/app/frontend/menu_player.hpp"
#include "tests/network/failing_socket.hpp"
#include "tests/support/fingerprint_data.hpp"

#include <gtest/gtest.h>

// The Linkup service over a socket that the test breaks with POSIX descriptor calls.
namespace varn {
namespace {

using frontend::Screen;
using linkup_test::free_port;
using linkup_test::MenuPlayer;
using GameData = test::FingerprintGameData;

// The network goes away under a host in its waiting room: the session ends with the Linkup
// screen's message, the program goes on, and once the network is back the player hosts again.
TEST(LinkupService, ASocketThatFailsEndsTheSessionOnTheLinkupScreen)
{
    GameData data;
    bool broken = false;
    MenuPlayer host(*data.store, network::failing_sockets([&broken] { return broken; }));
    for (int i = 0; i < 3; ++i) {
        host.frame(control_down);
    }
    host.frame(control_confirm);
    ASSERT_EQ(host.screen(), Screen::network_linkup);
    ASSERT_NO_FATAL_FAILURE(host.host_through_the_screens(free_port()));

    broken = true;
    host.frame();
    EXPECT_EQ(host.state().phase, network::SessionPhase::failed);
    EXPECT_EQ(host.state().error, "ENet endpoint service failed");
    EXPECT_EQ(host.screen(), Screen::network_linkup);
    EXPECT_EQ(host.menu().stage(), frontend::LinkupStage::error);
    frontend::MenuPage const page = host.menu().build_page(0, host.state(), frontend::LinkupTexts{});
    EXPECT_EQ(page.status, "NETWORK CONNECTION FAILED");

    broken = false;
    host.frame(control_confirm); // BACK, to the Linkup menu
    EXPECT_EQ(host.state().phase, network::SessionPhase::idle);
    ASSERT_EQ(host.menu().stage(), frontend::LinkupStage::menu);
    std::uint16_t const again = free_port();
    ASSERT_NO_FATAL_FAILURE(host.host_through_the_screens(again));
    EXPECT_EQ(host.state().port, again);
}

} // namespace
} // namespace varn
