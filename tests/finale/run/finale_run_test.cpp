/*
 * Drives the whole finale on the test oval and checks the convoy, the snapshots and the clock.
 * RunFixture holds the inputs and make() builds a run from them; the tests then advance it in
 * nanoseconds, where one simulation step is 40 ms. Actor 0 is the transporter and actor 1 the pace
 * car. The credits decide the phase, and with it the camera and the lines that a snapshot reports,
 * so expected values follow from the elapsed time.
 */
#include "finale/run/finale_run.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/finale/run/finale_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/track_writers.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn::race {
namespace {

using test::error_text;

struct RunFixture {
    scene::TrackSceneContent content = test::finale_oval_content();
    simulation::QualifyingSetup drivers = test::finale_drivers();
    SourceRandom random{11};
    simulation::SurfaceRoughness roughness;

    std::unique_ptr<FinaleRun> make(std::array<std::uint32_t, 3> teams = {3, 0, 7})
    {
        // The run is given the address of the roughness member. Tests that keep a run declare the
        // fixture first, so the fixture is destroyed after the run.
        return FinaleRun::create(content, drivers, test::finale_credit_text(), random, teams, &roughness, 0);
    }
};

TEST(FinaleRun, ConvoyDrivesTheRouteTogetherForTheWholeRun)
{
    RunFixture f;
    std::unique_ptr<FinaleRun> run = f.make();
    double const lap = test::oval_lap_length();
    double travelled = 0.0;
    double last =
        test::oval_position(run->body(0).pose.position[0] / 65536.0, run->body(0).pose.position[2] / 65536.0)
            .distance;
    std::int32_t smallest_gap = INT32_MAX;
    std::int32_t largest_gap = 0;
    // Three credit cycles: every phase and camera of the run, about 36 seconds.
    for (int step = 0; step < 906; ++step) {
        run->advance(simulation::step_ns);
        for (std::uint32_t actor = 0; actor < 2; ++actor) {
            Q16Vector const& p = run->body(actor).pose.position;
            test::OvalPosition const at = test::oval_position(p[0] / 65536.0, p[2] / 65536.0);
            ASSERT_LT(std::abs(at.offset), test::oval_barrier_offset)
                << "actor " << actor << " step " << step;
            if (actor == 0) {
                double delta = at.distance - last;
                // Distance starts again at zero on the start line. With a lap of length L, going
                // from L - 0.2 to 0.3 gives 0.5 - L, which is below -L/2, and adding L restores
                // the true 0.5. A small real step backwards stays negative and is caught by the
                // next check.
                if (delta < -lap / 2) {
                    delta += lap;
                }
                EXPECT_GE(delta, -0.5) << "the transporter went backwards at step " << step;
                travelled += delta;
                last = at.distance;
            }
        }
        // The first 101 steps, about four seconds, are left out so that the start from the grid
        // does not count towards the gap limits. The gap is in 16.16 fixed point, so the limits
        // below are 5 and 60 units.
        if (step > 100) {
            smallest_gap = std::min(smallest_gap, run->gap().first);
            largest_gap = std::max(largest_gap, run->gap().first);
        }
    }
    EXPECT_GT(travelled, 300.0);
    EXPECT_GT(smallest_gap, 5 * 65536) << "the pace car stays ahead";
    EXPECT_LT(largest_gap, 60 * 65536) << "the transporter keeps up";
    EXPECT_EQ(run->active_ms(), 906u * 40u);
    // 906 steps are 36,240 ms, exactly three cycles of 12,080 ms. Each cycle turns three pages, so
    // the ninth has just begun; one step fewer would still give eight.
    EXPECT_EQ(run->credits().page_number(), 9u);
}

TEST(FinaleRun, SnapshotsFollowTheCreditPhases)
{
    RunFixture f;
    std::unique_ptr<FinaleRun> run = f.make();
    FinaleRunSnapshot s = run->snapshot();
    EXPECT_EQ(s.phase, FinaleCreditsPhase::orbit);
    EXPECT_EQ(s.camera_key, 0u);
    EXPECT_EQ(s.teams, (std::array<std::uint32_t, 3>{3, 0, 7}));
    EXPECT_TRUE(s.lines.empty());
    // The orbit camera looks at the transporter from its chase distance.
    Q16Vector const& truck = run->body(0).pose.position;
    double const dx = (s.camera_position[0] - truck[0]) / 65536.0;
    double const dz = (s.camera_position[2] - truck[2]) / 65536.0;
    EXPECT_GT(std::hypot(dx, dz), 2.0);
    EXPECT_LT(std::hypot(dx, dz), 40.0);
    // The pace car is drawn 0.1 above its body, the transporter 0.7.
    EXPECT_NEAR(s.transporter.pose[13] - run->body(0).pose.presentation[13],
                45875.0 / 65536.0 * run->body(0).pose.presentation[5], 1e-4);

    run->advance(102 * simulation::step_ns); // 4,080 ms
    s = run->snapshot();
    EXPECT_EQ(s.phase, FinaleCreditsPhase::transporter);
    // The upper 32 bits of the key hold the phase and the lower 32 bits tell the cameras within it
    // apart. In the pace car phase the lower part must stay below 8, the number of trackside
    // cameras in the fixture.
    EXPECT_EQ(s.camera_key >> 32, 1u);
    EXPECT_EQ(s.page_number, 1u);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0].text, "THE CREW");
    run->advance(100 * simulation::step_ns); // 8,080 ms
    s = run->snapshot();
    EXPECT_EQ(s.phase, FinaleCreditsPhase::pace_car);
    EXPECT_EQ(s.camera_key >> 32, 2u);
    EXPECT_LT(s.camera_key & 0xffffffffu, 8u);
}

