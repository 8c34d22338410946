/*
 * Builds the presented race frame by drawing each viewport's scene, mirroring it where asked and
 * then laying HUD, captions, results and pause menu over it. Overlays that lie above a HUD are
 * drawn twice: first into a measuring frame, whose quads become the areas the HUD avoids, then for
 * real. One viewport is finished inside its own frame, while split screen copies both viewport
 * frames and then the whole-window overlays into a composed frame. All frames are reused members,
 * so the returned pointer refers to storage that the next call overwrites.
 */
#include "session/race_frame.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace varn {
namespace {

// Runs before the scene pointer is used. In split screen it runs once per viewport, so a missing
// second scene throws after the first viewport has already been composed.
void check_scene(scene::TrackScene* scene, scene::SceneDrawInputs const& draw)
{
    if (scene == nullptr || draw.view == nullptr || draw.player == nullptr) {
        throw std::invalid_argument("Race frame requires each viewport's track scene, view and car");
    }
}

// Whether a whole-window player's HUD shows: not over a result table, not behind the finish camera
// nor after the finish (also while paused).
bool whole_window_hud_shown(PlayerOverlayState const& s)
{
    return s.session_state != race::SessionState::qualifying_finish_view &&
           s.session_state != race::SessionState::race_finish_view && !s.finish_camera &&
           s.session_state != race::SessionState::race_finished;
}

// The captions and result tables of one whole-window player, in the order the frame shows them;
// none while the pause menu is open.
void draw_player_captions(gpu::Frame& frame, PlayerOverlayState const& s, RaceOverlays const& o,
                          bool race_over, std::uint32_t w, std::uint32_t h)
{
    race::QualifyingView const* view = o.qualifying;
    // This one test of the view covers every branch below, which all draw through it.
    if ((o.menu != nullptr && o.menu->is_open()) || view == nullptr) {
        return;
    }
    // Both finish views return even when their table is missing, so no pit, target or finish
    // caption appears in its place.
    if (s.session_state == race::SessionState::qualifying_finish_view) {
        if (o.qualifying_results != nullptr) {
            view->draw_qualifying_results(frame, *o.qualifying_results, w, h);
        }
        return;
    }
    if (s.session_state == race::SessionState::race_finish_view) {
        if (o.race_results != nullptr) {
            view->draw_race_results(frame, *o.race_results, w, h);
        }
        return;
    }
    // The pit, target and finish captions are tested independently, so several can show in one
    // frame.
    if (s.in_pit_lane && !race_over) {
        view->draw_status_caption(frame, s.pit_near_exit, s.pit_caption_ms, w, h);
    }
    if (s.awaiting_start) {
        view->draw_target_caption(frame, s.race_mode, s.next_point, s.route_points, s.race_ms, w, h);
    }
    if (s.session_state == race::SessionState::race_finished) {
        view->draw_race_finish_caption(frame, s.race_position, w, h);
    } else if (s.session_state == race::SessionState::qualifying_finished) {
        view->draw_title(frame, w, h);
    }
}

// The captions of one split-screen viewport; none while the pause menu is open.
void draw_viewport_captions(gpu::Frame& frame, PlayerOverlayState const& s, RaceOverlays const& o,
                            bool race_over, ViewportRect const& rect)
{
    if (o.qualifying == nullptr || (o.menu != nullptr && o.menu->is_open())) {
        return;
    }
    if (s.in_pit_lane && !race_over) {
        o.qualifying->draw_status_caption(frame, s.pit_near_exit, s.pit_caption_ms, rect.width, rect.height);
    }
    // The lap count decides here, not the finished state the whole-window captions use: 3 laps of
    // 3 already show the caption, until the finish view begins.
    if (s.completed_laps >= s.lap_limit && s.session_state != race::SessionState::race_finish_view) {
        o.qualifying->draw_race_finish_caption(frame, s.race_position, rect.width, rect.height);
    }
}

// Adds the rectangle of every quad in `frame` (overlays drawn there to be measured only): the HUD
// keeps clear of them.
void add_covered_areas(std::vector<race::HudClearArea>& areas, gpu::Frame const& frame)
{
    // Four consecutive vertices count as one quad and an incomplete group at the end is ignored:
    // 10 vertices give two rectangles, from 0 and 4. An overlay that emitted anything but quads
    // would yield wrong areas.
    for (std::size_t v = 0; v + 4 <= frame.vertices.size(); v += 4) {
        float x0 = frame.vertices[v].x;
        float y0 = frame.vertices[v].y;
        float x1 = x0;
        float y1 = y0;
        // Taking the minimum and maximum over all four corners makes the result independent of
        // their order.
        for (std::size_t corner = v + 1; corner < v + 4; ++corner) {
            x0 = std::min(x0, frame.vertices[corner].x);
            y0 = std::min(y0, frame.vertices[corner].y);
            x1 = std::max(x1, frame.vertices[corner].x);
            y1 = std::max(y1, frame.vertices[corner].y);
        }
        areas.push_back({x0, y0, x1 - x0, y1 - y0});
    }
}

} // namespace

