/*
 * Covers how node matrices are composed along a model's parent chain: from a plain root matrix,
 * from 16.16 poses, and for a car whose wheels and body are turned by its presentation angles.
 * Expected rotations come from q_sin and q_cos, which work out the quantised values separately,
 * and expect_rows compares them with the rotation part of a result. The compute functions fill a
 * vector owned by the caller, so some tests pass one vector through several calls to see what it
 * holds after a failure or a repeat. The car number and detail rules are tested first.
 */
#include "scene/draw/model_transforms.hpp"
#include "tests/support/error_text.hpp"
#include "track/car_identity.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

using Node = ModelContainer::Node;

constexpr Matrix4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The translation sits in elements 12 to 14, as row vectors need; a child is therefore composed as
// local times parent.
Matrix4 translation(float x, float y, float z)
{
    Matrix4 m = identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Node node(std::int16_t parent, Matrix4 const& matrix, std::uint32_t id_flags = 0)
{
    Node n;
    n.parent = parent;
    n.matrix = matrix;
    n.id_flags = id_flags;
    return n;
}

// trunc(65536·sin(2π·a/4096)) / 65536, worked out here from the angle alone.
double q_sin(int a)
{
    // The mask wraps negative angles into one turn: -300 becomes 3796. Truncation also turns the
    // tiny rounding residue of the sine at 2048 into exactly 0, which lets quarter turns be
    // compared without a tolerance.
    return std::trunc(65536.0 * std::sin(2.0 * std::numbers::pi * (a & 4095) / 4096.0)) / 65536.0;
}
double q_cos(int a)
{
    // A quarter turn is 1024 steps, so q_cos(0) is q_sin(1024), exactly 1.
    return q_sin(a + 1024);
}

// Looks only at the upper 3x3 part; translations are checked separately by the tests. A tolerance
// of 0 asks for exact equality after rounding the expected value to float.
void expect_rows(Matrix4 const& m, std::array<std::array<double, 3>, 3> const& rows, double tolerance = 0.0)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (tolerance == 0.0) {
                EXPECT_EQ(m[r * 4 + c], static_cast<float>(rows[r][c])) << "row " << r << " column " << c;
            } else {
                EXPECT_NEAR(m[r * 4 + c], rows[r][c], tolerance) << "row " << r << " column " << c;
            }
        }
    }
}

TEST(CarIdentity, RenderIdentityAndLowDetailRule)
{
    // Of the pairs tried, only 5 with 2 is remapped. Changing either number gives the second
    // argument back unchanged.
    EXPECT_EQ(car_render_id(5, 2), 10u);
    EXPECT_EQ(car_render_id(5, 3), 3u);
    EXPECT_EQ(car_render_id(4, 2), 2u);
    EXPECT_EQ(car_render_id(0, 9), 9u);
    for (std::uint32_t detail : {0u, 1u}) {
        EXPECT_TRUE(uses_low_detail_cars(detail)) << detail;
    }
    for (std::uint32_t detail : {2u, 3u, 4u}) {
        EXPECT_FALSE(uses_low_detail_cars(detail)) << detail;
    }
    // A detail above 4 is refused, not treated as full detail.
    EXPECT_EQ(test::error_text<std::runtime_error>([] { uses_low_detail_cars(5); }),
              "Invalid local car detail");
}

TEST(SceneModelTransforms, ChainsLocalTimesParentFromTheRoot)
{
    Matrix4 scaled = identity;
    scaled[0] = scaled[5] = scaled[10] = 2.0f;
    scaled[12] = 1.0f;
    std::vector<Node> const nodes{node(-1, scaled), node(0, translation(0, 1, 0)),
                                  node(-1, translation(0, 0, 5))};
    std::vector<Matrix4> const out = scene_model_transforms(nodes, translation(10, 20, 30));
    ASSERT_EQ(out.size(), 3u);
    // Node 0 doubles then moves by (1,0,0) and the root's (10,20,30).
    EXPECT_EQ(out[0][0], 2.0f);
    EXPECT_EQ(out[0][12], 11.0f);
    // Node 1's (0,1,0) goes through node 0: doubled to (0,2,0), then node 0's translation.
    EXPECT_EQ(out[1][5], 2.0f);
    EXPECT_EQ(out[1][12], 11.0f);
    // y = 1·2 + 20 = 22. With the factors in the opposite order node 1 would not be doubled and
    // this would be 21.
    EXPECT_EQ(out[1][13], 22.0f);
    EXPECT_EQ(out[1][14], 30.0f);
    // A second root takes the root matrix directly.
    EXPECT_EQ(out[2][12], 10.0f);
    EXPECT_EQ(out[2][14], 35.0f);
}

TEST(SceneModelTransforms, SumsInDoubleBeforeRoundingToFloat)
{
    // 1e8·1 + 1·1 − 1·1e8: in float the 1 is lost against 1e8, in double it survives.
    Matrix4 root = identity;
    // Floats near 1e8 are 8 apart, so adding 1 to it in float changes nothing.
    root[0] = 1e8f;
    root[4] = 1.0f;
    root[12] = -1e8f;
    Matrix4 local = identity;
    local[12] = 1.0f;
    local[13] = 1.0f;
    std::vector<Node> const nodes{node(-1, local)};
    EXPECT_EQ(scene_model_transforms(nodes, root)[0][12], 1.0f);
}

