#pragma once

#include "input/input_snapshot.hpp"
#include "race/session_event.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/source_step.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace varn {

// The stages of one 40 ms step, in the order they run.
enum class StepStage : std::uint8_t {
    pose_handoff = 1,
    linkup_gate,
    audio_timeline,
    commentary,
    input,
    second_player_prestep,
    camera_and_sounds,
    motion_boundary,
    pit_lane,
    route_tracking,
    race_session,
    ghost,
    progression,
    start_hold,
    second_player_race,
    next_point,
    session_events,
    finish_camera,
    driver_input,
    simulation,
    race_camera,
    cockpit_shift,
    prop_sounds,
    flags,
    car_effect_inputs,
    effect_steps,
    surface_emission,
    effect_queues,
    ground_scrapes,
    horizon,
    fragments,
    sparks,
    detached_parts,
    engine_effects,
    observe_scene,
    skid_marks,
    weather,
    race_finish,
    horn,
    finish_loop,
    second_player_silence,
    contact_sounds,
    thunder,
    engine_sounds,
    player_sounds,
    hud,
    exhaust_sounds,
    linkup_publication,
    wheel_queues,
    counters,
    snapshots,
    recorder,
};

inline constexpr std::size_t step_stage_count = 52;

// What a stage asks of the loop. Only the Linkup gate may stop (the race is paused or an event was
// refused) and only the motion boundary may skip the race part of a one-player step.
enum class StageResult : std::uint8_t { next, skip_race_part, stop };

// The working data of one step, rebuilt for every deadline.
struct StepFrame {
    std::uint64_t deadline_ns = 0;
    InputSnapshot player_one;                   // taken by the input stage
    std::optional<InputSnapshot> second_player; // split screen only
    simulation::DriverInput player_one_input;
    simulation::DriverInput second_player_input;
    simulation::SourceStep scale = simulation::normal_source_step;
    std::vector<race::SessionEvent> events; // player one's race session events
    bool race_finished = false;
    bool qualifying_lap_finished = false;
};

// The work behind the stages, filled by the scene session. Every stage but the recorder is
// handed to `run_stage`; exceptions leave the loop at once.
class StepWork {
  public:
    virtual ~StepWork() = default;

    // Both session switches (active and running) are on.
    virtual bool stepping() const = 0;
    virtual bool has_snapshots() const = 0;
    virtual void advance_snapshots(std::uint64_t time_ns) = 0;
    // The snapshot history is marked empty (the race was held and nothing is caught up).
    virtual void clear_snapshots() = 0;
    virtual StageResult run_stage(StepStage stage, StepFrame& frame) = 0;
};

// Gets every finished step's deadline and player one's input at it.
using StepRecorder = std::function<void(std::uint64_t deadline_ns, InputSnapshot const& input)>;

// Runs every step whose deadline has passed at `now_ns`, in deadline order and in batches of at most
// eight, calling `recorder` after each. Nothing happens unless the work is stepping; with no
// snapshots yet the snapshots are advanced to `now_ns` first. A stop of the Linkup gate restarts the
// schedule at `now_ns`, empties the snapshot history and drops the remaining deadlines. A stage
// result that its stage may not give throws std::logic_error "Only the Linkup gate and the motion
// boundary change the step order". What the schedule or a stage throws leaves the call at once:
// finished steps stay applied, the step in progress gets no recorder call.
void run_due_steps(simulation::SimulationSchedule& schedule, StepWork& work, std::uint64_t now_ns,
                   StepRecorder const& recorder);

} // namespace varn