ComposedRaceFrame RaceFrameComposer::compose(RaceFrameInputs const& in, std::uint32_t width,
                                             std::uint32_t height)
{
    std::array<ViewportRect, 2> const rects =
        race_viewports(width, height, in.split_screen, in.split_vertical);
    return in.split_screen ? compose_split(in, rects, width, height) : compose_whole(in, width, height);
}

ComposedRaceFrame RaceFrameComposer::compose_whole(RaceFrameInputs const& in, std::uint32_t width,
                                                   std::uint32_t height)
{
    RaceOverlays const& o = in.overlays;
    ComposedRaceFrame out;
    gpu::Frame& frame = viewport_frames[0];
    check_scene(in.scenes[0], in.draws[0]);
    in.scenes[0]->draw(frame, in.draws[0]);
    // Both mirrors run before any overlay is added, so they flip the scene but leave text and HUD
    // upright.
    if (in.upside_down) {
        mirror_frame_vertically(frame, height);
    }
    if (in.showdown) {
        mirror_frame_horizontally(frame, width);
    }
    // Taken here, the estimate counts the scene alone; the split path takes its own after the HUD
    // and captions.
    out.vertex_estimate = frame_vertex_estimate(frame);
    // Draws from this index on are overlays: after 40 scene draws the marking below starts at 40.
    // It must be read after the scene and before the HUD.
    std::size_t const overlay_start = frame.draws.size();
    PlayerOverlayState const& player = in.players[0];
    // What is drawn over the HUD is drawn once aside to find where the HUD must keep clear.
    gpu::reset_frame(measure_frame);
    // These calls must match the real ones below in arguments and conditions, or the HUD would
    // keep clear of the wrong places.
    draw_player_captions(measure_frame, player, o, in.race_over, width, height);
    if (o.pause != nullptr && o.menu != nullptr) {
        o.pause->draw(measure_frame, *o.menu, width, height, o.notice, o.caption);
    }
    clear_areas.clear();
    add_covered_areas(clear_areas, measure_frame);
    // The HUD goes into the frame first because the captions and the pause menu belong on top of
    // it.
    if (o.huds[0] != nullptr && whole_window_hud_shown(player)) {
        o.huds[0]->draw(frame, static_cast<int>(width), static_cast<int>(height), clear_areas);
    }
    draw_player_captions(frame, player, o, in.race_over, width, height);
    if (o.pause != nullptr && o.menu != nullptr) {
        o.pause->draw(frame, *o.menu, width, height, o.notice, o.caption);
    }
    mark_overlays(frame, overlay_start);
    out.frame = &frame;
    return out;
}

