/*
 * Checks how a time trial ghost records the player's run, promotes a completed lap to best run and
 * plays that run back. Poses go in through advance() with an absolute time, the step's session
 * events and a lap time, or straight through record_sample() where spacing and limits are at
 * issue. Advance times must not decrease. Completing a lap closes one recording and opens the next
 * within the same call, so playback and the new recording share one run clock, counted from that
 * moment.
 */
#include "race/time_trial_ghost.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::race {
namespace {

using test::error_text;

using test::one;

// The argument lands in x and, negated, in z as raw Q16 units, so poses taken at different times
// differ. The orientation is the identity.
GhostPose ghost_pose_at(std::int32_t x)
{
    GhostPose pose;
    pose.position = {x, 2 * one, -x};
    pose.orientation = {Q16Vector{one, 0, 0}, Q16Vector{0, one, 0}, Q16Vector{0, 0, one}};
    return pose;
}

// Drives the ghost one 40 ms step at a time, with the events of the player's session.
struct GhostDriver {
    TimeTrialGhost ghost{3, 4, 2, "Driver"};
    std::uint64_t now = 0;

    // Time moves before the call, so the first step reaches the ghost at 40 ms, not 0.
    void step(std::vector<SessionEvent> const& events = {}, std::uint32_t last_lap_ms = 0)
    {
        now += 40;
        ghost.advance(now, ghost_pose_at(static_cast<std::int32_t>(now)), events.data(), events.size(),
                      last_lap_ms);
    }
    // Steps until `ms` of lap have passed since now, then completes the lap in the next step.
    void lap(std::uint32_t lap_ms)
    {
        // For 4000 ms this makes 99 plain steps, t = 40 to 3960, and the completing step below is
        // the 100th. Lap times should be multiples of 40: a lap of 50 would really last 80 ms.
        for (std::uint32_t t = 40; t < lap_ms; t += 40) {
            step();
        }
        step({SessionEvent::lap_completed}, lap_ms);
    }
};

TEST(TimeTrialGhost, RejectsOutOfRangeConstructorArguments)
{
    struct Case {
        std::uint32_t track, car, weather;
        std::string name;
    };
    // One argument is bad in each case, just past its largest legal value, or a name with a null
    // inside. The explicit length 3 keeps that null; built from the bare literal, the string would
    // end at "a".
    for (Case const& c : std::vector<Case>{{10, 0, 0, "a"},
                                           {0, 10, 0, "a"},
                                           {0, 0, 6, "a"},
                                           {0, 0, 0, std::string(256, 'n')},
                                           {0, 0, 0, std::string("a\0b", 3)}}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { TimeTrialGhost(c.track, c.car, c.weather, c.name); }),
                  "Time Trial: invalid track/car/weather/name");
    }
    // The largest values that are accepted.
    TimeTrialGhost const ghost(9, 9, 5, std::string(255, 'n'));
    EXPECT_EQ(ghost.best_ms(), 0u) << "no best run yet, though the best time field holds 999999";
    EXPECT_FALSE(ghost.ghost_pose());
    EXPECT_FALSE(ghost.dirty());
}

TEST(TimeTrialGhost, RecordSampleSpacingReplacementAndLimits)
{
    TimeTrialGhost ghost(0, 0, 0, "");
    ghost.record_sample(ghost_pose_at(0), 0, false);
    ghost.record_sample(ghost_pose_at(1), 39, false); // too close
    EXPECT_EQ(ghost.recording_sample_count(), 1u);
    // Forcing lifts the 40 ms spacing rule but not the time order or the upper time limit, as the
    // dropped samples at 78 and 999999 show. What remains is 0, 39 and 79.
    ghost.record_sample(ghost_pose_at(2), 39, true);  // forced
    ghost.record_sample(ghost_pose_at(3), 39, false); // same time replaces
    ghost.record_sample(ghost_pose_at(4), 79, false);
    ghost.record_sample(ghost_pose_at(5), 78, true); // earlier than the last: dropped
    ghost.record_sample(ghost_pose_at(6), 999999, true);
    EXPECT_EQ(ghost.recording_sample_count(), 3u);

    TimeTrialGhost full(0, 0, 0, "");
    // Steps of 39 ms end at 25099 * 39 = 978861, below the refused time 999999, so the sample
    // count alone stops the recording.
    for (std::uint32_t k = 0; k < 25100; ++k) {
        full.record_sample(ghost_pose_at(0), k * 39, true);
    }
    EXPECT_EQ(full.recording_sample_count(), 25001u);
    full.record_sample(ghost_pose_at(0), 999998, true);
    EXPECT_EQ(full.recording_sample_count(), 25001u);
}

