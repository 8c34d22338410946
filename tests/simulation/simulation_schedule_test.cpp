/*
 * Checks the clock side of the simulation: when steps fall due and how a step is scaled for double
 * speed. SimulationSchedule must be started at a clock time in nanoseconds; each call of due then
 * returns the deadlines reached by now, at most eight, and moves next_deadline past them. Work
 * left over stays pending for the next call. The scaling of a SourceStep is separate and keeps no
 * state.
 */
#include "simulation/simulation_schedule.hpp"
#include "simulation/source_step.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"

#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::simulation {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::ms;

// Builds the expected list of count deadlines, 40 ms apart, with first included.
std::vector<std::uint64_t> steps_from(std::uint64_t first, int count)
{
    std::vector<std::uint64_t> deadlines;
    for (int i = 0; i < count; ++i) {
        deadlines.push_back(first + 40 * ms * static_cast<std::uint64_t>(i));
    }
    return deadlines;
}

TEST(SimulationSchedule, FirstStepIsDueFortyMillisecondsAfterStart)
{
    std::uint64_t const t = 123'456'789;
    SimulationSchedule schedule;
    schedule.start(t);
    EXPECT_EQ(schedule.next_deadline(), t + 40 * ms);
    EXPECT_THAT(schedule.due(t), IsEmpty());
    // The limit is exact to the nanosecond: one before the deadline gives nothing, the deadline
    // itself gives the step.
    EXPECT_THAT(schedule.due(t + 40 * ms - 1), IsEmpty());
    EXPECT_THAT(schedule.due(t + 40 * ms), ElementsAre(t + 40 * ms));
    EXPECT_EQ(schedule.next_deadline(), t + 80 * ms);
}

TEST(SimulationSchedule, ClockJumpsAreWorkedOffEightAtATime)
{
    std::uint64_t const t = 5 * ms;
    SimulationSchedule schedule;
    schedule.start(t);
    std::uint64_t const now = t + 1000 * ms;
    // 1000 ms hold 25 steps, so the calls return 8, 8, 8 and 1, starting at 40, 360, 680 and 1000
    // ms. The clock stands still meanwhile, so a caller must call again to catch up.
    EXPECT_EQ(schedule.due(now), steps_from(t + 40 * ms, 8));
    EXPECT_EQ(schedule.due(now), steps_from(t + 360 * ms, 8));
    EXPECT_EQ(schedule.due(now), steps_from(t + 680 * ms, 8));
    EXPECT_THAT(schedule.due(now), ElementsAre(t + 1000 * ms));
    EXPECT_THAT(schedule.due(now), IsEmpty());

    // A clock that goes back makes nothing due and loses nothing.
    EXPECT_THAT(schedule.due(t), IsEmpty());
    EXPECT_EQ(schedule.next_deadline(), t + 1040 * ms);
    EXPECT_EQ(schedule.due(t + 1120 * ms), steps_from(t + 1040 * ms, 3));
}

TEST(SimulationSchedule, RestartForgetsPendingDeadlines)
{
    SimulationSchedule schedule;
    schedule.start(0);
    // Twelve deadlines have passed by 500 ms and eight are returned, which leaves four pending for
    // the restart to drop.
    EXPECT_EQ(schedule.due(500 * ms).size(), 8u);
    schedule.start(10'000 * ms);
    EXPECT_THAT(schedule.due(500 * ms), IsEmpty());
    EXPECT_EQ(schedule.next_deadline(), 10'040 * ms);
}

TEST(SimulationSchedule, RefusesUseBeforeStart)
{
    SimulationSchedule schedule;
    EXPECT_FALSE(schedule.armed());
    // The largest clock value is tried too, since an unstarted schedule must refuse even when any
    // deadline would have been reached.
    for (auto const& call : std::vector<void (*)(SimulationSchedule&)>{
             [](SimulationSchedule& s) { s.due(0); },
             [](SimulationSchedule& s) { s.due(UINT64_MAX); },
             [](SimulationSchedule& s) { (void)s.next_deadline(); },
         }) {
        EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { call(schedule); }),
                  "Simulation schedule must start at an explicit clock boundary");
    }
}

TEST(SimulationSchedule, DeadlinesNeverOverflowTheClock)
{
    SimulationSchedule schedule;
    // This is UINT64_MAX - 40,000,000, the last start whose first deadline still fits. Taking that
    // deadline fails, because the one after it cannot be stored.
    schedule.start(0xFFFFFFFFFD9DA5FFull);
    EXPECT_EQ(schedule.next_deadline(), UINT64_MAX);
    EXPECT_THROW(schedule.due(UINT64_MAX), std::runtime_error);

    SimulationSchedule fresh;
    EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { fresh.start(0xFFFFFFFFFD9DA600ull); }),
              "Simulation deadline overflows the monotonic clock");
    EXPECT_FALSE(fresh.armed());

    // A failing restart keeps the previous deadline.
    SimulationSchedule armed;
    armed.start(7);
    EXPECT_THROW(armed.start(UINT64_MAX), std::runtime_error);
    EXPECT_EQ(armed.next_deadline(), 7 + 40 * ms);

    // Deadlines returned before the overflowing one stay advanced.
    SimulationSchedule late;
    // The deadlines at 40 and 80 ms can be passed, but the one at 120 ms is UINT64_MAX itself and
    // has no successor, so the schedule stops there.
    std::uint64_t const start = SimulationSchedule::last_start_ns - 80 * ms;
    late.start(start);
    EXPECT_THROW(late.due(UINT64_MAX), std::runtime_error);
    EXPECT_EQ(late.next_deadline(), start + 120 * ms);
}

TEST(SourceStep, DoubleSpeedDoublesWithinBounds)
{
    struct Case {
        SourceStep step;
        bool double_speed;
        SourceStep scaled;
    };
    // Double speed doubles the fraction up to a cap of 0x30000 and halves the reciprocal on its
    // own, even where the cap holds: 0x20000 and 0x8000 become 0x30000 and 0x4000. Halving rounds
    // towards zero, so -3 gives -1 and 1 gives 0. Doubling 0x7fffffff would not fit in 32 bits and
    // must still end at the cap.
    for (auto const& [step, double_speed, scaled] : std::vector<Case>{
             {normal_source_step, false, {0x10000, 0x10000, false}},
             {normal_source_step, true, {0x20000, 0x8000, false}},
             {{0x20000, 0x8000, true}, true, {0x30000, 0x4000, true}},
             {{0x18000, -3, false}, true, {0x30000, -1, false}},
             {{0x7fffffff, 1, false}, true, {0x30000, 0, false}},
         }) {
        SourceStep const result = scale_source_step(step, double_speed);
        EXPECT_EQ(result.fraction, scaled.fraction);
        EXPECT_EQ(result.reciprocal, scaled.reciprocal);
        EXPECT_EQ(result.catch_up, scaled.catch_up);
    }
}

} // namespace
} // namespace varn::simulation
