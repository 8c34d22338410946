#pragma once

// Internal to the scene session: the work of one 40 ms step over the session's members, in the
// stage order of session/step_loop.hpp. The race stages (hand-off to the camera) are in
// session_steps.cpp, the car and trackside effects in session_steps_effects.cpp, the finish, sounds
// and bookkeeping in session_steps_finish.cpp.

#include "audio/impact_audio.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "session/step_loop.hpp"
#include "simulation/body_state.hpp"
#include "simulation/motion.hpp"
#include "track/effect_inputs.hpp"

#include <cstdint>
#include <vector>

namespace varn {

// Whether the body has left the height surface.
inline bool at_boundary(simulation::Motion const& body) noexcept
{
    return body.body().motion_boundary != 0;
}

class SessionSteps final : public StepWork {
  public:
    SessionSteps(SceneSession& session, AudioAdvance const& audio) noexcept;

    bool stepping() const override;
    bool has_snapshots() const override;
    void advance_snapshots(std::uint64_t time_ns) override;
    void clear_snapshots() override;
    StageResult run_stage(StepStage stage, StepFrame& frame) override;

  private:
    // The per-step working data besides the loop's frame.
    struct Work {
        std::array<Q16Vector, 2> velocity_before{}; // the local bodies' velocities before the step
        std::uint64_t prop_updates_before = 0;
        std::vector<scene::CarImpact> fragments;     // at most ten
        std::vector<scene::SparkSource> sparks;      // at most ten
        std::vector<scene::CarEffectInput> cars;     // one per simulated actor
        std::vector<std::uint32_t> car_actors;       // the actor of each car input
        std::vector<audio::ImpactEvent> prop_sounds; // in the props' event order
        scene::ThunderRequest thunder;
    };

    StageResult race_stage(StepStage stage, StepFrame& frame);
    void effect_stage(StepStage stage, StepFrame& frame);
    void finish_stage(StepStage stage, StepFrame& frame);

    // Race part.
    void pose_handoff();
    bool linkup_gate();
    void commentary();
    void take_input(StepFrame& frame);
    void second_player_prestep();
    void camera_and_sounds(StepFrame const& frame);
    void pit_lane();
    void route_tracking();
    void race_session(StepFrame& frame);
    void ghost(StepFrame const& frame);
    void progression();
    void second_player_race(StepFrame& frame);
    void session_events(StepFrame& frame);
    void finish_camera();
    void driver_input(StepFrame& frame);
    void simulate(StepFrame const& frame);
    void simulate_linkup(StepFrame const& frame);
    void simulate_rivals(StepFrame const& frame);
    void simulate_split_screen(StepFrame const& frame);
    void simulate_alone(StepFrame const& frame);
    void race_camera();

    // Effects.
    void cockpit_shift();
    void prop_sounds();
    void car_effect_inputs();
    void effect_queues();
    void ground_scrapes();
    void engine_effects();

    // Finish and sounds.
    void race_finish(StepFrame const& frame);
    void horn(StepFrame const& frame);
    void player_sounds();

    SceneSession& session_;
    SceneSession::Impl& s_;
    AudioAdvance const& audio_;
    std::uint64_t active_ms_ = 0; // player one's session time of the step
    Work work_;
};

// Advances four wheel-spin angles by a body's per-wheel rotation.
void advance_wheel_spins(std::array<std::int16_t, 4>& angles, simulation::BodyState const& body) noexcept;

} // namespace varn
