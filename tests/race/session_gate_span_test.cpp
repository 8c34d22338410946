#include "data/hpc_surface.hpp"
#include "race/session.hpp"
#include "simulation/drivable_ground.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/oval_track.hpp"
#include "track/barrier_data.hpp"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

// A car whose states come from a peer passes the gates it drives through, between their ends, not the
// lines it stands past: on the test oval (walls 12 units either side of the centre line), ways that
// the game's own rule counts as laps are none under the spans, and honest ways count every lap.
namespace varn::race {
namespace {

constexpr double gate_test_pace = 2.4; // units a step, the oval's computer cars' pace

struct GateTestWaypoint {
    double x = 0, z = 0;
    int stand = 0; // steps stood there
};

// The start line is at (250, 0): a car waits on the grid 10 units behind it until the lights are out.
Q16Vector at(double x, double z)
{
    return {static_cast<std::int32_t>(std::lround(x * q16_one)), 0,
            static_cast<std::int32_t>(std::lround(z * q16_one))};
}

struct GateTestOval {
    test::Bytes points = test::oval_points();
    HpcSurface surface{test::oval_hpc()};
    scene::BarrierData barriers{points, test::oval_sector_centres()};
    simulation::DrivableGround ground{points, barriers, surface};

    // Laps completed by a car that waits on its grid for the lights, then goes through `way` (each
    // leg driven at the pace), with its gates held to the spans or to the game's own rule.
    std::uint32_t laps(std::vector<Q16Vector> const& way, bool spans) const
    {
        Session session(points, false, RaceMode::linkup, 9);
        session.set_network_finish_owner(false);
        if (spans) {
            session.hold_gates_to(ground.gates());
        }
        std::uint64_t now = 0;
        Q16Vector const grid = at(250, -10);
        while (!session.timing_started() || now < 12000) {
            session.advance(now += 40, grid, false);
        }
        for (Q16Vector const& p : way) {
            session.advance(now += 40, p, false);
        }
        return session.completed_laps();
    }
};

// The positions of a car going from the grid through the waypoints at the pace, standing as told.
std::vector<Q16Vector> through(std::vector<GateTestWaypoint> const& waypoints, int laps)
{
    std::vector<Q16Vector> way;
    double x = 250, z = -10;
    for (int lap = 0; lap < laps; ++lap) {
        for (GateTestWaypoint const& w : waypoints) {
            double const length = std::hypot(w.x - x, w.z - z);
            int const steps = static_cast<int>(std::ceil(length / gate_test_pace));
            for (int k = 1; k <= steps; ++k) {
                way.push_back(at(x + (w.x - x) * k / steps, z + (w.z - z) * k / steps));
            }
            x = w.x, z = w.z;
            for (int k = 0; k < w.stand; ++k) {
                way.push_back(at(x, z));
            }
        }
    }
    return way;
}

// A car along the road: `lateral(s)` units out from the centre line at distance s, `every`-th
// position put `jump` units on (a state that corrects a copy that fell behind).
std::vector<Q16Vector> along(int laps, double (*lateral)(double), int every = 0, double jump = 0)
{
    std::vector<Q16Vector> way;
    double const end = laps * test::oval_lap_length() + 20;
    int n = 0;
    for (double s = -10; s < end; s += gate_test_pace) {
        double const where = every != 0 && ++n % every == 0 ? s + jump : s;
        test::OvalFrame const f = test::oval_centre(where);
        double const out = lateral(where);
        way.push_back(at(f.x + out * f.out_x, f.z + out * f.out_z));
    }
    return way;
}

// A car along the road 3 units out whose copy, every `every` steps, stands `stall` steps (the host's
// program stood still and its steps caught up with no state in) and is then put on by the way the car
// drove meanwhile, and drives on from there. Without `caught_up` the host's steps did not catch up:
// the copy is put on in one step, once.
std::vector<Q16Vector> put_on(int laps, int every, int stall, bool caught_up = true)
{
    std::vector<Q16Vector> way;
    double const end = laps * test::oval_lap_length() + 400; // the cursors catch up past the line
    int n = 0;
    for (double s = -10; s < end; s += gate_test_pace) {
        if (++n % every == 0 && (caught_up || n == every)) {
            way.insert(way.end(), caught_up ? stall : 0, way.back());
            s += stall * gate_test_pace;
        }
        test::OvalFrame const f = test::oval_centre(s);
        way.push_back(at(f.x + 3 * f.out_x, f.z + 3 * f.out_z));
    }
    return way;
}

TEST(SessionGateSpans, WaysOffTheRoadCountNoLap)
{
    // Each is a way a hostile peer's states described; the game's own rule counts their laps.
    struct Case {
        std::string name;
        std::vector<Q16Vector> way;
    };
    // Up and down the infield's middle, past each bend's centre while its gates catch up.
    std::vector<GateTestWaypoint> const infield{{-2, 200, 50}, {2, -200, 50}, {2, 1, 0}};
    // Along the straights, across each bend's diameter.
    std::vector<GateTestWaypoint> const diameters{
        {250, 200, 0}, {-250, 200, 0}, {-250, -200, 0}, {250, -200, 0}, {250, 1, 0}};
    // Along the straights, into each bend's centre to stand just past it, out to the bend's end.
    std::vector<GateTestWaypoint> const centres{{250, 200, 0},   {-2, 200, 50}, {-250, 200, 0},
                                                {-250, -200, 0}, {2, -200, 50}, {250, -200, 0},
                                                {250, 1, 0}};
    std::vector<Case> const cases{
        {"a racer up the infield", through(infield, 3)},
        {"cutting the bends across", through(diameters, 3)},
        {"standing past each bend's centre", through(centres, 3)},
    };
    GateTestOval const race;
    for (Case const& c : cases) {
        EXPECT_EQ(race.laps(c.way, false), 3u) << c.name << ": the game's rule counts its laps";
        EXPECT_EQ(race.laps(c.way, true), 0u) << c.name;
    }
}

TEST(SessionGateSpans, WaysOnTheRoadCountEveryLap)
{
    struct Case {
        std::string name;
        std::vector<Q16Vector> way;
    };
    std::vector<Case> const cases{
        {"on the centre line", along(3, [](double) { return 0.0; })},
        // Against the walls: past the gates' own ends, which stop 8 units out.
        {"weaving from wall to wall", along(3, [](double s) { return 11.0 * std::sin(s / 40.0); })},
        {"along the inner wall", along(3, [](double) { return -11.0; })},
        {"along the outer wall", along(3, [](double) { return 11.0; })},
        // A copy corrected two gates on, every 20 steps.
        {"corrected ahead", along(
                                3, [](double) { return 6.0; }, 20, 100.0)},
        // Put 300 units on after standing 5 s while the host's program did, every 150 steps.
        {"put on after the host stood still", put_on(3, 150, 125)},
        // Put 300 units on in one step, the host's race clock having stood with its program, early
        // in the race, when the way a car keeps is least: its copy catches up at the pace.
        {"put on after the host stood still, its clock with it", put_on(3, 150, 125, false)},
        // Pushed back over a gate now and then: the cursor goes back and on again.
        {"corrected back", along(
                               3, [](double) { return -6.0; }, 15, -60.0)},
    };
    GateTestOval const race;
    for (Case const& c : cases) {
        EXPECT_EQ(race.laps(c.way, true), 3u) << c.name;
        EXPECT_EQ(race.laps(c.way, false), 3u) << c.name;
    }
}

// A racer whose states put it across each bend in one step (its copy put from the bend's start to
// its end), driving the straights just within the speed bound, counts its laps no sooner than a
// car along the route at the bound could.
TEST(SessionGateSpans, ARacerPutAcrossTheBendsLapsNoFasterThanTheBound)
{
    constexpr double straights = 4.8; // units a step
    std::vector<Q16Vector> way;
    for (int lap = 0; lap < 4; ++lap) {
        for (double z = -10; z < 200; z += straights) {
            way.push_back(at(250, z));
        }
        for (double z = 200; z > -200; z -= straights) {
            way.push_back(at(-250, z));
        }
        for (double z = -200; z < -10; z += straights) {
            way.push_back(at(250, z));
        }
    }
    GateTestOval const race;
    EXPECT_EQ(race.laps(way, false), 3u) << "the game's rule counts every lap";
    // At the bound (5 units a step) with the 8 s of way a received car keeps at most.
    double const at_bound = (5.0 * static_cast<double>(way.size()) + 1000.0) / test::oval_lap_length();
    EXPECT_LE(race.laps(way, true), static_cast<std::uint32_t>(at_bound));
}

TEST(SessionGateSpans, SpinAndRejoinCountsOnFromWhereItRejoined)
{
    // Off the road's line and round: it spins across the road (back over two gates), rolls to a
    // stop against the outer wall, then drives on.
    GateTestOval const race;
    std::vector<Q16Vector> way = along(1, [](double) { return 0.0; });
    std::vector<Q16Vector> spin;
    for (int k = 0; k < 30; ++k) {
        test::OvalFrame const f = test::oval_centre(300 - k);
        spin.push_back(at(f.x + 11 * f.out_x * k / 30, f.z + 11 * f.out_z * k / 30));
    }
    for (int k = 0; k < 40; ++k) {
        spin.push_back(spin.back());
    }
    std::vector<Q16Vector> way_with_spin;
    for (Q16Vector const& p : way) {
        way_with_spin.push_back(p);
        if (way_with_spin.size() == 126) { // at about 300 units
            way_with_spin.insert(way_with_spin.end(), spin.begin(), spin.end());
        }
    }
    EXPECT_EQ(race.laps(way_with_spin, true), 1u);
}

TEST(SessionGateSpans, SpansMatchTheRecords)
{
    GateTestOval const race;
    Session session(race.points, false, RaceMode::linkup, 3);
    std::vector<simulation::GateSpan> const short_by_one(race.ground.gates().begin(),
                                                         race.ground.gates().end() - 1);
    EXPECT_EQ(test::error_text<std::invalid_argument>([&] { session.hold_gates_to(short_by_one); }),
              "Gate spans must match the POINTS records");
}

} // namespace
} // namespace varn::race
