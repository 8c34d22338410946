// The host holds a peer's car states to the drivable ground of the race's track: on the test oval,
// between its two rings of walls 12 units either side of the centre line.
#include "network/linkup_race.hpp"
#include "simulation/drivable_ground.hpp"
#include "tests/support/oval_track.hpp"
#include "track/barrier_data.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace varn::network {
namespace {

constexpr std::uint32_t ground_race_generation = 41;

Message ground_message(std::uint32_t sender, std::uint32_t sequence, Payload payload)
{
    return Message{ground_race_generation, sender, sequence, std::move(payload)};
}

struct GroundRace {
    test::Bytes points = test::oval_points();
    std::shared_ptr<HpcSurface const> surface = std::make_shared<HpcSurface const>(test::oval_hpc());
    scene::BarrierData barriers{points, test::oval_sector_centres()};
    std::shared_ptr<simulation::DrivableGround const> ground =
        std::make_shared<simulation::DrivableGround const>(points, barriers, *surface);

    // A host racing a joiner (player 2, car 1), judging states over the oval and, if `judged`, its
    // ground.
    LinkupRace host(bool judged) const
    {
        std::vector<RosterEntry> const roster{{1, "P1", 0, false, true, 2}, {2, "P2", 0, false, true, 2}};
        LobbySettings settings;
        settings.revision = 6;
        RaceStart start{5, 6, 1234, {0, 1}};
        LinkupRace race(ground_race_generation, 1, 1, 5, roster, settings, start);
        race.publish_local(Loaded{});
        race.receive(ground_message(2, 1, Loaded{}), 2, 0);
        EXPECT_TRUE(race.begin_racing());
        race.check_states_over(surface, {}, judged ? ground : nullptr);
        race.record_race_clock(0);
        return race;
    }

    // Car 1's state `along` units from the start line, `out` units from the centre line.
    ActorState state(double along, double out) const
    {
        test::OvalFrame const f = test::oval_centre(along);
        auto const x = static_cast<std::int32_t>(std::lround((f.x + out * f.out_x) * q16_one));
        auto const z = static_cast<std::int32_t>(std::lround((f.z + out * f.out_z) * q16_one));
        simulation::NetworkBodyState body;
        body.orientation = {q16_one, 0, 0, 0, q16_one, 0, 0, 0, q16_one};
        body.position = {x, *surface->height_nearest(x, z, 0) + q16_one, z};
        return ActorState{1, body};
    }
};

TEST(LinkupRaceGround, AStateOffTheDrivableGroundIsRefused)
{
    struct Case {
        std::string name;
        double along, out;
        RaceStatus status;
    };
    std::vector<Case> const cases{
        {"on the centre line", 100, 0, RaceStatus::applied},
        {"against the inner wall", 700, -11.5, RaceStatus::applied},
        {"against the outer wall in a bend", 700, 11.5, RaceStatus::applied},
        {"pushed on to the outer wall's line", 100, 12, RaceStatus::applied},
        {"past the outer wall's line in a bend", 1000, 13.5, RaceStatus::applied},
        {"in the infield", 100, -40, RaceStatus::refused},
        {"at a bend's centre", 600, -250, RaceStatus::refused},
        {"outside the outer wall", 1500, 30, RaceStatus::refused},
    };
    GroundRace const track;
    for (Case const& c : cases) {
        LinkupRace host = track.host(true);
        host.set_clock(1000);
        RaceOutcome const outcome = host.receive(ground_message(2, 2, track.state(c.along, c.out)), 2, 2);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        if (c.status == RaceStatus::refused) {
            EXPECT_TRUE(outcome.messages.empty()) << c.name;
            EXPECT_TRUE(host.take_actor_states().empty()) << c.name;
        }
        // Without the ground every such state is a car's.
        LinkupRace unjudged = track.host(false);
        unjudged.set_clock(1000);
        EXPECT_EQ(unjudged.receive(ground_message(2, 2, track.state(c.along, c.out)), 2, 2).status,
                  RaceStatus::applied)
            << c.name;
    }
}

// A run of states that leaves the road a unit at a time for the infield is refused once it passes
// the inner wall, and its player then places nothing.
TEST(LinkupRaceGround, ARunOfStatesIntoTheInfieldIsRefusedAndPlacesNothing)
{
    GroundRace const track;
    LinkupRace host = track.host(true);
    std::uint32_t sequence = 2;
    double refused_at = 0;
    for (double out = 0; out > -60 && refused_at == 0; out -= 1) {
        host.set_clock(1000 + sequence * 40);
        if (host.receive(ground_message(2, sequence++, track.state(300, out)), 2, 2).status ==
            RaceStatus::refused) {
            refused_at = out;
        }
    }
    // The wall stands 12 units in; a car's centre may lie two cells or so past its line.
    double const cell = simulation::DrivableGround::finest_cell / double(q16_one);
    EXPECT_LE(refused_at, -12 - cell * simulation::DrivableGround::held_cells);
    EXPECT_GE(refused_at, -12 - cell * (simulation::DrivableGround::held_cells + 2));
    host.remove_player(2); // the runtime ends it; the host's computer drives the car on
    host.set_clock(60'000);
    EXPECT_EQ(host.publish_local(Finish{1, 2000, 0}).status, RaceStatus::ignored);
    EXPECT_EQ(host.publish_local(Finish{0, 9000, 0}).status, RaceStatus::applied);
    EXPECT_EQ(host.finish_order(), (std::vector<FinishRecord>{{0, 9000, 1}}));
}

} // namespace
} // namespace varn::network
