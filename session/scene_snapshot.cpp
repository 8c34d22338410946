/*
 * Keeps the last two simulation steps as snapshots and blends them into what a frame shows. Each
 * step passes through advance, which also decides whether the pair may be blended; a frame then
 * turns its time into a fraction, where 0 is the previous step and 1 the current one, and mixes
 * the two. A separate helper replaces a view's camera with the actor camera of the horizon.
 */
#include "session/scene_snapshot.hpp"

#include "scene/draw/presentation_blend.hpp"
#include "simulation/simulation_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace varn {

void StepSnapshots::advance(SceneSnapshot&& next, std::uint64_t now_ns, bool split_screen)
{
    bool continuous = has_snapshots_ && next.camera_states[0] == current_.camera_states[0] &&
                      current_.views[0].same_projection(next.views[0]);
    // The second view counts only in split screen, but a cut in either view stops blending for
    // both, as they share one flag.
    if (continuous && split_screen) {
        continuous = next.camera_states[1] == current_.camera_states[1] &&
                     current_.views[1].same_projection(next.views[1]);
    }
    if (continuous) {
        previous_ = current_;
    } else {
        // After a cut both snapshots are the new one, so no blend can sweep across it; the copy
        // must come before next is moved from.
        previous_ = next;
    }
    current_ = std::move(next);
    time_ns_ = now_ns;
    has_snapshots_ = true;
    blend_allowed_ = continuous;
}

void StepSnapshots::restart()
{
    previous_ = SceneSnapshot{};
    current_ = SceneSnapshot{};
    blend_allowed_ = false;
}

float presentation_fraction(std::uint64_t now_ns, std::uint64_t snapshot_time_ns, bool exact, bool active,
                            bool blend_allowed) noexcept
{
    if (exact || !active || !blend_allowed) {
        return 1.0f;
    }
    // The subtraction below is unsigned, so a snapshot stamped later than the frame would wrap to
    // a huge age without this check.
    if (snapshot_time_ns >= now_ns) {
        return 0.0f;
    }
    return simulation::step_fraction(now_ns - snapshot_time_ns);
}

SceneSnapshot blend_snapshots(SceneSnapshot const& previous, SceneSnapshot const& current, float fraction,
                              bool split_screen)
{
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Presentation interpolation requires a finite fraction");
    }
    // Starting from the current step means that whatever is not blended below keeps its newest
    // value.
    SceneSnapshot out = current;
    std::size_t const players = split_screen ? 2 : 1;
    for (std::size_t p = 0; p < players; ++p) {
        out.views[p] = scene::interpolate_view(previous.views[p], current.views[p], fraction);
        out.cars[p] = scene::interpolate_car(previous.cars[p], current.cars[p], fraction);
    }
    std::size_t const count = std::min<std::uint64_t>(out.fleet_count, out.fleet.size());
    std::size_t const previous_count = std::min<std::uint64_t>(previous.fleet_count, previous.fleet.size());
    for (std::size_t i = 0; i < count; ++i) {
        scene::RivalPresentation& entry = out.fleet[i];
        auto const begin = previous.fleet.begin();
        auto const end = begin + static_cast<std::ptrdiff_t>(previous_count);
        // Matched by actor, not by index: a car at index 4 now may have been at index 2 before. A
        // car without a match stays at its current pose.
        auto const match = std::find_if(
            begin, end, [&](scene::RivalPresentation const& p) { return p.actor == entry.actor; });
        if (match != end) {
            entry.car = scene::interpolate_car(match->car, current.fleet[i].car, fraction);
        }
    }
    // A new lap restarts the ghost: it is shown where it is.
    if (out.ghost && previous.ghost && current.lap_time_ms >= previous.lap_time_ms) {
        out.ghost = scene::interpolate_car(*previous.ghost, *current.ghost, fraction);
    }
    return out;
}

bool show_camera0(scene::PlayerView& view, scene::HorizonPresentation const& horizon)
{
    // Without a valid actor camera the view is left untouched and the caller gets false.
    if (!horizon.actor_camera_valid) {
        return false;
    }
    view.camera.matrix = horizon.actor_camera.view;
    view.camera_position_q16 = horizon.actor_camera.eye_fixed;
    view.camera_position = horizon.actor_camera.eye;
    view.has_camera_position_q16 = true;
    view.has_camera_position = true;
    return true;
}

} // namespace varn