ComposedRaceFrame RaceFrameComposer::compose_split(RaceFrameInputs const& in,
                                                   std::array<ViewportRect, 2> const& rects,
                                                   std::uint32_t width, std::uint32_t height)
{
    RaceOverlays const& o = in.overlays;
    // A race without a menu counts as closed, so its results can still show.
    bool const closed = o.menu == nullptr || !o.menu->is_open();
    ComposedRaceFrame out;
    gpu::reset_frame(composed_frame);
    // Player one's state alone decides when the shared table appears. The flag also guards the
    // pointers used by both results draws below.
    bool const results_shown = in.players[0].session_state == race::SessionState::race_finish_view &&
                               closed && o.qualifying != nullptr && o.race_results != nullptr;
    // The whole-window overlays, drawn once aside to find where each viewport's HUD must keep clear.
    gpu::reset_frame(measure_frame);
    if (results_shown) {
        o.qualifying->draw_race_results(measure_frame, *o.race_results, width, height);
    }
    if (o.pause != nullptr && o.menu != nullptr) {
        o.pause->draw(measure_frame, *o.menu, width, height, o.notice, {});
    }
    // Kept apart from the per-viewport list, because the loop clears that list and the measuring
    // frame for each HUD while both viewports need these areas.
    window_areas.clear();
    add_covered_areas(window_areas, measure_frame);
    for (std::size_t i = 0; i < 2; ++i) {
        gpu::Frame& frame = viewport_frames[i];
        ViewportRect const& rect = rects[i];
        PlayerOverlayState const& s = in.players[i];
        check_scene(in.scenes[i], in.draws[i]);
        in.scenes[i]->draw(frame, in.draws[i]);
        if (in.upside_down) {
            mirror_frame_vertically(frame, rect.height);
        }
        std::size_t const overlay_start = frame.draws.size();
        // Measuring serves the HUD only, so both are skipped once the race is over; the captions
        // after it are still drawn.
        if (!in.race_over && o.huds[i] != nullptr) {
            gpu::reset_frame(measure_frame);
            draw_viewport_captions(measure_frame, s, o, in.race_over, rect);
            clear_areas.clear();
            add_covered_areas(clear_areas, measure_frame);
            // The whole-window overlays in this viewport's pixels.
            for (race::HudClearArea const& area : window_areas) {
                // Moves an area from window to viewport coordinates: x 700 becomes 60 in a
                // viewport starting at 640. Areas are not clipped, so one lying in the other
                // viewport can get a negative position or one past the edge.
                clear_areas.push_back({area.x - static_cast<float>(rect.x),
                                       area.y - static_cast<float>(rect.y), area.width, area.height});
            }
            o.huds[i]->draw(frame, static_cast<int>(rect.width), static_cast<int>(rect.height), clear_areas);
        }
        draw_viewport_captions(frame, s, o, in.race_over, rect);
        out.vertex_estimate += frame_vertex_estimate(frame);
        // The start index counts this viewport's own draws, so the marking has to happen before
        // the frame is added to the composed one.
        mark_overlays(frame, overlay_start);
        // The composed frame has one clear colour and one kind, and both come from the first
        // viewport.
        if (i == 0) {
            composed_frame.clear_colour = frame.clear_colour;
            composed_frame.kind = frame.kind;
        }
        compose_viewport_frame(composed_frame, frame, rect);
    }
    ViewportRect const whole{0, 0, width, height};
    if (results_shown) {
        // The overlay frame serves the results and then the pause menu, so each is composed before
        // the next reset. Composing the menu last puts it on top.
        gpu::reset_frame(overlay_frame);
        o.qualifying->draw_race_results(overlay_frame, *o.race_results, width, height);
        mark_overlays(overlay_frame, 0);
        compose_viewport_frame(composed_frame, overlay_frame, whole);
    }
    if (o.pause != nullptr && o.menu != nullptr) {
        gpu::reset_frame(overlay_frame);
        o.pause->draw(overlay_frame, *o.menu, width, height, o.notice, {});
        // A pause view that produced no vertices adds nothing to the composed frame.
        if (!overlay_frame.vertices.empty()) {
            mark_overlays(overlay_frame, 0);
            compose_viewport_frame(composed_frame, overlay_frame, whole);
        }
    }
    out.frame = &composed_frame;
    return out;
}

} // namespace varn
