/*
 * Flies RotorcraftFlight through whole circuits and checks the poses and visibility flags it
 * writes into arrays owned by the caller. The constructor puts the craft on the pad, and each
 * advance call is one step. The states run from 0 (waiting and climbing) to 1 (turning) and 2
 * (flying straight to the next turn); after the fourth turn comes 4 (approach), then 3 (hovering
 * and descending) and 0 again. Positions are 16.16 values compared exactly, so a change in
 * rounding or in the order of additions shows up here.
 */
#include "tests/support/error_text.hpp"
#include "track/rotorcraft_flight.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::scene {
namespace {

// Whole units to 16.16, so u(77) is 5046272. Values from 32768 upwards would overflow the 32-bit
// result.
constexpr std::int32_t u(std::int32_t units)
{
    return units * 65536;
}

// Root 0, child actor 1, rotor frames 2..5 and a fifth child 6 that the flight must leave alone.
struct Rig {
    std::vector<ModelContainer::Node> nodes;
    std::vector<Pose> poses;
    std::vector<std::uint8_t> visible;

    explicit Rig(int rotor_children = 5)
    {
        nodes.push_back({});
        ModelContainer::Node child;
        child.parent = 0;
        nodes.push_back(child);
        for (int i = 0; i < rotor_children; ++i) {
            ModelContainer::Node frame;
            frame.parent = 1;
            nodes.push_back(frame);
        }
        Pose marked{};
        // Filling with 7 makes values the flight does not write recognisable afterwards.
        marked.fill(7);
        poses.assign(nodes.size(), marked);
        // Every node starts visible, so a 0 found later was written by the flight.
        visible.assign(nodes.size(), 1);
    }
};

Q16Vector translation(Pose const& pose)
{
    return {pose[12], pose[13], pose[14]};
}

TEST(RotorcraftFlight, StartRejectsMissingRoutesAndRotorFrames)
{
    Rig rig;
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { RotorcraftFlight(rig.nodes, rig.poses, rig.visible, 0, 1, 2); }),
              "Horizon: no source rotorcraft route for track");
    Rig few(3);
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { RotorcraftFlight(few.nodes, few.poses, few.visible, 0, 1, 1); }),
              "Horizon: rotorcraft requires four original rotor siblings");
    Rig rig2;
    // The two indices fail differently: a child index outside the seven nodes gives a
    // runtime_error, a root index outside them an out_of_range.
    EXPECT_THROW(RotorcraftFlight(rig2.nodes, rig2.poses, rig2.visible, 0, 40, 1), std::runtime_error);
    EXPECT_THROW(RotorcraftFlight(rig2.nodes, rig2.poses, rig2.visible, 40, 1, 1), std::out_of_range);
}

TEST(RotorcraftFlight, StartsOnThePadWithRotorFrameZeroAndIdentityChild)
{
    Rig rig;
    RotorcraftFlight flight(rig.nodes, rig.poses, rig.visible, 0, 1, 1);
    EXPECT_EQ(flight.state(), 0);
    // The pad lies at a height of 57.6 units, since 57.6 * 65536 is 3774873 once the fraction is
    // cut off.
    EXPECT_EQ(flight.position(), (Q16Vector{u(77), 3774873, u(-305)}));
    EXPECT_EQ(translation(rig.poses[0]), flight.position());
    // The child's pose is replaced as a whole, fourth values included, while the root keeps the 7
    // in its fourth column.
    EXPECT_EQ(rig.poses[1], (Pose{65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536}));
    // Heading axis (-1, 0, 0): row 0 is the normalised (0, 0, -1), row 1 = -A, row 2 points down.
    EXPECT_EQ(rig.poses[0][0], 0);
    EXPECT_LT(rig.poses[0][2], -65000);
    EXPECT_EQ((std::array{rig.poses[0][4], rig.poses[0][5], rig.poses[0][6]}), (std::array{65536, 0, 0}));
    EXPECT_EQ((std::array{rig.poses[0][8], rig.poses[0][9], rig.poses[0][10]}), (std::array{0, -65536, 0}));
    EXPECT_EQ(rig.poses[0][3], 7); // the fourth column is carried along
    // Of the rotor frames at 2 to 5 just the first is shown. The fifth child at 6 keeps its flag.
    EXPECT_EQ(rig.visible, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 1}));
}

