#pragma once

#include "scene/draw/car_presentation.hpp"
#include "scene/view/player_view.hpp"
#include "track/horizon.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace varn {

// What one 40 ms step shows: the local players' cameras and the drawable state of every car.
struct SceneSnapshot {
    // Player one's, then the split-screen player's (default without one).
    std::array<scene::PlayerView, 2> views = {chase_view(), chase_view()};
    std::array<scene::CarPresentation, 2> cars{};
    std::array<std::uint64_t, 2> camera_states{};
    std::array<scene::RivalPresentation, 15> fleet{}; // the first fleet_count entries count
    std::uint64_t fleet_count = 0;                    // 0..15
    std::optional<scene::CarPresentation> ghost;      // the Time Trial ghost
    std::uint32_t lap_time_ms = 0;                    // player one's lap in progress

    static scene::PlayerView chase_view()
    {
        scene::PlayerView view;
        view.view = RaceCameraView::follow;
        return view;
    }
};

// The last two step snapshots and the rule that never blends across a camera cut. Main thread only.
class StepSnapshots {
  public:
    // Makes `next` current at `now_ns`. It follows the current snapshot when the camera state words
    // and projections of player one (and, in split screen, of player two) continue; otherwise it is
    // also its own predecessor and the pair does not blend.
    void advance(SceneSnapshot&& next, std::uint64_t now_ns, bool split_screen);
    // After a viewport change: the next frame or step captures afresh.
    void discard() noexcept { has_snapshots_ = false; }
    // After a race restart: both slots default, no blend.
    void restart();

    SceneSnapshot const& previous() const noexcept { return previous_; }
    SceneSnapshot const& current() const noexcept { return current_; }
    std::uint64_t time_ns() const noexcept { return time_ns_; }
    bool has_snapshots() const noexcept { return has_snapshots_; }
    bool blend_allowed() const noexcept { return blend_allowed_; }

  private:
    SceneSnapshot previous_;
    SceneSnapshot current_;
    std::uint64_t time_ns_ = 0;
    bool has_snapshots_ = false;
    bool blend_allowed_ = false;
};

// How far a frame at `now_ns` lies between the two snapshots: 1 when `exact`, inactive or not
// continuous; 0 before the current snapshot's deadline; else the time since it over 40 ms, at most 1.
float presentation_fraction(std::uint64_t now_ns, std::uint64_t snapshot_time_ns, bool exact, bool active,
                            bool blend_allowed) noexcept;

// The snapshot of a frame: the current one with the players' views and cars, the fleet cars found
// in the previous snapshot by actor and the ghost of the same lap blended by `fraction`. Throws
// std::runtime_error "Presentation interpolation requires a finite fraction".
SceneSnapshot blend_snapshots(SceneSnapshot const& previous, SceneSnapshot const& current, float fraction,
                              bool split_screen);

// Puts the presented Camera0 actor camera into a blended view that shows Camera0; false (and the
// view unchanged) when the horizon has no valid actor camera.
bool show_camera0(scene::PlayerView& view, scene::HorizonPresentation const& horizon);

} // namespace varn