TEST(TimeTrialGhost, RecordsFromClockStartAndKeepsTheFastestLap)
{
    GhostDriver d;
    d.step({SessionEvent::lap_completed}, 500); // not recording before the clock runs
    EXPECT_EQ(d.ghost.recording_sample_count(), 0u);
    d.step({SessionEvent::start_go, SessionEvent::clock_started});
    EXPECT_EQ(d.ghost.recording_sample_count(), 1u);

    // The start sample plus 100 steps gives 101 samples, so the completing step's pose is recorded
    // before the lap is judged.
    d.lap(4000);
    EXPECT_EQ(d.ghost.best_ms(), 4000u);
    EXPECT_EQ(d.ghost.ghost_sample_count(), 101u) << "0, 40, ... 4000 ms";
    EXPECT_EQ(d.ghost.recording_sample_count(), 1u) << "the next lap starts at once";
    EXPECT_EQ(d.ghost.ghost_car(), 4u);
    EXPECT_EQ(d.ghost.ghost_weather(), 2u);
    EXPECT_EQ(d.ghost.ghost_driver_name(), "Driver");
    EXPECT_TRUE(d.ghost.dirty());

    d.lap(4400); // slower
    EXPECT_EQ(d.ghost.best_ms(), 4000u);
    EXPECT_EQ(d.ghost.ghost_sample_count(), 101u);
    EXPECT_EQ(d.ghost.recording_sample_count(), 1u);

    // Without the restart these steps would add to the start sample. The restart leaves one fresh
    // sample, so the 2000 ms lap below ends with 1 + 50 = 51.
    d.step();
    d.step();
    d.step({SessionEvent::lap_restarted});
    EXPECT_EQ(d.ghost.recording_sample_count(), 1u) << "a lap restart throws the recording away";

    d.lap(2000);
    EXPECT_EQ(d.ghost.best_ms(), 2000u);
    EXPECT_EQ(d.ghost.ghost_sample_count(), 51u);
}

TEST(TimeTrialGhost, LapWithOnlyTheStartSampleNeverBecomesTheBestRun)
{
    TimeTrialGhost ghost(0, 0, 0, "");
    SessionEvent const start = SessionEvent::clock_started;
    SessionEvent const lap = SessionEvent::lap_completed;
    ghost.advance(40, ghost_pose_at(0), &start, 1, 0);
    // The lap time of 40 is valid and would beat an empty record, but a recording of one sample
    // gives playback nothing to interpolate.
    ghost.advance(40, ghost_pose_at(1), &lap, 1, 40); // same run time: replaces the start sample
    EXPECT_EQ(ghost.best_ms(), 0u);
    EXPECT_EQ(ghost.ghost_sample_count(), 0u);
    ghost.advance(80, ghost_pose_at(1), &lap, 1, 0); // a zero lap time is no lap
    EXPECT_EQ(ghost.ghost_sample_count(), 0u);
}

TEST(TimeTrialGhost, AdvanceTimeMustBeMonotonicWithin32Bits)
{
    TimeTrialGhost ghost(0, 0, 0, "");
    char const* message =
        "Time Trial time must be monotonic active milliseconds within the source32-bit range";
    // Equal times are allowed, as the test above advances to 40 twice. Going back from 80 to 40
    // throws, and so does 0x100000000, one past the largest accepted value.
    ghost.advance(80, ghost_pose_at(0), nullptr, 0, 0);
    EXPECT_EQ(error_text<std::runtime_error>([&] { ghost.advance(40, ghost_pose_at(0), nullptr, 0, 0); }),
              message);
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { ghost.advance(0x100000000, ghost_pose_at(0), nullptr, 0, 0); }),
        message);
    EXPECT_NO_THROW(ghost.advance(0xFFFFFFFF, ghost_pose_at(0), nullptr, 0, 0));
}

TEST(TimeTrialGhost, PlaybackInterpolatesTheBestRunAndEndsAfterIt)
{
    TimeTrialGhost ghost(0, 0, 0, "");
    SessionEvent const start = SessionEvent::clock_started;
    SessionEvent const lap = SessionEvent::lap_completed;
    GhostPose first = ghost_pose_at(0);
    GhostPose second;
    second.position = {-3, 400 * one, 7};
    // The third row is left zero because playback does not return it: it rebuilds that row as the
    // cross product of the first two.
    second.orientation = {Q16Vector{0, one, 0}, Q16Vector{-1, 0, one}, Q16Vector{}};
    ghost.advance(0, first, &start, 1, 0);
    ghost.advance(40, second, &lap, 1, 40);
    ASSERT_EQ(ghost.best_ms(), 40u);

    // The lap ended at 40, so the run time is now - 40: 60 is halfway through the best run, 80 its
    // last sample.
    auto at = [&](std::uint64_t now) {
        ghost.advance(now, ghost_pose_at(0), nullptr, 0, 0);
        return ghost.ghost_pose();
    };
    EXPECT_EQ(ghost.ghost_pose(), first) << "run time 0 of the next run";

    GhostPose half;
    half.position = {-2, 201 * one, 3}; // the products shift toward minus infinity
    // Rows 0 and 1 are averaged first, then crossed: 32768 * 32768 / 65536 = 16384, and the -2
    // adds 1 to the last component, giving 16385.
    half.orientation = {Q16Vector{32768, 32768, 0}, Q16Vector{-2, 32768, 32768},
                        Q16Vector{16384, -16384, 16385}};
    EXPECT_EQ(at(60), half);

    GhostPose end = second;
    end.orientation[1] = {-4, 0, one}; // stored shifted right by 2, so -1 comes back as -4
    // Cross product of {0, one, 0} and {-4, 0, one}.
    end.orientation[2] = {one, 0, 4};
    EXPECT_EQ(at(80), end);
    EXPECT_FALSE(at(81)) << "past the best run's last sample";
}

} // namespace
} // namespace varn::race
