/*
 * Chooses the camera for one player's picture and fills the view the scene draws from. The finish
 * camera comes first, for a finish or a trackside view, then the horizon's actor camera, then the
 * race camera's own matrix. The chosen branch also decides where the eye position comes from, so
 * the two mode flags carry that choice past the projection step. `camera_state_word` packs the
 * finish and trackside state into one number.
 */
#include "session/player_view_source.hpp"

#include "scene/draw/scene_projection.hpp"

#include <optional>

namespace varn {

scene::PlayerView make_player_view(PlayerViewSource const& source)
{
    scene::PlayerView view;
    simulation::BodyPose const& body = *source.body;
    scene::RaceCamera const& camera = *source.camera;
    bool finish_mode = false;
    bool horizon_mode = false;
    std::array<float, 16> rows{};
    // The finish camera comes close once the finish view of the race runs.
    bool const close = source.finish_active && source.session_state == race::SessionState::race_finish_view;
    // Tested before the camera's own view, so an active finish overrides whatever view the player
    // has.
    if (source.finish_active || camera.trackside()) {
        view.view = source.finish_active ? RaceCameraView::follow : RaceCameraView::camera0;
        source.finish->view(view.camera.matrix, body.position, source.surface, close, &rows);
        finish_mode = true;
    } else if (camera.view() == RaceCameraView::camera0) {
        // The actor camera has no fallback: a missing or invalid horizon throws instead of drawing
        // from a stale matrix.
        if (source.horizon == nullptr || !source.horizon->actor_camera_valid) {
            throw std::bad_optional_access();
        }
        view.view = RaceCameraView::camera0;
        view.camera.matrix = source.horizon->actor_camera.view;
        horizon_mode = true;
    } else {
        view.view = camera.view();
        view.camera.matrix = camera.view_matrix(body, &rows);
    }

    if (source.split_screen) {
        scene::split_scene_projection(view.camera.projection, source.detail, source.width, source.height,
                                      source.split_vertical);
    } else {
        scene::scene_projection(view.camera.projection, source.detail, source.width, source.height,
                                camera.selected_view());
    }

    if (finish_mode) {
        // Uses the same `close` as the matrix above, so that the fixed-point position and the view
        // describe the same camera.
        view.camera_position_q16 = source.finish->close_position(body.position, source.surface, close);
        view.has_camera_position_q16 = true;
        view.camera_position = {rows[12], rows[13], rows[14]};
    } else if (horizon_mode) {
        view.camera_position_q16 = source.horizon->actor_camera.eye_fixed;
        view.has_camera_position_q16 = true;
        view.camera_position = source.horizon->actor_camera.eye;
    } else {
        // `rows` was filled by `view_matrix` above; its elements 12 to 14 hold the eye position.
        // This branch gives no fixed-point position and doesn't set that flag.
        view.camera_position = {rows[12], rows[13], rows[14]};
    }
    view.has_camera_position = true;
    view.cockpit_variant = source.cockpit_variant ? 1 : 0;
    view.enlarged_hands = source.enlarged_hands ? 1 : 0;
    view.hide_own_car = 0;
    view.use_fleet_observer = source.use_fleet_observer ? 1 : 0;
    return view;
}

std::uint64_t camera_state_word(bool finish_active, race::SessionState session_state, bool trackside,
                                std::uint32_t selected_post) noexcept
{
    bool const shown = finish_active || trackside;
    std::uint64_t word = 0;
    if (shown) {
        word |= std::uint64_t{1} << 32;
        // The post fills the low 32 bits and can't reach the flags above. Post 5 with an active
        // finish in the finish view gives 0x700000005; with neither finish nor trackside the post
        // is left out, so changing it doesn't alter the word.
        word |= selected_post;
    }
    if (finish_active) {
        word |= std::uint64_t{1} << 33;
    }
    if (session_state == race::SessionState::race_finish_view) {
        word |= std::uint64_t{1} << 34;
    }
    return word;
}

} // namespace varn
