/*
 * Moves the session forward by taking each due deadline through the stages in enum order. The
 * stages of one step share a fresh frame, and the recorder comes last, outside run_stage. A stop
 * travels out of run_step as false, and run_due_steps then gives up catching up.
 */
#include "session/step_loop.hpp"

#include <stdexcept>

namespace varn {
namespace {

constexpr auto stage_number(StepStage stage) noexcept
{
    return static_cast<std::uint8_t>(stage);
}

// The walk adds 1 to the stage number, so a stage added without raising step_stage_count has to
// fail here.
static_assert(stage_number(StepStage::recorder) == step_stage_count);

// Runs one step; false when the Linkup gate stopped it.
bool run_step(StepWork& work, std::uint64_t deadline, StepRecorder const& recorder)
{
    StepFrame frame;
    frame.deadline_ns = deadline;
    auto stage = StepStage::pose_handoff;
    while (stage != StepStage::recorder) {
        StageResult const result = work.run_stage(stage, frame);
        auto next = static_cast<StepStage>(stage_number(stage) + 1);
        if (result == StageResult::stop) {
            if (stage != StepStage::linkup_gate) {
                throw std::logic_error("Only the Linkup gate and the motion boundary change the step order");
            }
            return false;
        }
        if (result == StageResult::skip_race_part) {
            if (stage != StepStage::motion_boundary) {
                throw std::logic_error("Only the Linkup gate and the motion boundary change the step order");
            }
            // Jumps from the motion boundary straight to driver_input, so pit_lane through
            // finish_camera do not run in this step.
            next = StepStage::driver_input;
        }
        stage = next;
    }
    if (recorder) {
        recorder(deadline, frame.player_one);
    }
    return true;
}

} // namespace

void run_due_steps(simulation::SimulationSchedule& schedule, StepWork& work, std::uint64_t now_ns,
                   StepRecorder const& recorder)
{
    if (!work.stepping()) {
        return;
    }
    if (!work.has_snapshots()) {
        work.advance_snapshots(now_ns);
    }
    for (;;) {
        // A batch may leave later deadlines still due, so the schedule is asked again until it has
        // none.
        std::vector<std::uint64_t> const due = schedule.due(now_ns);
        if (due.empty()) {
            return;
        }
        for (std::uint64_t const deadline : due) {
            if (!run_step(work, deadline, recorder)) {
                schedule.start(now_ns);
                work.clear_snapshots();
                return;
            }
        }
    }
}

} // namespace varn
