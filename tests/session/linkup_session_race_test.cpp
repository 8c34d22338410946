// A Linkup race between two scene sessions over loopback, as two processes run it: each car driven
// round by its computer driver, the finishes exchanged, and both sides classified alike.
#include "network/linkup_race.hpp"
#include "race/session.hpp"
#include "race/race_results.hpp"
#include "simulation/motion.hpp"
#include "tests/network/session_fixture.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace varn {
namespace {

using test::step_ns;

TEST(LinkupSessionRace, TwoSessionsRaceALapToTheSameResults)
{
    test::SessionData data;
    network::loopback::Session lan(1);
    lan.ready_all();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(lan.host->start_race(4242, {1, 0}));
    ASSERT_TRUE(lan.pump([&] { return lan.all_in(network::phase_loading); }));

    SessionRequest request = test::single_race();
    request.setup.mode = 3;
    request.setup.laps = 1;
    std::array<NetworkRuntime*, 2> const sides{lan.host.get(), lan.clients[0].get()};
    std::array<test::Borrowed, 2> borrowed;
    std::array<std::unique_ptr<SceneSession>, 2> sessions;
    for (std::size_t side = 0; side < 2; ++side) {
        test::Borrowed& b = borrowed[side];
        sessions[side] = std::make_unique<SceneSession>(*data.store, request, b.random, b.roughness, b.audio, b.weather,
                                                        b.skids, b.damage, 2, data.saves.path(), nullptr, sides[side]);
        sessions[side]->reset_rival_driving_audio(true);
        sessions[side]->set_viewport(640, 480, false);
        sessions[side]->start_running();
        sessions[side]->set_active(0, true);
        ASSERT_TRUE(sides[side]->report_loaded());
    }
    ASSERT_TRUE(lan.pump([&] { return lan.all_in(network::phase_grid); }));

    auto const results = [&] {
        return lan.host->race()->phase() == 3 && lan.clients[0]->race()->phase() == 3;
    };
    std::uint64_t now = 0;
    for (std::uint32_t step = 0; step < 25 * 400 && !results(); ++step) {
        now += step_ns;
        for (std::size_t side = 0; side < 2; ++side) {
            simulation::Motion& body = sessions[side]->player_body();
            if (!body.ai_controlled()) {
                body.hand_over_to_ai(0); // the computer drives each side's own car
            }
            ASSERT_TRUE(sessions[side]->consume_linkup_events()) << side;
            sessions[side]->advance(now, {});
        }
    }
    ASSERT_TRUE(results()) << "host " << network::phase_name(lan.host->state().phase) << ", finishes "
                           << lan.host->race()->finish_order().size();
    lan.settle();
    for (auto& session : sessions) {
        ASSERT_TRUE(session->consume_linkup_events());
    }

    // One finish order on both sides, and each side's classification of the two humans follows it.
    std::vector<network::FinishRecord> const order = lan.host->race()->finish_order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(lan.clients[0]->race()->finish_order(), order);
    EXPECT_EQ(order[0].place, 1u);
    EXPECT_EQ(order[1].place, 2u);
    EXPECT_LE(order[0].time, order[1].time);
    for (std::size_t side = 0; side < 2; ++side) {
        race::RaceResults const r = sessions[side]->race_results();
        EXPECT_EQ(r.local_actor, side);
        ASSERT_EQ(r.actor_count, 2u) << side;
        EXPECT_EQ(r.rows[0].actor, order[0].actor) << side;
        EXPECT_EQ(r.rows[1].actor, order[1].actor) << side;
        EXPECT_EQ(r.rows[r.local_place].actor, side);
        EXPECT_GE(sessions[side]->player_session().completed_laps(), 1u) << side;
    }

    // The results still stand once the session is left (the last trace row is written after it).
    race::RaceResults const before = sessions[0]->race_results();
    lan.host->leave();
    ASSERT_EQ(lan.host->race(), nullptr);
    EXPECT_EQ(sessions[0]->race_results(), before);
}

} // namespace
} // namespace varn
