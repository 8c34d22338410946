#pragma once

#include "data/hpc_surface.hpp"
#include "race/session_state.hpp"
#include "scene/effects/finish_camera.hpp"
#include "scene/effects/race_camera.hpp"
#include "scene/view/player_view.hpp"
#include "simulation/body_pose.hpp"
#include "track/horizon.hpp"

#include <cstdint>

namespace varn {

// Everything one local player's view is made from.
struct PlayerViewSource {
    bool finish_active = false;                                    // his race session's finish camera shows
    race::SessionState session_state = race::SessionState::racing; // his race session's state
    scene::RaceCamera const* camera = nullptr;
    scene::FinishCamera const* finish = nullptr;
    simulation::BodyPose const* body = nullptr;
    HpcSurface const* surface = nullptr;
    scene::HorizonPresentation const* horizon = nullptr; // the horizon's current actor record
    std::uint32_t detail = 0;
    std::uint32_t width = 0; // the viewport
    std::uint32_t height = 0;
    bool split_screen = false;
    bool split_vertical = false;
    bool cockpit_variant = false; // Extras code 1
    bool enlarged_hands = false;  // Extras code 10
    bool use_fleet_observer = false;
};

// The player's view: the finish camera while his finish shows (view 2), the trackside camera (view 0),
// the camera on the horizon actor (Camera0, view 0) or his race camera's view, with the projection of
// the viewport. Throws std::bad_optional_access for Camera0 without a valid actor camera, and what
// the cameras and the projection throw ("Scene projection needs detail 0..4 and a nonempty drawable"
// for an empty viewport).
scene::PlayerView make_player_view(PlayerViewSource const& source);

// The camera state word of one player for the snapshot continuity: bit 32 the trackside view shows,
// bit 33 the finish camera, bit 34 the race finish view, bits 0..31 the selected camera post while bit 32
// is set.
std::uint64_t camera_state_word(bool finish_active, race::SessionState session_state, bool trackside,
                                std::uint32_t selected_post) noexcept;

} // namespace varn
