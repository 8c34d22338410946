#pragma once

// Internal to the scene session: what the players see: player one's cameras, the track scene and
// overlays built with the presentation, the viewports, the snapshots and the frames made from them.

#include "overlay/hud.hpp"
#include "overlay/pause_menu.hpp"
#include "overlay/pause_view.hpp"
#include "overlay/qualifying_view.hpp"
#include "race/session_state.hpp"
#include "scene/draw/fleet_scene.hpp"
#include "scene/draw/track_scene.hpp"
#include "scene/effects/finish_camera.hpp"
#include "scene/effects/race_camera.hpp"
#include "session/frame_presentation.hpp"
#include "session/race_frame.hpp"
#include "session/scene_snapshot.hpp"
#include "session/viewports.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varn {

struct SessionViews {
    // Player one's cameras.
    std::optional<scene::RaceCamera> camera;
    std::optional<scene::FinishCamera> finish_camera;
    race::SessionState last_session_state = race::SessionState::racing; // never reported
    scene::FleetView fleet_view{}; // what player one's scene last saw of the fleet

    // Built with the presentation, after construction.
    std::unique_ptr<scene::TrackScene> track_scene;
    std::unique_ptr<race::Hud> hud;
    std::unique_ptr<race::QualifyingView> qualifying_view;
    std::unique_ptr<race::PauseView> pause_view;

    race::PauseMenu pause_menu;
    StepSnapshots snapshots;
    SessionViewports viewports;
    FramePresentation presentation;
    PresentationTrace presentation_trace;
    RaceFrameComposer composer;
    std::string ghost_name; // the last one rendered for the ghost's name panels
    bool car_names = true;  // cleared for a 320-pixel-wide drawable
};

} // namespace varn
