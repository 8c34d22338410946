/*
 * Checks how a car that has rolled over is noticed, righted and laid down. observe_attitude counts
 * steps per attitude in RightingState and raises a flag when a count runs out. apply_righting then
 * uses up a flag, either by handing the body over, by starting a roll or by kicking the spin.
 * continue_righting keeps a started roll going until the body is upright enough. lay_on_ground
 * reads the same flags to rest the pose on its roof or side. Angles and spins are 16.16 integers,
 * so the tests pin exact raw values at the limits.
 */
#include "simulation/car_body_extents.hpp"
#include "simulation/motion.hpp"
#include "simulation/rollover_righting.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test::one;

// The seven bytes in order: the three flags, player_righting, the three counters.
std::array<std::uint8_t, 7> bytes(RightingState const& s)
{
    // Flattening the state into one array lets a single comparison prove that no other flag or
    // counter changed.
    return {s.rollover[0],       s.rollover[1],       s.rollover[2],      s.player_righting,
            s.rollover_ticks[0], s.rollover_ticks[1], s.rollover_ticks[2]};
}

// Sets the flag directly, so the righting tests need not repeat the observations that would raise
// it.
RightingState flagged(std::size_t attitude, std::uint8_t ticks)
{
    RightingState state;
    state.rollover[attitude] = 1;
    state.rollover_ticks[attitude] = ticks;
    return state;
}

TEST(RolloverWatch, FlagsAfterTheirCountsRunOut)
{
    struct Case {
        char const* name;
        std::int32_t a0, a1, a2;
        std::size_t attitude; // 0 upside down, 1 on a side, 2 on its end
        int steps;            // the observation that raises the flag
    };
    // The raw values lie just past the limits: 62260 is the first integer above 0.95 * 65536 =
    // 62259.2, and 58983 the first above 0.9 * 65536 = 58982.4.
    Case const cases[] = {
        {"upside down", 0, -62915, 0, 0, 61},
        {"on its side", 0, 0, 62260, 1, 11},
        {"on its other side", 0, 0, -62260, 1, 11},
        {"on its nose", 58983, 0, 0, 2, 26},
    };
    for (auto const& c : cases) {
        RightingState state;
        // Stops one observation short of the limit, so the upside down case makes 60 calls with
        // the flag still 0 and the 61st raises it.
        for (int i = 1; i < c.steps; ++i) {
            observe_attitude(state, c.a0, c.a1, c.a2);
        }
        EXPECT_EQ(state.rollover[c.attitude], 0) << c.name;
        observe_attitude(state, c.a0, c.a1, c.a2);
        EXPECT_EQ(state.rollover[c.attitude], 1) << c.name;
        // A raised flag freezes its count.
        RightingState const frozen = state;
        observe_attitude(state, c.a0, c.a1, c.a2);
        // A level observation clears a running count but not a raised flag, which waits for the
        // righting code to use it.
        observe_attitude(state, 0, one, 0);
        EXPECT_EQ(bytes(state), bytes(frozen)) << c.name;
    }
}

TEST(RolloverWatch, OneLevelObservationRestartsTheCount)
{
    RightingState state;
    for (int i = 0; i < 60; ++i) {
        observe_attitude(state, 0, -62915, 0);
    }
    EXPECT_EQ(state.rollover_ticks[0], 60);
    observe_attitude(state, 0, one, 0);
    EXPECT_EQ(state.rollover_ticks[0], 0);
    // Had the 60 earlier steps survived the level one, this would be the 61st and would raise the
    // flag.
    observe_attitude(state, 0, -62915, 0);
    EXPECT_EQ(state.rollover[0], 0);
    // Exactly -0.95 is not upside down; exactly 0.95 sideways is not on a side.
    observe_attitude(state, 0, -62259, 62259);
    EXPECT_EQ(state.rollover_ticks[0], 0);
    EXPECT_EQ(state.rollover_ticks[1], 0);
}

