/*
 * Checks how run_due_steps catches up with a schedule: which steps run, in what order their stages
 * are called, and what stops them. ScriptedWork stands in for the session, logs each call and can
 * return a chosen result or throw at a chosen step. Recorded collects the deadline and input of
 * each completed step. A test starts the schedule at 0, sets the script, runs the loop up to a
 * given time and compares the logs with the schedule's next deadline. The work object reads that
 * same schedule during a step, which makes the batching visible.
 */
#include "session/step_loop.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn {
namespace {

using test::error_text;
constexpr std::uint64_t step = simulation::step_ns;

// Records what the loop asks of the session; scripted results per (step, stage).
struct ScriptedWork final : StepWork {
    explicit ScriptedWork(simulation::SimulationSchedule& s) : schedule{s} {}

    bool stepping() const override { return active; }
    bool has_snapshots() const override { return snapshots; }
    void advance_snapshots(std::uint64_t time_ns) override
    {
        snapshot_times.push_back(time_ns);
        // Having snapshots from now on keeps the loop from asking for them again, until
        // clear_snapshots() takes them away.
        snapshots = true;
    }
    void clear_snapshots() override
    {
        snapshots = false;
        ++clears;
    }
    StageResult run_stage(StepStage stage, StepFrame& frame) override
    {
        // The pose hand-off is the first stage of a step, so it serves as the mark of a new one:
        // the step count goes up, starting at 1, and the stage list begins afresh.
        if (stage == StepStage::pose_handoff) {
            ++steps;
            stages.clear();
            // Read while the step is running, to show how far the schedule has already moved on at
            // that moment.
            next_deadline_at_step.push_back(schedule.next_deadline());
            EXPECT_FALSE(frame.race_finished); // every step gets fresh working data
            EXPECT_TRUE(frame.events.empty());
        }
        stages.push_back(stage);
        // Puts the step number into the input, so the recorder's third call must receive held ==
        // 3. Input left over from another step would show up as a wrong number.
        if (stage == StepStage::input) {
            frame.player_one.timestamp_ns = frame.deadline_ns;
            frame.player_one.held = static_cast<std::uint32_t>(steps);
        }
        // Dirties the frame on purpose. If the loop reused it, the checks made at the start of the
        // next step would fail.
        if (stage == StepStage::race_finish) {
            frame.race_finished = true;
            frame.events.push_back(race::SessionEvent{});
        }
        if (stage == StepStage::observe_scene && steps == throw_at_step) {
            throw std::runtime_error("stage failed");
        }
        // The stage was logged above before its result is chosen, so a stage that stops or skips
        // still appears as the last entry of its step's list.
        if (steps == script_step && stage == script_stage) {
            return script_result;
        }
        return StageResult::next;
    }

