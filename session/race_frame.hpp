#pragma once

#include "gpu/frame.hpp"
#include "overlay/hud.hpp"
#include "overlay/pause_menu.hpp"
#include "overlay/pause_view.hpp"
#include "overlay/qualifying_view.hpp"
#include "race/race_results.hpp"
#include "race/session_state.hpp"
#include "scene/draw/track_scene.hpp"
#include "session/frame_composition.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varn {

// What one local player's race session puts on screen this frame besides the scene.
struct PlayerOverlayState {
    race::SessionState session_state = race::SessionState::racing;
    bool finish_camera = false;
    bool in_pit_lane = false;
    bool pit_near_exit = false;
    std::uint64_t pit_caption_ms = 0; // since the pit-lane caption started
    bool awaiting_start = false;      // a rolling start whose clock has not started
    race::RaceMode race_mode = race::RaceMode::single_race;
    std::uint32_t next_point = 0;
    std::uint32_t route_points = 0;
    std::uint64_t race_ms = 0; // since the race began
    std::uint32_t race_position = 1;
    std::uint32_t completed_laps = 0;
    std::uint32_t lap_limit = 0;
};

// The race's overlays as its loading built them; a missing one is not drawn.
struct RaceOverlays {
    std::array<race::Hud const*, 2> huds{};
    race::QualifyingView const* qualifying = nullptr;
    race::PauseView const* pause = nullptr;
    race::PauseMenu const* menu = nullptr;
    race::ResultTable const* qualifying_results = nullptr;
    race::RaceResults const* race_results = nullptr;
    std::string_view notice;
    std::string_view caption; // the Linkup caption, empty outside Linkup
};

// Everything one presented race frame is composed from. `scenes[1]` and `draws[1]` are used only in
// split screen, where each viewport's draw lists the other player's car as its one other car.
struct RaceFrameInputs {
    std::array<scene::TrackScene*, 2> scenes{};
    std::array<scene::SceneDrawInputs, 2> draws{};
    std::array<PlayerOverlayState, 2> players{};
    RaceOverlays overlays;
    bool split_screen = false;
    bool split_vertical = false;
    bool race_over = false;
    bool upside_down = false; // Extras code 9
    bool showdown = false;    // a championship in its showdown variant
};

// The finished frame and the trace's vertex estimate.
struct ComposedRaceFrame {
    gpu::Frame const* frame = nullptr;
    std::uint64_t vertex_estimate = 0;
};

// Composes the presented race frame of one or two viewports with the race overlays into frames kept
// from one call to the next (no frame is allocated per call). Main thread only.
class RaceFrameComposer {
  public:
    // Draws each viewport's scene, mirrors it as Extras code 9 and the showdown ask, adds the
    // overlays and, in split screen, composes both viewports and the full-window overlays. The
    // result is valid until the next call. Throws std::runtime_error "Split screen requires at
    // least2x2 drawable pixels", "Overlay start exceeds frame draws", the composition's messages
    // and what the scenes and overlays throw; the frames are then partly built.
    ComposedRaceFrame compose(RaceFrameInputs const& inputs, std::uint32_t width, std::uint32_t height);

    std::array<gpu::Frame, 2> viewport_frames;
    gpu::Frame composed_frame;
    gpu::Frame overlay_frame;
    // The overlays above a HUD drawn aside, and the areas they cover, which that HUD keeps clear.
    gpu::Frame measure_frame;
    std::vector<race::HudClearArea> window_areas; // of the whole-window overlays
    std::vector<race::HudClearArea> clear_areas;  // of the HUD being drawn

  private:
    // One viewport over the whole window, its overlays drawn into its own frame.
    ComposedRaceFrame compose_whole(RaceFrameInputs const& inputs, std::uint32_t width, std::uint32_t height);
    // Both viewports, each with its HUD and captions, composed with the whole-window overlays.
    ComposedRaceFrame compose_split(RaceFrameInputs const& inputs, std::array<ViewportRect, 2> const& rects,
                                    std::uint32_t width, std::uint32_t height);
};

} // namespace varn
