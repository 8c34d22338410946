/*
 * Steps a Horizon made from hand-built content and compares its poses, visibility, counters and
 * camera with fixed-point values worked out in the tests. A test builds content, constructs a
 * Horizon, calls step() a known number of times and then reads the result. actor_poses() gives a
 * reference that follows later steps, so tests take it once and keep reading it. present() instead
 * returns a separate blend between the previous step and the latest one. Because each step
 * advances routes, headings and rotor frames by fixed amounts, the expected values follow from the
 * step count.
 */
#include "tests/support/error_text.hpp"
#include "track/horizon.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <vector>

namespace varn::scene {
namespace {

// Converts whole units to 16.16 fixed point, where 65536 is 1.0. The product must fit in 32 bits,
// so units have to stay within -32768 to 32767.
constexpr std::int32_t u(std::int32_t units)
{
    return units * 65536;
}

// The matrix is an identity with the translation in elements 12 to 14, the layout that
// translation() reads back from a pose.
ModelContainer::Node node(std::int16_t parent, float tx = 0)
{
    ModelContainer::Node n;
    n.parent = parent;
    n.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, 0, 0, 1};
    return n;
}

// Weather is fixed at 1. The order of `controllers` matters: the first entry takes the track's
// route 0, the second route 1, and so on.
HorizonContent content(std::uint32_t track, std::vector<ModelContainer::Node> moving,
                       std::vector<std::uint32_t> controllers)
{
    HorizonContent c;
    c.selection.track = track;
    c.selection.resolved_weather = 1;
    c.moving_model.nodes = std::move(moving);
    c.moving_controllers = std::move(controllers);
    return c;
}

// Root 0, child actor 1 and its four rotor frames, as the horizon loader leaves a rotorcraft.
void add_rotorcraft(HorizonContent& c)
{
    c.rotorcraft_model.nodes = {node(-1), node(0), node(1), node(1), node(1), node(1)};
    c.rotorcraft_root = 0;
    c.rotorcraft_child = 1;
}

Q16Vector translation(Pose const& pose)
{
    return {pose[12], pose[13], pose[14]};
}
// The position after k steps at constant velocity, in the same 32-bit integers as the simulation,
// so results can be compared exactly.
Q16Vector plus_times(Q16Vector a, Q16Vector v, std::int32_t k)
{
    return {a[0] + k * v[0], a[1] + k * v[1], a[2] + k * v[2]};
}

TEST(Horizon, WithoutModelsOnlyCountsSteps)
{
    // No models are given for track 9, yet stepping and presenting must still work and the step
    // counter must advance.
    Horizon horizon(content(9, {}, {}));
    horizon.step();
    horizon.step();
    HorizonPresentation const& state = horizon.actor_poses();
    EXPECT_EQ(state.step_count, 2u);
    EXPECT_EQ(state.moving_actor_count, 0u);
    EXPECT_FALSE(state.actor_camera_valid);
    EXPECT_TRUE(state.moving_poses.empty());
    HorizonPresentation const shown = horizon.present(0.5f);
    EXPECT_FALSE(shown.actor_camera_valid);
    EXPECT_TRUE(shown.rotorcraft_poses.empty());
}

TEST(Horizon, ConstructionRejectsBadContent)
{
    struct Case {
        HorizonContent content;
        char const* message;
    };
    std::vector<Case> cases;
    cases.push_back({content(8, {node(-1), node(-1)}, {0, 1}),
                     "Horizon: more loaded moving actors than original route definitions"});
    // 40000 units would need 2621440000 in 16.16, above the 32-bit maximum of 2147483647. Infinity
    // in the next case has to be stopped by the same range check, before a conversion to integer.
    cases.push_back(
        {content(0, {node(-1, 40000.0f)}, {0}), "Horizon: actor matrix exceeds the original fixed range"});
    cases.push_back({content(0, {node(-1, std::numeric_limits<float>::infinity())}, {0}),
                     "Horizon: actor matrix exceeds the original fixed range"});
    // Controller 1 is the animated actor on track 1, but has three children here, nodes 2 to 4,
    // where four frames are needed.
    cases.push_back({content(1, {node(-1), node(-1), node(1), node(1), node(1)}, {0, 1}),
                     "Horizon: animated moving actor requires four sibling frames"});
    HorizonContent no_frames = content(3, {}, {});
    add_rotorcraft(no_frames);
    // Drops the last rotor frame, leaving three below the child actor.
    no_frames.rotorcraft_model.nodes.pop_back();
    cases.push_back({no_frames, "Horizon: rotorcraft requires four original rotor siblings"});
    for (auto const& c : cases) {
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { Horizon{c.content}; }), c.message);
    }
}

