#include "simulation/body_pose.hpp"
#include "simulation/linkup_fleet.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/start_placement.hpp"
#include "tests/network/session_fixture.hpp"
#include "tests/simulation/linkup_fleet_fixture.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>

// The Linkup fleet of two processes over the LAN runtime on loopback.
namespace varn::simulation {
namespace {

using test::one;
using test_linkup::FleetFixture;
using test_linkup::roster;

// One process of a two-player race on loopback: its fleet, its own car and its runtime.
struct Process {
    Process(NetworkRuntime& net, std::uint32_t me, bool host)
        : runtime(net), fleet(f.make(roster(2, 2, me, host)))
    {
        BodyPose pose;
        place_initial_body(pose, f.surface, grid_slot_placement(f.sgrid, 1 - me), me, nullptr, true);
        local = std::make_unique<Motion>(f.surface, pose, me, false, 1, false, &f.damage, &f.roughness,
                                         &f.barriers, false);
        fleet.set_spatial_ring({1, 0});
    }

    // What arrived, as the scene session applies it.
    void receive()
    {
        for (network::ActorState const& s : runtime.take_actor_states()) {
            LinkupRemoteResult const r = fleet.apply_remote_correction(s.actor, s.state, local.get());
            EXPECT_TRUE(r.applied) << r.refusal;
        }
        for (network::Controls const& c : runtime.take_controls()) {
            LinkupRemoteResult const r = fleet.apply_remote_controls(c.actor, c.controls, local.get());
            EXPECT_TRUE(r.applied) << r.refusal;
        }
    }

    void step(double speed)
    {
        receive();
        double const lap = test::oval_lap_length();
        std::array<std::int32_t, 16> distances{};
        for (std::uint32_t i = 0; i < 2; ++i) {
            double const d = test_oval::oval_position_of(fleet.body_const(i, local.get())->body()).distance;
            distances[i] = static_cast<std::int32_t>(std::min(d, lap - 0.01) * one);
        }
        fleet.set_route_distances(distances, static_cast<std::int32_t>(lap * one));
        fleet.step(normal_source_step, local.get(), test_oval::scripted_oval_input(local->body(), speed), {},
                   {}, false, nullptr);
        std::uint8_t const me = static_cast<std::uint8_t>(fleet.local_actor());
        runtime.publish_controls(me, local->network_controls());
        runtime.publish_actor_state(me, local->network_state());
    }

    Q16Vector seen(std::uint32_t actor) const
    {
        return fleet.body_const(actor, local.get())->body().pose.position;
    }

    FleetFixture f;
    NetworkRuntime& runtime;
    LinkupFleet fleet;
    std::unique_ptr<Motion> local;
};

// Two processes race over loopback: each drives its own car, and each sees the other's car where
// the other process has it.
TEST(LinkupFleet, TwoProcessesSeeEachOthersCarsOverLoopback)
{
    network::loopback::Session session(1);
    ASSERT_NO_FATAL_FAILURE(session.ready_all());
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    Process host(*session.host, 0, true);
    Process guest(*session.clients[0], 1, false);
    Q16Vector const start0 = host.seen(0);
    Q16Vector const start1 = guest.seen(1);
    for (int s = 0; s < 200; ++s) {
        host.step(1.2);
        guest.step(0.8);
        session.pump_once(network::clock_ms());
    }
    session.settle(200);
    host.receive();
    guest.receive();
    EXPECT_GT(host.seen(0)[2] - start0[2], 50 * one) << "both cars drove on";
    EXPECT_GT(guest.seen(1)[2] - start1[2], 30 * one);
    // A state within four units is blended in by a third, a farther one taken whole: after the last
    // correction the views agree to within two thirds of that.
    for (std::size_t c : {0u, 2u}) {
        EXPECT_NEAR(guest.seen(0)[c], host.seen(0)[c], 0x2aaab)
            << "the guest sees the host's car, axis " << c;
        EXPECT_NEAR(host.seen(1)[c], guest.seen(1)[c], 0x2aaab)
            << "the host sees the guest's car, axis " << c;
    }
    EXPECT_GT(session.clients[0]->race_statistics().state_consumed, 0u);
    EXPECT_GT(session.host->race_statistics().controls_consumed, 0u);
}

} // namespace
} // namespace varn::simulation