TEST(Righting, TakesOverAnUpsideDownBodyOnlyWhenAllowed)
{
    BodyPose pose;
    pose.rows = {{{one, 0, 0}, {0, -one, 0}, {0, 0, -one}}};
    Q16Vector spin{1, 2, 3};
    RightingState state = flagged(0, 61);
    // A refused takeover must leave the flag standing, or the later allowed call would find
    // nothing to right.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(apply_righting(state, false, pose, spin));
    }
    EXPECT_EQ(state.rollover[0], 1);
    EXPECT_TRUE(apply_righting(state, true, pose, spin));
    // The takeover clears the flag and its count together and sets player_righting; the spin stays
    // as it was.
    EXPECT_EQ(bytes(state), (std::array<std::uint8_t, 7>{0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(spin, (Q16Vector{1, 2, 3}));
}

TEST(Righting, StartsARollOnASideAndKicksABodyOffItsEnd)
{
    BodyPose pose;
    pose.rows = {{{0, one, 0}, {-one, 0, 0}, {0, 0, one}}};
    Q16Vector spin{};
    // Two flags are raised at once to show that one call handles only one of them when righting is
    // allowed, the side before the end.
    RightingState state = flagged(1, 11);
    state.rollover[2] = 1;
    state.rollover_ticks[2] = 26;
    // Allowed: the side roll starts and the end kick waits for the next call.
    EXPECT_FALSE(apply_righting(state, true, pose, spin));
    EXPECT_EQ(bytes(state), (std::array<std::uint8_t, 7>{0, 0, 1, 1, 0, 0, 26}));
    EXPECT_EQ(spin, (Q16Vector{}));
    // Not allowed: the kick still comes, its sign from the lateral row's x.
    EXPECT_FALSE(apply_righting(state, false, pose, spin));
    // The kick is 0.15 in 16.16, cut towards zero: 0.15 * 65536 = 9830.4. An x of 0 in the lateral
    // row counts as not negative and gives the minus sign.
    EXPECT_EQ(spin, (Q16Vector{0, 0, -9830}));
    EXPECT_EQ(state.rollover[2], 0);
    EXPECT_EQ(state.rollover_ticks[2], 0);
    // The count is still 0 here, so the flag alone is what triggers the kick.
    state.rollover[2] = 1;
    pose.rows[2] = {-one, 0, 0};
    EXPECT_FALSE(apply_righting(state, false, pose, spin));
    // The kick replaces the old spin instead of adding to it: -9830 + 9830 would have left 0.
    EXPECT_EQ(spin[2], 9830);
}

TEST(Righting, RollContinuesUntilTheBodyStandsUp)
{
    RightingState state;
    state.player_righting = 1;
    Q16Vector spin{};
    // The roll stops from 0.7 upward, and 0.7 * 65536 = 45875.2, so 45875 still rolls and 45876
    // does not. Only the sign of the third argument matters: -5 gives -3276, which is -0.05 in
    // 16.16 cut towards zero.
    continue_righting(state, 45875, -5, spin);
    EXPECT_EQ(spin[0], -3276);
    continue_righting(state, 0, 5, spin);
    EXPECT_EQ(spin[0], 3276);
    EXPECT_EQ(state.player_righting, 1);
    spin = {};
    continue_righting(state, 45876, 5, spin);
    EXPECT_EQ(state.player_righting, 0);
    EXPECT_EQ(spin, (Q16Vector{}));
    // Once the roll has ended, a low value does not start it again; that needs a new flag through
    // apply_righting.
    continue_righting(state, 0, 5, spin);
    EXPECT_EQ(spin, (Q16Vector{}));
}

// A car lying on its side over level ground: forward along x, up along z and the lateral row
// straight down. Its height of 7 units differs from the ground height of 2 used below, so a missed
// move shows.
BodyPose tilted_pose()
{
    BodyPose pose;
    pose.position = {10 * one, 7 * one, -3 * one};
    pose.ground_normal = {0, one, 0};
    pose.rows = {{{one, 0, 0}, {0, 0, one}, {0, -one, 0}}};
    return pose;
}

TEST(LayOnGround, PutsARolledCarOnItsRoofOrSide)
{
    auto const extents = car_body_half_extents(3);
    {
        BodyPose pose = tilted_pose();
        lay_on_ground(pose, 3, 2 * one, flagged(0, 0));
        // The centre sits one half extent above the ground, taken along the axis that now points
        // down: extents[1] for the roof, extents[2] for the side.
        EXPECT_EQ(pose.position[1], 2 * one + extents[1]);
        EXPECT_EQ(pose.rows[1], (Q16Vector{0, -one, 0}));
        EXPECT_EQ(pose.rows[0][1], 0);
        EXPECT_GT(pose.rows[0][0], 65000);
        EXPECT_LT(pose.rows[2][2], -65000); // forward x down = -z
        // The roof corners touch the ground now.
        for (std::size_t k = 4; k < 8; ++k) {
            EXPECT_EQ(pose.corners[k][1], 2 * one) << k;
        }
        EXPECT_FLOAT_EQ(pose.presentation[13], static_cast<float>(pose.position[1]) / 65536.0f);
    }
    {
        // The old lateral row points down: the new one is -n.
        BodyPose pose = tilted_pose();
        lay_on_ground(pose, 3, 2 * one, flagged(1, 0));
        EXPECT_EQ(pose.position[1], 2 * one + extents[2]);
        EXPECT_EQ(pose.rows[2], (Q16Vector{0, -one, 0}));
        // The side away from the ground (bit 0 set) is pulled 0.8 down along n; the other is not.
        BodyPose plain = pose;
        // The copy already has the laid position and rows, so refreshing it leaves the corner
        // shift as the one difference to compare.
        refresh_body_pose(plain, 3);
        for (std::size_t k = 0; k < 8; ++k) {
            std::int32_t const shift = (k & 1) != 0 ? -52428 : 0;
            EXPECT_EQ(pose.corners[k][1], plain.corners[k][1] + shift) << k;
        }
    }
    {
        BodyPose pose = tilted_pose();
        BodyPose refreshed = pose;
        refresh_body_pose(refreshed, 3);
        // With no flag raised the call only refreshes the pose, and the height of 2 units is not
        // used.
        lay_on_ground(pose, 3, 2 * one, RightingState{});
        EXPECT_EQ(pose.position, refreshed.position);
        EXPECT_EQ(pose.corners, refreshed.corners);
    }
    // The car number is checked even when no flag asks for a move.
    BodyPose pose = tilted_pose();
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { lay_on_ground(pose, 10, 0, RightingState{}); }),
              "Initial body pose requires original car 0..9");
}

} // namespace
} // namespace varn::simulation