TEST(Horizon, MatrixValuesBecomeRoundedFixedPoint)
{
    ModelContainer::Node n = node(0, 0.5f / 65536.0f); // half a unit rounds to even: 0
    n.matrix[13] = 1.5f / 65536.0f;                    // 2
    // -2.25 times 65536 is exactly -147456, so no rounding takes part here.
    n.matrix[14] = -2.25f;
    // Node 1 is no controller, so it keeps its own converted matrix. Its pose is relative to its
    // parent: the route position of node 0 does not show up in it.
    Horizon horizon(content(0, {node(-1), n}, {0}));
    Pose const& pose = horizon.actor_poses().moving_poses[1];
    EXPECT_EQ(translation(pose), (Q16Vector{0, 2, -147456}));
    EXPECT_EQ(pose[0], 65536);
    EXPECT_EQ(pose[15], 65536);
}

// Track 0 route 0: moves on steps 1..670, stands at its end through step 680, reappears at its
// start with a teleport mark on step 681 and moves again from step 682.
TEST(Horizon, LoopingActorWaitsAtTheEndAndJumpsBack)
{
    // Nodes 0 and 2 are the controllers, so they follow routes 0 and 1. Node 1 between them shows
    // that routes go by place in the controller list and not by node index.
    Horizon horizon(content(0, {node(-1), node(-1), node(-1)}, {0, 2}));
    Q16Vector const start{u(1000), u(92), u(-100)};
    Q16Vector const end{u(-1000), u(180), u(90)};
    Q16Vector const velocity{-195624, 8649, 18480};
    auto const& state = horizon.actor_poses();
    EXPECT_EQ(translation(state.moving_poses[0]), start);
    EXPECT_EQ(state.moving_actor_count, 2u);
    // Facing its way: row 1 is the negated horizontal direction, row 2 points down.
    Q16Vector const d = unit_vector_q16({velocity[0], 0, velocity[2]});
    Q16Vector const side = unit_vector_q16({-d[2], 0, d[0]});
    EXPECT_EQ((Pose{side[0], 0, side[2], 0, -d[0], 0, -d[2], 0, 0, -65536, 0, 0, start[0], start[1], start[2],
                    65536}),
              state.moving_poses[0]);

    for (int step = 1; step <= 670; ++step) {
        horizon.step();
    }
    // After 670 steps x has moved 131068080 of the 131072000 to the end, 3920 short. One more full
    // step would overshoot, so step 671 must land exactly on the end.
    EXPECT_EQ(translation(state.moving_poses[0]), plus_times(start, velocity, 670));
    horizon.step();
    EXPECT_EQ(translation(state.moving_poses[0]), end);
    for (int step = 672; step <= 680; ++step) {
        horizon.step();
        ASSERT_EQ(translation(state.moving_poses[0]), end);
    }
    horizon.step(); // 681
    EXPECT_EQ(translation(state.moving_poses[0]), start);
    // Fraction 0 normally shows the previous step, which for this actor is the route's end. The
    // teleport mark makes it show the new position instead.
    HorizonPresentation const at_zero = horizon.present(0.0f);
    EXPECT_EQ(translation(at_zero.moving_poses[0]), start); // no slide back from the end
    // The other actor (route 1, still moving) shows its pose of step 680.
    EXPECT_EQ(translation(at_zero.moving_poses[2]),
              plus_times({u(-200), u(58), u(-390)}, {-9654, 0, 17123}, 680));
    // A plain blend of x between -1000 and 1000 would put the actor at 0, in the middle of the
    // scene.
    HorizonPresentation const halfway = horizon.present(0.5f);
    EXPECT_EQ(translation(halfway.moving_poses[0]), start);
    horizon.step(); // 682
    EXPECT_EQ(translation(state.moving_poses[0]), plus_times(start, velocity, 1));
    EXPECT_EQ(state.moving_actor_count, 2u);
}

