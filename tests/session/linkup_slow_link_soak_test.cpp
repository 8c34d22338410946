// A Linkup race of two scene sessions, run in real time as two processes run it, over a relay that
// slows or loses what passes between them as badly as a player's link may be: the joiner's honest
// finish is placed, never taken for a finish of a race not driven.
#include "network/linkup_race.hpp"
#include "race/session.hpp"
#include "simulation/motion.hpp"
#include "tests/network/lossy_relay.hpp"
#include "tests/network/session_fixture.hpp"
#include "tests/session/scene_session_fixture.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace varn {
namespace {

using network::loopback::LossyRelay;

// The host and one joiner, the joiner's link through the relay; the race is one lap, each side's
// car driven by its computer driver, and each scene starts when its side has the grid, as the
// application starts it.
struct RelayedRace {
    RelayedRace(double loss, std::uint64_t delay_ms)
    {
        host.host(0, network::loopback::request("HOST"));
        relay = std::make_unique<LossyRelay>(host.state().port, 0.0, 7);
        joiner.join({"127.0.0.1", relay->port()}, network::loopback::request("C1"));
        EXPECT_TRUE(pump([&] { return lobby_agrees(false); }, 20000)) << joiner.state().error;
        EXPECT_TRUE(joiner.set_ready(true));
        EXPECT_TRUE(host.set_ready(true));
        EXPECT_TRUE(pump([&] { return lobby_agrees(true); }, 20000));
        relay->set_loss(loss); // joined over a good link: the joins of a worse one are not at issue
        relay->set_delay(delay_ms);
        EXPECT_TRUE(host.start_race(4242, {1, 0}));
        EXPECT_TRUE(pump([&] { return joiner.state().phase == network::SessionPhase::loading; }, 20000));

        SessionRequest request = test::single_race();
        request.setup.mode = race::RaceMode::linkup;
        request.setup.laps = 1;
        for (std::size_t side = 0; side < 2; ++side) {
            sessions[side] =
                std::make_unique<SceneSession>(borrowed[side].args(data, nullptr, 2, sides[side]), request);
            SessionArrangement::reset_rival_driving_audio(*sessions[side], true);
            sessions[side]->loop().set_viewport(640, 480, false);
            EXPECT_TRUE(sides[side]->report_loaded());
        }
    }

    bool lobby_agrees(bool ready) const
    {
        auto const& roster = host.state().roster;
        return joiner.state().phase == network::SessionPhase::lobby && roster.size() == 2 &&
               joiner.state().roster_revision == host.state().roster_revision &&
               std::all_of(roster.begin(), roster.end(), [&](auto const& e) { return e.ready == ready; });
    }

    void pump_once(std::uint64_t now)
    {
        joiner.update(now);
        relay->pump();
        host.update(now);
        relay->pump();
    }

    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms)
    {
        return network::loopback::pump_until([this](std::uint64_t now) { pump_once(now); }, done, limit_ms);
    }

    // One frame of both programs at the network clock: the LAN pumped, then every step due.
    void frame()
    {
        std::uint64_t const now_ms = network::clock_ms();
        pump_once(now_ms);
        std::uint64_t const now_ns = now_ms * 1'000'000;
        for (std::size_t side = 0; side < 2; ++side) {
            NetworkRuntime& lan = *sides[side];
            if (lan.race() == nullptr) {
                continue;
            }
            if (!started[side] && lan.state().phase != network::SessionPhase::loading) {
                sessions[side]->loop().start_running();
                sessions[side]->loop().set_active(now_ns, true);
                started[side] = true;
            }
            if (started[side]) {
                simulation::Motion& body = SessionArrangement::player_body(*sessions[side]);
                if (!body.ai_controlled()) {
                    body.hand_over_to_ai(0);
                }
                sessions[side]->loop().advance(now_ns, {});
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    test::SessionData data;
    NetworkRuntime host{12000, 120000, "127.0.0.1"};
    std::unique_ptr<LossyRelay> relay;
    NetworkRuntime joiner{12000, 120000, "127.0.0.1"};
    std::array<NetworkRuntime*, 2> sides{&host, &joiner};
    std::array<test::Borrowed, 2> borrowed;
    std::array<std::unique_ptr<SceneSession>, 2> sessions;
    std::array<bool, 2> started{};
};

// Races until the host has placed the joiner's finish, then checks that it is the joiner's own,
// placed while the joiner still raced: never refused, nor left to the host's computer.
struct Link {
    double loss = 0;
    std::uint64_t delay_ms = 0; // each way
};

void race_to_the_joiners_finish(Link const& link)
{
    RelayedRace race(link.loss, link.delay_ms);
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto const placed = [&] {
        network::LinkupRace const* host_race = race.host.race();
        return host_race != nullptr &&
               std::any_of(host_race->finish_order().begin(), host_race->finish_order().end(),
                           [](network::FinishRecord const& f) { return f.actor == 1; });
    };
    std::uint64_t const end = network::clock_ms() + 200'000;
    while (!placed() && race.joiner.state().phase != network::SessionPhase::failed &&
           network::clock_ms() < end) {
        race.frame();
    }
    ASSERT_NE(race.joiner.state().phase, network::SessionPhase::failed) << race.joiner.state().error;
    ASSERT_TRUE(placed());
    EXPECT_TRUE(race.host.race()->participants()[1].connected);
    network::FinishRecord const& finish =
        *std::find_if(race.host.race()->finish_order().begin(), race.host.race()->finish_order().end(),
                      [](network::FinishRecord const& f) { return f.actor == 1; });
    EXPECT_EQ(finish.time, race.sessions[1]->probe().player_session().total_ms() / 10);
}

// The links the README promises a race over: a round trip of two seconds, or 40% of the datagrams
// lost each way.
TEST(LinkupSlowLink, AnHonestFinishOverATwoSecondRoundTripIsPlaced)
{
    race_to_the_joiners_finish({.delay_ms = 1000});
}

TEST(LinkupSlowLink, AnHonestFinishOverALinkLosingFortyPercentIsPlaced)
{
    race_to_the_joiners_finish({.loss = 0.4});
}

} // namespace
} // namespace varn