TEST(FinaleRun, StepsOnlyWhenFortyMillisecondsAreDue)
{
    RunFixture f;
    std::unique_ptr<FinaleRun> run = f.make();
    run->advance(simulation::step_ns - 1);
    EXPECT_EQ(run->active_ms(), 0u);
    run->advance(1);
    EXPECT_EQ(run->active_ms(), 40u);
    run->advance(5);
    // Five nanoseconds are pending, so the largest 64-bit value on top of them overflows and is
    // refused instead of wrapping to a small time.
    EXPECT_EQ(error_text<std::runtime_error>([&] { run->advance(~std::uint64_t{0}); }),
              "Finale active clock overflow");
    EXPECT_EQ(error_text<std::runtime_error>([&] { (void)run->body(2); }),
              "Finale source actor must be0 or1");
    EXPECT_EQ(error_text<std::runtime_error>([&] { (void)run->controls(2); }),
              "Finale source actor must be0 or1");
}

TEST(FinaleRun, RefusesAnotherTrackOrTeam)
{
    std::string const message =
        "Championship finale requires the finale circuit and original team indices0..7";
    RunFixture f;
    EXPECT_EQ(error_text<std::runtime_error>([&] { f.make({0, 8, 1}); }), message);
    f.content.selection.track = 2;
    EXPECT_EQ(error_text<std::runtime_error>([&] { f.make(); }), message);
}

TEST(FinaleRun, PreparesItsPoints)
{
    test::PointsSpec spec;
    for (int i = 0; i < 18; ++i) {
        spec.route.push_back({});
    }
    spec.route[0].a = {0, 0, 0};
    spec.route[0].d = {-3, 5, 7};
    test::Bytes const points = test::write_points(spec);
    std::vector<std::uint8_t> const prepared = prepare_finale_points(points);
    for (std::size_t point : {1u, 2u}) {
        // Halfway between a and d lies (-1.5, 2.5, 3.5), and both inner points of the first record
        // are expected at (-2, 3, 4): halves round away from zero, on the negative side too.
        EXPECT_EQ(static_cast<std::int32_t>(read_finale_u32(prepared, 4 + 12 * point)), -2);
        EXPECT_EQ(static_cast<std::int32_t>(read_finale_u32(prepared, 8 + 12 * point)), 3);
        EXPECT_EQ(static_cast<std::int32_t>(read_finale_u32(prepared, 12 + 12 * point)), 4);
    }
    EXPECT_EQ(prepared.size(), points.size());

    std::string const count = "Finale requires18..256 original POINTS records";
    auto with_records = [](std::uint32_t n, std::size_t bytes) {
        test::Bytes out(bytes, 0);
        std::memcpy(out.data(), &n, 4);
        return out;
    };
    // The byte sizes here match the counts 17 and 257, so only the count itself can be the reason
    // for the refusal.
    EXPECT_EQ(error_text<std::runtime_error>([&] { prepare_finale_points(with_records(17, 4 + 17 * 64)); }),
              count);
    EXPECT_EQ(error_text<std::runtime_error>([&] { prepare_finale_points(with_records(257, 4 + 257 * 64)); }),
              count);
    // Eighteen records need 4 + 18 * 64 = 1,156 bytes, so this buffer is one byte short although
    // its count is valid. The three-byte buffer below cannot even hold the count and gets a
    // different message.
    EXPECT_EQ(error_text<std::runtime_error>([&] { prepare_finale_points(with_records(18, 1155)); }), count);
    EXPECT_EQ(error_text<std::runtime_error>([&] { prepare_finale_points(test::Bytes(3, 0)); }),
              "Finale requires complete POINTS records");
}

} // namespace
} // namespace varn::race