TEST(Horizon, OneWayActorTurnsAndStopsForGoodShortOfItsEnd)
{
    Horizon horizon(content(6, {node(-1), node(-1), node(-1)}, {0, 1, 2}));
    auto const& state = horizon.actor_poses();
    // At heading 0 the sine is 0 and the cosine 65536, which gives these first two rows.
    EXPECT_EQ(state.moving_poses[0],
              (Pose{0, 0, 65536, 0, -65536, 0, 0, 0, 0, -65536, 0, 0, u(-700), u(50), u(138), 65536}));
    std::int32_t const length = 92340224;
    std::int32_t const step0 = 4587;
    // The division gives 20130 steps, or a progress of 92336310, 3914 below the length. Step 20131
    // would reach 92340897, so on that step the actor leaves the count without moving.
    int const moving_steps = (length - 1) / step0; // the last step whose progress stays below the length
    for (int step = 1; step <= moving_steps; ++step) {
        horizon.step();
    }
    EXPECT_EQ(state.moving_actor_count, 3u);
    horizon.step();
    EXPECT_EQ(state.moving_actor_count, 2u);
    Q16Vector const last = {u(-700) + moving_steps * step0, u(50), u(138)};
    // This actor turns by 2 table entries per step. 20130 steps make 40260, which wraps to entry
    // 3396 of the 4096 in a full turn. The cosine is read a quarter turn, 1024 entries, further
    // on, at entry 324 after wrapping.
    std::int32_t const h = (moving_steps * 2) & 0xFFFF & 4095;
    std::int32_t const s = sine_table()[h];
    std::int32_t const c = sine_table()[(h + 1024) & 4095];
    Pose const expected{s, 0, c, 0, -c, 0, s, 0, 0, -65536, 0, 0, last[0], last[1], last[2], 65536};
    EXPECT_EQ(state.moving_poses[0], expected);
    for (int i = 0; i < 50; ++i) {
        horizon.step();
    }
    // A finished one-way actor freezes in its last pose: it neither snaps to the end nor goes on
    // turning.
    EXPECT_EQ(state.moving_poses[0], expected);
    // The others kept moving, the second one (spin -1) in the step in which the first left.
    std::int32_t const steps = moving_steps + 51;
    EXPECT_EQ(translation(state.moving_poses[1]), (Q16Vector{u(-700) + steps * 3276, u(60), u(-376)}));
}