    simulation::SimulationSchedule& schedule;
    bool active = true;
    bool snapshots = false;
    int clears = 0;
    int steps = 0;
    // The value -1 switches the script off, since steps is at least 1 by the time it is compared.
    int throw_at_step = -1;
    int script_step = -1;
    StepStage script_stage = StepStage::pose_handoff;
    StageResult script_result = StageResult::next;
    std::vector<std::uint64_t> snapshot_times;
    std::vector<std::uint64_t> next_deadline_at_step;
    std::vector<StepStage> stages; // of the last step
};

struct Recorded {
    std::vector<std::uint64_t> deadlines;
    std::vector<std::uint32_t> held;
    StepRecorder recorder()
    {
        // The lambda keeps a pointer to this object, so the Recorded must outlive the recorder and
        // stay in place while it is used.
        return [this](std::uint64_t deadline, InputSnapshot const& input) {
            deadlines.push_back(deadline);
            held.push_back(input.held);
        };
    }
};

std::vector<StepStage> stage_range(StepStage first, StepStage last)
{
    std::vector<StepStage> out;
    // Both ends are included. The cast to int relies on the stages having consecutive values in
    // the order in which they run.
    for (auto s = static_cast<int>(first); s <= static_cast<int>(last); ++s) {
        out.push_back(static_cast<StepStage>(s));
    }
    return out;
}

TEST(SessionStepLoop, StallRunsEveryMissedStepInBatchesOfEight)
{
    simulation::SimulationSchedule schedule;
    schedule.start(0);
    ScriptedWork work{schedule};
    Recorded recorded;
    // Seven nanoseconds past deadline 25, so 25 steps are due and the remainder must not bring
    // about a 26th.
    std::uint64_t const now = 25 * step + 7;
    run_due_steps(schedule, work, now, recorded.recorder());

    ASSERT_EQ(recorded.deadlines.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(recorded.deadlines[i], (i + 1) * step);
        // Gives the number of the first deadline after the batch. Steps 1 to 8 (i = 0 to 7) see 8
        // + 1 = 9, i = 8 sees 17, i = 23 sees 25, and the last batch holds a single step, so i =
        // 24 sees 26.
        EXPECT_EQ(recorded.held[i], i + 1); // the recorder gets that step's own input
        // The schedule has advanced past the whole batch while its steps run: 8, 8, 8, 1.
        std::uint64_t const batch_end = (i < 24 ? (i / 8 + 1) * 8 : 25) + 1;
        EXPECT_EQ(work.next_deadline_at_step[i], batch_end * step) << i;
    }
    // The snapshots are advanced to the current time, not to the deadline of the first missed
    // step.
    EXPECT_EQ(work.snapshot_times, (std::vector<std::uint64_t>{now})); // once, before the first step
    EXPECT_EQ(work.stages, stage_range(StepStage::pose_handoff, StepStage::snapshots));
    EXPECT_EQ(schedule.next_deadline(), 26 * step);

    run_due_steps(schedule, work, now, recorded.recorder()); // nothing due any more
    EXPECT_EQ(recorded.deadlines.size(), 25u);
}

TEST(SessionStepLoop, InactiveSessionDoesNothing)
{
    simulation::SimulationSchedule schedule;
    schedule.start(0);
    ScriptedWork work{schedule};
    work.active = false;
    Recorded recorded;
    run_due_steps(schedule, work, 10 * step, recorded.recorder());
    EXPECT_TRUE(recorded.deadlines.empty());
    EXPECT_TRUE(work.snapshot_times.empty());
    // The schedule is left alone as well: the first deadline is still waiting although ten steps'
    // worth of time has gone by.
    EXPECT_EQ(schedule.next_deadline(), step);
}

TEST(SessionStepLoop, LinkupStopRestartsTheScheduleAndDropsTheBacklog)
{
    simulation::SimulationSchedule schedule;
    schedule.start(0);
    ScriptedWork work{schedule};
    // Step 3 lies inside the first batch of eight, so the stop has to abandon steps already taken
    // from the schedule as well as those not yet fetched.
    work.script_step = 3;
    work.script_stage = StepStage::linkup_gate;
    work.script_result = StageResult::stop;
    Recorded recorded;
    std::uint64_t const now = 12 * step;
    run_due_steps(schedule, work, now, recorded.recorder());
    // The stopped step itself is not recorded, and steps 4 to 12 do not run.
    EXPECT_EQ(recorded.deadlines, (std::vector<std::uint64_t>{step, 2 * step}));
    EXPECT_EQ(work.stages, stage_range(StepStage::pose_handoff, StepStage::linkup_gate));
    EXPECT_EQ(work.clears, 1);
    // Restarted at the current time, so the next deadline is 13 * step. Carrying on from the batch
    // would have given 9 * step.
    EXPECT_EQ(schedule.next_deadline(), now + step);
}

TEST(SessionStepLoop, MotionBoundarySkipsTheRacePart)
{
    simulation::SimulationSchedule schedule;
    schedule.start(0);
    ScriptedWork work{schedule};
    work.snapshots = true;
    work.script_step = 1;
    work.script_stage = StepStage::motion_boundary;
    work.script_result = StageResult::skip_race_part;
    Recorded recorded;
    run_due_steps(schedule, work, step, recorded.recorder());
    // The expected order is every stage up to and including the motion boundary, then from
    // driver_input to the end; what lies between the two is left out.
    std::vector<StepStage> expected = stage_range(StepStage::pose_handoff, StepStage::motion_boundary);
    std::vector<StepStage> const rest = stage_range(StepStage::driver_input, StepStage::snapshots);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(work.stages, expected);
    // Unlike a stop, a skip still finishes the step, so it is recorded.
    EXPECT_EQ(recorded.deadlines.size(), 1u);
    EXPECT_TRUE(work.snapshot_times.empty()); // it had snapshots already
}

TEST(SessionStepLoop, FailuresLeaveAtOnce)
{
    struct Case {
        StepStage stage;
        StageResult result;
    };
    // Each result is legal at one stage only: stop at the Linkup gate and skip_race_part at the
    // motion boundary. Both cases return a result at a stage where it is not allowed, and the loop
    // must throw instead of obeying it.
    for (Case const c : {Case{StepStage::simulation, StageResult::stop},
                         Case{StepStage::linkup_gate, StageResult::skip_race_part}}) {
        simulation::SimulationSchedule schedule;
        schedule.start(0);
        ScriptedWork work{schedule};
        work.script_step = 2;
        work.script_stage = c.stage;
        work.script_result = c.result;
        Recorded recorded;
        EXPECT_EQ(error_text<std::logic_error>(
                      [&] { run_due_steps(schedule, work, 4 * step, recorded.recorder()); }),
                  "Only the Linkup gate and the motion boundary change the step order");
        // Step 1 was completed and stays recorded; the failure in step 2 ends the call before that
        // step is recorded.
        EXPECT_EQ(recorded.deadlines.size(), 1u);
    }

    simulation::SimulationSchedule schedule;
    schedule.start(0);
    ScriptedWork work{schedule};
    work.throw_at_step = 2;
    Recorded recorded;
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { run_due_steps(schedule, work, 4 * step, recorded.recorder()); }),
        "stage failed");
    EXPECT_EQ(recorded.deadlines, (std::vector<std::uint64_t>{step})); // the failed step is not recorded
    // The exception leaves the loop directly, so no later stage of the step has been called.
    EXPECT_EQ(work.stages.back(), StepStage::observe_scene);
}

} // namespace
} // namespace varn