TEST(ModelTransforms, ParentThatIsNotAnEarlierNodeThrowsAndKeepsWhatWasComputed)
{
    // For node 1 these are itself, a later node, and a negative number other than the root marker
    // -1.
    for (std::int16_t bad : {std::int16_t{1}, std::int16_t{2}, std::int16_t{-2}}) {
        std::vector<Node> const nodes{node(-1, identity), node(bad, identity), node(0, identity)};
        // Starts with seven stale entries, so a size of 1 afterwards means that they were dropped
        // and only node 0, computed before the bad node, was kept.
        std::vector<Matrix4> out(7);
        EXPECT_EQ(test::error_text<std::runtime_error>(
                      [&] { compute_scene_model_transforms(out, nodes, identity); }),
                  "Scene model parent must precede child")
            << bad;
        EXPECT_EQ(out.size(), 1u);

        // Poses and flags match the node count; otherwise the size check would throw before the
        // parent is looked at.
        std::vector<Pose> const poses(3,
                                      Pose{65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
        std::vector<std::uint8_t> const shown(3, 1);
        EXPECT_EQ(test::error_text<std::runtime_error>(
                      [&] { compute_scene_actor_transforms(out, nodes, poses, shown); }),
                  "Scene actor parent must precede child");
        EXPECT_EQ(out.size(), 1u);

        EXPECT_EQ(test::error_text<std::runtime_error>(
                      [&] { compute_car_model_transforms(out, nodes, CarPresentation{identity}, 2); }),
                  "Car model parent must precede child");
        EXPECT_EQ(out.size(), 1u);
    }
    // A node is not its own predecessor.
    std::vector<Node> const self{node(0, identity)};
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { scene_model_transforms(self, identity); }),
              "Scene model parent must precede child");
}

TEST(SceneActorTransforms, PosesAre16Dot16AndRootsStandAlone)
{
    // 131072 is 2.0, 98304 is 1.5, -32768 is -0.5, and 1 is the smallest step, 1/65536, which a
    // float holds exactly.
    Pose const root{131072, 0, 0, 0, 0, 131072, 0, 0, 0, 0, 131072, 0, 98304, -32768, 1, 65536};
    Pose const child{65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 65536, 0, 65536};
    // The poses take the place of the node matrices, so none of these 100s may appear in the
    // results.
    std::vector<Node> const nodes{node(-1, translation(100, 100, 100)), node(0, translation(100, 100, 100))};
    std::vector<Pose> const poses{root, child};
    std::vector<std::uint8_t> const shown{1, 0};
    std::vector<Matrix4> out;
    compute_scene_actor_transforms(out, nodes, poses, shown);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0][0], 2.0f);
    EXPECT_EQ(out[0][12], 1.5f);
    EXPECT_EQ(out[0][13], -0.5f);
    EXPECT_EQ(out[0][14], static_cast<float>(1.0 / 65536.0));
    // The child's (0,1,0) doubled by the root's axes, then the root's translation; hidden nodes too.
    EXPECT_EQ(out[1][12], 1.5f);
    // 1·2 from the root's axis plus its -0.5 gives 1.5. The child's shown flag is 0, yet its
    // matrix is still computed.
    EXPECT_EQ(out[1][13], 1.5f);
}

TEST(SceneActorTransforms, PresentationMustMatchTheHierarchy)
{
    std::vector<Node> const nodes{node(-1, identity), node(0, identity)};
    std::vector<Pose> const two(2);
    std::vector<Pose> const one(1);
    std::vector<std::uint8_t> const shown_two(2, 1);
    std::vector<std::uint8_t> const shown_three(3, 1);
    std::vector<Matrix4> out;
    // The first pair has too few poses, the second too many flags, so each count is tested while
    // the other is right.
    for (auto const& [poses, shown] : {std::pair{&one, &shown_two}, std::pair{&two, &shown_three}}) {
        EXPECT_EQ(test::error_text<std::runtime_error>(
                      [&] { compute_scene_actor_transforms(out, nodes, *poses, *shown); }),
                  "Scene actor presentation must match its loaded hierarchy");
        // The sizes are compared before anything is written, so the vector is still empty.
        EXPECT_TRUE(out.empty());
    }
}

// Sets only the pose; a test fills in the angles it needs.
CarPresentation car_at(float x, float y, float z)
{
    CarPresentation car;
    car.pose = translation(x, y, z);
    return car;
}