TEST(Horizon, AnimatedActorShowsOneFrameAtATimeAlsoWhileWaiting)
{
    // Track 1: route 0 one-way (controller 0), route 1 animated and looping (controller 1, frames 2..5).
    Horizon horizon(content(1, {node(-1), node(-1), node(1), node(1), node(1), node(1), node(1)}, {0, 1}));
    auto const& state = horizon.actor_poses();
    // Nodes 0 and 1 are the controllers and node 2 is the first frame. Node 6 is a fifth child of
    // the animated actor, beyond its four frames, so it stays visible throughout.
    EXPECT_EQ(state.moving_visible, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(state.actor_camera_valid);        // track 1 rides only a rotorcraft
    // The route is 1399 units long at one unit per step, so progress reaches the length on step
    // 1399. The 12 extra steps cover three full frame cycles while the actor waits.
    int const to_end = (91684864 + 65535) / 65536; // the step on which progress reaches the length
    for (int step = 1; step <= to_end + 12; ++step) {
        horizon.step();
        int shown = -1;
        for (int j = 0; j < 4; ++j) {
            if (state.moving_visible[2 + j] != 0) {
                ASSERT_EQ(shown, -1);
                shown = j;
            }
        }
        // The frame depends on the step count and not on progress: step 1399 shows frame 3 and
        // step 1400, already waiting, shows frame 0.
        ASSERT_EQ(shown, step % 4) << step;
        ASSERT_EQ(state.moving_visible[6], 1);
    }
}

TEST(Horizon, CameraRidesTheFirstControllerOrTheRotorcraft)
{
    // The controllers are listed in reverse, so node 1 takes route 0. Finding the camera at that
    // route's start shows that it follows the first list entry and not node 0.
    Horizon zero(content(0, {node(-1), node(-1)}, {1, 0}));
    ASSERT_TRUE(zero.actor_poses().actor_camera_valid);
    EXPECT_EQ(zero.actor_poses().actor_camera.on_rotorcraft, 0);
    EXPECT_EQ(zero.actor_poses().actor_camera.actor_position, (Q16Vector{u(1000), u(92), u(-100)}));

    // Track 8 has both a moving actor and a rotorcraft here, and the camera must choose the
    // rotorcraft.
    HorizonContent eight = content(8, {node(-1)}, {0});
    add_rotorcraft(eight);
    Horizon horizon(eight);
    horizon.step();
    auto const& state = horizon.actor_poses();
    EXPECT_EQ(state.moving_actor_count, 1u);
    ASSERT_TRUE(state.actor_camera_valid);
    EXPECT_EQ(state.actor_camera.on_rotorcraft, 1);
    EXPECT_EQ(state.actor_camera.actor_position, (Q16Vector{u(110), u(19), u(80)}));
    EXPECT_EQ(state.rotorcraft_state, 0);
    EXPECT_EQ(state.rotorcraft_position, (Q16Vector{u(110), u(19), u(80)}));
    // Root and child actor stay visible. After one step the second rotor frame, node 3, is the one
    // shown.
    EXPECT_EQ(state.rotorcraft_visible, (std::vector<std::uint8_t>{1, 1, 0, 1, 0, 0}));
    // The one-way actor turned by one step of heading.
    Pose const& actor = state.moving_poses[0];
    EXPECT_EQ(actor[0], sine_table()[1]);
    EXPECT_EQ(actor[2], sine_table()[1025]);
    // The position changes along z alone, although the heading has turned: turning does not bend
    // the route.
    EXPECT_EQ(translation(actor), (Q16Vector{u(-587), u(55), u(-448) + 3276}));
}

TEST(HorizonActorCamera, MountIsFixedBehindAndAboveTheActor)
{
    Pose const identity{65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, u(3), u(-2), u(1), 65536};
    HorizonActorCamera const camera = make_horizon_actor_camera(identity, true);
    EXPECT_EQ(camera.on_rotorcraft, 1);
    EXPECT_EQ(camera.actor_position, (Q16Vector{u(3), u(-2), u(1)}));
    // The mount offset is (10, 1, -4). With an identity pose it is added unrotated: 3 + 10, -2 + 1
    // and 1 - 4.
    EXPECT_EQ(camera.eye, (std::array<float, 3>{13.0f, -1.0f, -3.0f}));
    EXPECT_EQ(camera.eye_fixed, (Q16Vector{u(13), u(-1), u(-3)}));
    // With an identity pose the world rows are the mount; the view's 3x3 part is their inverse.
    std::array<std::array<float, 3>, 3> const mount{
        {{0, 0.999982f, 0}, {-0.499536f, 0, -0.866266f}, {-0.866266f, 0, 0.499536f}}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            float product = 0;
            for (int k = 0; k < 3; ++k) {
                // Row r of the mount times column c of the view. The sum over k gives the identity
                // matrix exactly when the view's 3x3 part is the inverse.
                product += mount[r][k] * camera.view[k * 4 + c];
            }
            EXPECT_NEAR(product, r == c ? 1.0f : 0.0f, 1e-4f);
        }
        EXPECT_EQ(camera.view[r * 4 + 3], 0.0f);
    }
    // The eye maps to the view origin.
    for (int c = 0; c < 3; ++c) {
        // The eye is a row vector with an implied fourth component of 1, which is why the
        // translation row, elements 12 to 14, is added unscaled.
        float const v = camera.eye[0] * camera.view[c] + camera.eye[1] * camera.view[4 + c] +
                        camera.eye[2] * camera.view[8 + c] + camera.view[12 + c];
        EXPECT_NEAR(v, 0.0f, 1e-4f);
    }
    EXPECT_EQ(camera.view[15], 1.0f);

    Pose flat = identity;
    // Clearing the middle diagonal element makes the second row all zeros. The basis then spans
    // two dimensions and has no inverse, so the call must throw and not return a view.
    flat[5] = 0;
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { make_horizon_actor_camera(flat, false); }),
              "Horizon actor camera has no invertible source basis");
}

