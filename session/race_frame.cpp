#include "session/race_frame.hpp"


#include <stdexcept>

namespace varn {
namespace {

void check_scene(scene::TrackScene* scene, scene::SceneDrawInputs const& draw)
{
    if (scene == nullptr || draw.view == nullptr || draw.player == nullptr) {
        throw std::invalid_argument("Race frame requires each viewport's track scene, view and car");
    }
}

// The overlays of one whole-window player, in the order the frame shows them.
void draw_player_overlays(gpu::Frame& frame, PlayerOverlayState const& s, RaceOverlays const& o, bool race_over,
                          std::uint32_t w, std::uint32_t h)
{
    bool const closed = o.menu == nullptr || !o.menu->is_open();
    race::Hud const* hud = o.huds[0];
    race::QualifyingView const* view = o.qualifying;
    if (s.session_state == race::SessionState::qualifying_finish_view) {
        if (closed && view != nullptr && o.qualifying_results != nullptr) {
            view->draw_qualifying_results(frame, *o.qualifying_results, w, h);
        }
        return;
    }
    if (s.session_state == race::SessionState::race_finish_view) {
        if (closed && view != nullptr && o.race_results != nullptr) {
            view->draw_race_results(frame, *o.race_results, w, h);
        }
        return;
    }
    if (hud != nullptr && !s.finish_camera && s.session_state != race::SessionState::race_finished) {
        hud->draw(frame, static_cast<int>(w), static_cast<int>(h));
    }
    if (!closed || view == nullptr) {
        return;
    }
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

} // namespace

ComposedRaceFrame RaceFrameComposer::compose(RaceFrameInputs const& in, std::uint32_t width, std::uint32_t height)
{
    std::array<ViewportRect, 2> const rects = race_viewports(width, height, in.split_screen, in.split_vertical);
    RaceOverlays const& o = in.overlays;
    bool const closed = o.menu == nullptr || !o.menu->is_open();
    ComposedRaceFrame out;
    if (!in.split_screen) {
        gpu::Frame& frame = viewport_frames[0];
        check_scene(in.scenes[0], in.draws[0]);
        in.scenes[0]->draw(frame, in.draws[0]);
        if (in.upside_down) {
            mirror_frame_vertically(frame, height);
        }
        if (in.showdown) {
            mirror_frame_horizontally(frame, width);
        }
        out.vertex_estimate = frame_vertex_estimate(frame);
        std::size_t const overlay_start = frame.draws.size();
        draw_player_overlays(frame, in.players[0], o, in.race_over, width, height);
        if (o.pause != nullptr && o.menu != nullptr) {
            o.pause->draw(frame, *o.menu, width, height, o.notice, o.caption);
        }
        mark_overlays(frame, overlay_start);
        out.frame = &frame;
        return out;
    }
    gpu::reset_frame(composed_frame);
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
        if (!in.race_over && o.huds[i] != nullptr) {
            o.huds[i]->draw(frame, static_cast<int>(rect.width), static_cast<int>(rect.height));
        }
        if (o.qualifying != nullptr && closed) {
            if (s.in_pit_lane && !in.race_over) {
                o.qualifying->draw_status_caption(frame, s.pit_near_exit, s.pit_caption_ms, rect.width, rect.height);
            }
            if (s.completed_laps >= s.lap_limit && s.session_state != race::SessionState::race_finish_view) {
                o.qualifying->draw_race_finish_caption(frame, s.race_position, rect.width, rect.height);
            }
        }
        out.vertex_estimate += frame_vertex_estimate(frame);
        mark_overlays(frame, overlay_start);
        if (i == 0) {
            composed_frame.clear_colour = frame.clear_colour;
            composed_frame.kind = frame.kind;
        }
        compose_viewport_frame(composed_frame, frame, rect);
    }
    ViewportRect const whole{0, 0, width, height};
    if (in.players[0].session_state == race::SessionState::race_finish_view && closed &&
        o.qualifying != nullptr && o.race_results != nullptr) {
        gpu::reset_frame(overlay_frame);
        o.qualifying->draw_race_results(overlay_frame, *o.race_results, width, height);
        mark_overlays(overlay_frame, 0);
        compose_viewport_frame(composed_frame, overlay_frame, whole);
    }
    if (o.pause != nullptr && o.menu != nullptr) {
        gpu::reset_frame(overlay_frame);
        o.pause->draw(overlay_frame, *o.menu, width, height, o.notice, {});
        if (!overlay_frame.vertices.empty()) {
            mark_overlays(overlay_frame, 0);
            compose_viewport_frame(composed_frame, overlay_frame, whole);
        }
    }
    out.frame = &composed_frame;
    return out;
}

} // namespace varn