TEST(RotorcraftFlight, RotorFramesTakeTurnsAndThePadWaitsHundredSteps)
{
    Rig rig;
    RotorcraftFlight flight(rig.nodes, rig.poses, rig.visible, 0, 1, 1);
    Q16Vector const pad = flight.position();
    std::vector<int> shown;
    for (int step = 1; step <= 100; ++step) {
        flight.advance(rig.poses, rig.visible);
        int frame = -1;
        for (int i = 0; i < 4; ++i) {
            if (rig.visible[2 + i] != 0) {
                // Fails if a second frame is visible in the same step.
                EXPECT_EQ(frame, -1);
                frame = i;
            }
        }
        shown.push_back(frame);
        ASSERT_EQ(flight.position(), pad);
        ASSERT_EQ(flight.speed(), 0);
    }
    // The constructor already showed frame 0, so the first step shows frame 1 and the fourth wraps
    // back to 0.
    EXPECT_EQ((std::vector<int>(shown.begin(), shown.begin() + 5)), (std::vector<int>{1, 2, 3, 0, 1}));
    EXPECT_EQ(rig.visible[6], 1);
    flight.advance(rig.poses, rig.visible); // step 101: the climb starts at 327 per step along C
    EXPECT_EQ(flight.speed(), 327);
    // The shift rounds towards minus infinity: -65470 * 327 / 65536 is -326.67 and becomes -327,
    // where a division would give -326. The y part, 17.65, becomes 17.
    std::int32_t const cx = static_cast<std::int32_t>((std::int64_t{-65470} * 327) >> 16);
    std::int32_t const cy = static_cast<std::int32_t>((std::int64_t{3538} * 327) >> 16);
    EXPECT_EQ(flight.position(), (Q16Vector{pad[0] + cx, pad[1] + cy, pad[2]}));
    EXPECT_EQ(translation(rig.poses[0]), flight.position());
}

struct CycleCase {
    std::uint32_t track;
    std::int16_t turn_rate;
    // 1024 / turn rate rounded up, as the turn ends on the first step that reaches 1024: at rate
    // 3, 341 steps give 1023, so it takes 342.
    int turn_steps;
    // The positions where the four turns end, which are legs 2, 4, 6 and 8.
    std::array<Q16Vector, 4> even_waypoints;
    Q16Vector pad;
    int approach_steps; // 0 where only the arrival itself is checked
    // Counted after the hundred hovering steps, although both belong to state 3.
    int descent_steps;
};

class RotorcraftCycle : public testing::TestWithParam<CycleCase> {};

// One whole cycle: every quarter turn lasts 1024 / turn rate steps and ends on the next even
// waypoint, the approach and the descent take their known number of steps, and the rotorcraft
// lands exactly on the pad and starts again.
TEST_P(RotorcraftCycle, FliesTheCircuitAndLandsOnThePad)
{
    CycleCase const& c = GetParam();
    Rig rig;
    RotorcraftFlight flight(rig.nodes, rig.poses, rig.visible, 0, 1, c.track);
    EXPECT_EQ(flight.turn_rate(), c.turn_rate);

    // Returns the number of steps including the one that changes the state. The limit keeps a
    // state that is never reached from hanging the test; the checks that follow then fail instead.
    auto advance_until = [&](std::uint8_t state) {
        int steps = 0;
        do {
            flight.advance(rig.poses, rig.visible);
            ++steps;
        } while (flight.state() != state && steps < 100000);
        return steps;
    };
    advance_until(1);
    EXPECT_EQ(flight.leg(), 1);
    // Cruise speed, 0.4 units per step in 16.16.
    EXPECT_EQ(flight.speed(), 26214);
    for (int turn = 0; turn < 4; ++turn) {
        // The last turn leads into the approach instead of another straight leg.
        int const steps = advance_until(turn == 3 ? 4 : 2);
        EXPECT_EQ(steps, c.turn_steps) << "turn " << turn;
        EXPECT_EQ(flight.position(), c.even_waypoints[turn]) << "turn " << turn;
        EXPECT_EQ(flight.leg(), 2 * turn + 2);
        if (turn < 3) {
            advance_until(1);
        }
    }
    int const approach = advance_until(3);
    if (c.approach_steps != 0) {
        EXPECT_EQ(approach, c.approach_steps);
    }
    EXPECT_EQ(flight.speed(), 0);
    // Only x and z have to match the pad here, because the craft still hovers above it.
    EXPECT_EQ(flight.position()[0], c.pad[0]);
    EXPECT_EQ(flight.position()[2], c.pad[2]);
    Q16Vector const hover = flight.position();
    for (int i = 0; i < 100; ++i) {
        flight.advance(rig.poses, rig.visible);
        ASSERT_EQ(flight.position(), hover);
    }
    EXPECT_EQ(advance_until(0), c.descent_steps);
    EXPECT_EQ(flight.position(), c.pad);
    EXPECT_EQ(flight.speed(), 0);
    EXPECT_EQ(translation(rig.poses[0]), c.pad);
}