TEST(HorizonPresent, BlendsFromThePreviousStepAndRebuildsTheCamera)
{
    HorizonContent c = content(0, {node(-1), node(-1)}, {0, 1});
    Horizon horizon(c);
    horizon.step();
    auto const& state = horizon.actor_poses();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { (void)horizon.present(bad); }),
                  "Horizon presentation requires a finite fraction");
    }
    // Fractions above 1 are held at 1, so presenting never runs ahead of the latest step.
    EXPECT_EQ(horizon.present(1.0f).moving_poses, state.moving_poses);
    EXPECT_EQ(horizon.present(1.5f).moving_poses, state.moving_poses);
    Q16Vector const start{u(1000), u(92), u(-100)};
    // Fractions below 0 are held at 0, the previous step, which after a single step is the pose
    // from construction.
    for (float t : {0.0f, -0.25f}) {
        EXPECT_EQ(translation(horizon.present(t).moving_poses[0]), start);
    }
    HorizonPresentation const half = horizon.present(0.5f);
    // -195624 / 2 and 8649 / 2 = 4324.5, which rounds away from zero.
    EXPECT_EQ(translation(half.moving_poses[0]), (Q16Vector{u(1000) - 97812, u(92) + 4325, u(-100) + 9240}));
    // Counters are not blended: they come from the latest step.
    EXPECT_EQ(half.step_count, 1u);
    ASSERT_TRUE(half.actor_camera_valid);
    // The camera is derived from the blended pose. Blending two view matrices would in general not
    // give the view from that pose, so the match is checked exactly.
    HorizonActorCamera const expected = make_horizon_actor_camera(half.moving_poses[0], false);
    EXPECT_EQ(half.actor_camera.eye, expected.eye);
    EXPECT_EQ(half.actor_camera.view, expected.view);
    EXPECT_EQ(half.actor_camera.actor_position, translation(half.moving_poses[0]));
    // Presenting changes nothing.
    EXPECT_EQ(translation(state.moving_poses[0]),
              (Q16Vector{u(1000) - 195624, u(92) + 8649, u(-100) + 18480}));
}

TEST(HorizonPresent, RotorcraftNodesBlendWithoutTeleportMarks)
{
    HorizonContent c = content(3, {}, {});
    add_rotorcraft(c);
    Horizon horizon(c);
    // After step 100 the rotorcraft is still at its pad, as the blend at fraction 0 shows, and on
    // step 101 it has speed. The two poses to blend therefore include the resting place.
    for (int i = 0; i < 101; ++i) {
        horizon.step();
    }
    auto const& state = horizon.actor_poses();
    ASSERT_EQ(state.rotorcraft_speed, 327);
    Q16Vector const pad{u(-144), 609484, u(-178)};
    HorizonPresentation const previous = horizon.present(0.0f);
    EXPECT_EQ(translation(previous.rotorcraft_poses[0]), pad);
    EXPECT_EQ(previous.actor_camera.actor_position, pad);
    HorizonPresentation const half = horizon.present(0.5f);
    Q16Vector const now = translation(state.rotorcraft_poses[0]);
    for (int i = 0; i < 3; ++i) {
        // The sum is taken in double because two 32-bit values could overflow an int. std::round
        // takes halves away from zero, as the blend does for moving actors.
        double const mid = (static_cast<double>(pad[i]) + now[i]) / 2.0;
        EXPECT_EQ(half.rotorcraft_poses[0][12 + i], static_cast<std::int32_t>(std::round(mid)));
    }
    // State and visibility have no halfway value, so they are copied from the latest step.
    EXPECT_EQ(half.rotorcraft_state, state.rotorcraft_state);
    EXPECT_EQ(half.rotorcraft_visible, state.rotorcraft_visible);
}

} // namespace
} // namespace varn::scene
