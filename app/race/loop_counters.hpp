#pragma once

#include "app/frontend/finale_camera.hpp"
#include "app/frontend/frontend_actions.hpp"
#include "app/frontend/frontend_music.hpp"
#include "app/frontend/settings_application.hpp"
#include "app/race/finale_transition.hpp"
#include "app/race/race_entry.hpp"
#include "app/race/race_handover.hpp"
#include "app/race/step_recorder.hpp"
#include "app/trace/step_diagnostic.hpp"

#include <cstdint>

namespace varn {

// What the loop carries for the race (or the finale) on screen, which its build, frames and
// teardown write: the build's progress, the last scene frame's vertex estimate, the force feedback
// and the hand-over beside the running race's session.
struct RaceCounters {
    LoadingProgress loading;
    std::uint64_t scene_vertices = 0;
    LoopFeedback feedback;
    RaceHandover handover;
};

// The frames the loop presented (each drawing path counts its own) and the time from which the
// front end's next frame time is measured (a long transition moves it on).
struct FrameCounters {
    std::uint64_t presented = 0;
    std::uint64_t menu_reference_ns = 0;
};

// The loop's counters and the state it carries from pass to pass (the trace reads them), each part
// beside the code that writes it.
struct LoopCounters {
    FrameCounters frames;
    std::uint32_t local_players = 1;
    FrontendTally frontend;
    MusicState music;
    StepDiagnostic step;
    FinaleCamera finale_camera;
    SettingsCounters settings;
    RaceCounters race;
};

} // namespace varn