// In each row the fourth waypoint shares either x or z with the pad, so the approach runs along
// one axis: on track 1 from x 287 to x 77 at z -305, on track 8 from z -150 to z 80 at x 110. Keep
// this when changing a route.
INSTANTIATE_TEST_SUITE_P(Tracks, RotorcraftCycle,
                         testing::Values(CycleCase{1,
                                                   3,
                                                   342,
                                                   {{{u(-322), u(75), u(-225)},
                                                     {u(-242), u(75), u(425)},
                                                     {u(367), u(75), u(345)},
                                                     {u(287), u(75), u(-305)}}},
                                                   {u(77), 3774873, u(-305)},
                                                   880,
                                                   334},
                                         CycleCase{3,
                                                   6,
                                                   171,
                                                   {{{u(-314), u(30), u(-138)},
                                                     {u(-274), u(30), u(122)},
                                                     {u(196), u(30), u(82)},
                                                     {u(156), u(30), u(-178)}}},
                                                   {u(-144), 609484, u(-178)},
                                                   0,
                                                   418},
                                         CycleCase{4,
                                                   5,
                                                   205,
                                                   {{{u(-10), u(38), u(300)},
                                                     {u(590), u(38), u(250)},
                                                     {u(540), u(38), u(-280)},
                                                     {u(-60), u(38), u(-230)}}},
                                                   {u(-60), 1199308, u(30)},
                                                   0,
                                                   383},
                                         CycleCase{7,
                                                   2,
                                                   512,
                                                   {{{u(370), u(10), u(0)},
                                                     {u(270), u(10), u(-270)},
                                                     {u(-60), u(10), u(-170)},
                                                     {u(40), u(10), u(100)}}},
                                                   {u(80), 85196, u(100)},
                                                   201,
                                                   174},
                                         CycleCase{8,
                                                   8,
                                                   128,
                                                   {{{u(140), u(31), u(180)},
                                                     {u(590), u(31), u(150)},
                                                     {u(560), u(31), u(-180)},
                                                     {u(110), u(31), u(-150)}}},
                                                   {u(110), u(19), u(80)},
                                                   0,
                                                   230}));

TEST(RotorcraftFlight, QuarterTurnsEndWithOrWithoutTheFinalBank)
{
    // Track 8 ends its turn at exactly 1024: the tilt rows are the saved cruise pitch rows.
    Rig rig;
    RotorcraftFlight flight(rig.nodes, rig.poses, rig.visible, 0, 1, 8);
    // State 2 is first reached at the end of the first turn, so the poses seen here are those of
    // its last step.
    while (flight.state() != 2) {
        flight.advance(rig.poses, rig.visible);
    }
    std::int32_t const s56 = sine_table()[56];
    // A full turn has 4096 table steps, so an offset of 1024 turns the sine into the cosine.
    std::int32_t const c56 = sine_table()[1024 + 56];
    EXPECT_EQ((std::array{rig.poses[1][0], rig.poses[1][1], rig.poses[1][2]}), (std::array{65536, 0, 0}));
    EXPECT_EQ((std::array{rig.poses[1][4], rig.poses[1][5], rig.poses[1][6]}), (std::array{0, c56, -s56}));
    EXPECT_EQ((std::array{rig.poses[1][8], rig.poses[1][9], rig.poses[1][10]}), (std::array{0, s56, c56}));

    // Track 1 ends at 1026: a bank of -2 turns the saved rows, so row 0 gains a small positive z.
    Rig rig1;
    RotorcraftFlight flight1(rig1.nodes, rig1.poses, rig1.visible, 0, 1, 1);
    while (flight1.state() != 2) {
        flight1.advance(rig1.poses, rig1.visible);
    }
    // 342 steps of 3 overshoot the quarter turn by 2.
    EXPECT_EQ(flight1.turn_angle(), 1026);
    EXPECT_EQ(rig1.poses[1][1], 0);
    EXPECT_GT(rig1.poses[1][2], 0);
    // The sine of 2 table steps is about 201 in 16.16, so 400 leaves room for rounding but not for
    // a bank twice as large.
    EXPECT_LT(rig1.poses[1][2], 400);
}

} // namespace
} // namespace varn::scene