TEST(CarModelTransforms, LowDetailSteersFrontWheelsOnlyAndIgnoresLean)
{
    Matrix4 wheel = translation(1, 0, 0.5f);
    wheel[0] = 0.5f; // scale that the wheel rows replace
    Matrix4 body = translation(0, 0.25f, 0);
    body[1] = 0.5f; // kept as it is at low detail
    // Ids 1 and 2 are the front wheels and 3 is a rear one. 0x05000002 still acts as wheel 2, so
    // the high bits do not take part in the match.
    std::vector<Node> const nodes{node(-1, body, 300), node(-1, wheel, 1), node(-1, wheel, 0x05000002),
                                  node(-1, wheel, 3)};
    CarPresentation car = car_at(10, 0, 0);
    car.steering_angle = 200;
    // These spin and lean angles are nonzero although low detail uses none of them; any trace in
    // the results would fail the exact comparisons.
    car.wheel_angles = {111, 222, 333, 444};
    car.lean_angles = {50, 60};
    std::vector<Matrix4> const out = car_model_transforms(nodes, car, 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0][1], 0.5f);
    EXPECT_EQ(out[0][12], 10.0f);
    EXPECT_EQ(out[0][13], 0.25f);
    double const c = q_cos(200), s = q_sin(200);
    // The steering rows replace the wheel's own, so its 0.5 scale is gone, while its translation
    // is kept and carried through the car's pose.
    expect_rows(out[1], {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}});
    EXPECT_EQ(out[1][12], 11.0f);
    EXPECT_EQ(out[1][13], 0.0f);
    EXPECT_EQ(out[1][14], 0.5f);
    // Wheel 2 gets the same steering with its x and z axes negated, a further half turn about y.
    expect_rows(out[2], {{{-c, 0, s}, {0, 1, 0}, {-s, 0, -c}}});
    EXPECT_EQ(out[3][0], 0.5f); // rear wheel keeps its matrix
    EXPECT_EQ(out[3][5], 1.0f);
}

TEST(CarModelTransforms, FullDetailSpinsWheelsAndTurnsTheBody)
{
    std::vector<Node> const nodes{node(-1, translation(0, 0.25f, 0), 300), node(-1, translation(1, 0, 0), 4),
                                  node(-1, translation(1, 0, 0), 1), node(-1, translation(1, 0, 0), 2)};
    CarPresentation car = car_at(0, 0, 0);
    // The angle of wheel id n is at index n - 1, so only the node with id 4 spins.
    car.wheel_angles = {0, 0, 0, 1024};
    car.lean_angles = {0, 1024};
    std::vector<Matrix4> const out = car_model_transforms(nodes, car, 2);
    // At 1024 the cosine is 0 and the sine 1, so the second lean angle turns the body's x axis
    // exactly onto y.
    expect_rows(out[0], {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});
    EXPECT_EQ(out[0][13], 0.25f);
    expect_rows(out[1], {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}); // a quarter turn of spin
    EXPECT_EQ(out[1][12], 1.0f);
    expect_rows(out[2], {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}); // no steering, no spin
    // Wheel 2 comes out unrotated here: the half turn it gets at low detail is not applied at full
    // detail.
    expect_rows(car_model_transforms(nodes, car, 4)[3], {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

TEST(CarModelTransforms, SteeredFrontWheelSpinsAboutItsAxle)
{
    std::vector<Node> const nodes{node(-1, translation(1, 0, 0), 1), node(-1, translation(1, 0, 0), 3)};
    for (int steering : {0, 150, -300}) {
        CarPresentation car = car_at(0, 0, 0);
        car.steering_angle = static_cast<std::int16_t>(steering);
        // Entries 0 and 2 belong to wheels 1 and 3. With equal spin, the front and rear wheels
        // must agree once steering is 0.
        car.wheel_angles = {700, 0, 700, 0};
        std::vector<Matrix4> const out = car_model_transforms(nodes, car, 3);
        double const cd = q_cos(steering), sd = q_sin(steering), cs = q_cos(700), ss = q_sin(700);
        // Spin in the wheel's own frame, then steering: spin rows × steering rows.
        std::array<std::array<double, 3>, 3> const expected{
            {{cs * cd, ss, -cs * sd}, {-ss * cd, cs, ss * sd}, {sd, 0, cd}}};
        expect_rows(out[0], expected, 1e-4);          // the quantised axle is not quite unit length
        EXPECT_EQ(out[0][8], static_cast<float>(sd)); // the axle itself is not turned
        EXPECT_EQ(out[0][10], static_cast<float>(cd));
        if (steering == 0) {
            // Elements of the first two rows, the ones that spin changes. They must match bit for
            // bit, not just within the tolerance above.
            for (int e : {0, 1, 2, 4, 5, 6}) {
                EXPECT_EQ(out[0][e], out[1][e]) << e; // exactly the rear wheel's rows
            }
        }
    }
}

TEST(CarModelTransforms, BadDetailThrowsAndOutputIsReused)
{
    std::vector<Node> const nodes{node(-1, identity, 3)};
    std::vector<Matrix4> out;
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { compute_car_model_transforms(out, nodes, car_at(0, 0, 0), 5); }),
              "Invalid local car detail");
    // With room reserved, an unchanged data pointer shows that repeated calls do not reallocate,
    // and a size of 1 shows that they overwrite instead of appending.
    out.reserve(8);
    Matrix4 const* storage = out.data();
    compute_car_model_transforms(out, nodes, car_at(0, 0, 0), 2);
    compute_car_model_transforms(out, nodes, car_at(0, 0, 0), 2);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out.data(), storage);
}

} // namespace
} // namespace varn::scene
