#pragma once

// Internal to the scene session: what the race was set up with, its rules and its results, and
// the requests to the application that they raise.

#include "frontend/model/race_setup.hpp"
#include "race/championship_state.hpp"
#include "race/extras_state.hpp"
#include "race/race_mode.hpp"
#include "race/race_progression.hpp"
#include "race/time_trial_ghost.hpp"
#include "scene/draw/fleet_scene.hpp"
#include "session/race_awards.hpp"
#include "session/session_request.hpp"
#include "session/session_trace_view.hpp"
#include "simulation/cold_grid.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/qualifying_setup.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace varn {

// A native race as it started, kept for the warm-grid restart and the race awards.
struct NativeRaceRecord {
    simulation::RaceStartConfig config{};
    simulation::ColdGridInitResult cold{}; // the values the cold grid retained
    RaceAwards awards{};                   // the sixteen drivers' points, the local podiums
};

struct SessionRules {
    // The race's identity.
    ExtrasState extras{};
    race::RaceMode race_mode = race::RaceMode::single_race;
    SessionRequest request;      // what the race was built from
    frontend::RaceSetup setup{}; // the request's
    std::uint32_t detail = 0;
    std::filesystem::path ghost_directory;
    race::ChampionshipState* championship = nullptr;
    bool race_consumed = false;
    bool commentary_at_finish = false;
    RaceOptions options;

    // The drivers and how they started.
    simulation::QualifyingSetup drivers{};
    std::uint32_t local_actor = 0;
    std::optional<simulation::QualifyingClassification> classification;
    std::optional<NativeRaceRecord> native_race;
    std::optional<simulation::RaceStartConfig> qualifying_config;

    // The race's progress and its end.
    std::optional<race::RaceProgression> progression;
    bool two_player_classified = false;
    bool finish_sequence_done = false;

    // Time Trial.
    std::optional<race::TimeTrialGhost> ghost;
    scene::CarModelSet const* ghost_models = nullptr; // null for the player's own car or no ghost
    // The one message the pause view shows: a ghost that failed to load, or a failed Time Trial or
    // championship save.
    std::string notice;
    std::string time_trial_save_failure; // the last failed Time Trial save's own message

    // Requests to the application, each taken once.
    bool leave_requested = false;             // e.g. the player continued from the result view
    bool championship_save_requested = false; // the race's result went into the championship

    bool take_leave_request() noexcept { return std::exchange(leave_requested, false); }
    bool take_championship_save_request() noexcept
    {
        return std::exchange(championship_save_requested, false);
    }
};

} // namespace varn
