/*
 * Blends two finale steps into the state shown between them. The result starts as a copy of the
 * newer step, and only parts of the vehicles and the camera are replaced, so credit lines and
 * teams change in whole steps. When the camera or the phase differs, or the fraction reaches 1,
 * the copy is returned as it is.
 */
#include "finale/draw/finale_presentation.hpp"

#include "scene/draw/presentation_blend.hpp"
#include "scene/draw/scene_projection.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

PlayerView finale_view(race::FinaleRunSnapshot const& snapshot)
{
    PlayerView view;
    view.camera.matrix = snapshot.camera;
    // interpolate_view takes whole views, so both steps get the same fixed projection; only the
    // camera matrix and position are read back from the result.
    default_scene_projection(view.camera.projection, 3, 640, 480);
    view.camera_position_q16 = snapshot.camera_position;
    view.has_camera_position_q16 = true;
    view.view = RaceCameraView::follow;
    return view;
}

// Only the leading part of a presentation (pose, steering, wheel spin, lean) belongs to the finale.
CarPresentation blend_vehicle(CarPresentation const& previous, CarPresentation const& current, float f)
{
    CarPresentation const blended = interpolate_car(previous, current, f);
    CarPresentation out = current;
    out.pose = blended.pose;
    out.steering_angle = blended.steering_angle;
    out.wheel_angles = blended.wheel_angles;
    out.lean_angles = blended.lean_angles;
    return out;
}

} // namespace

race::FinaleRunSnapshot interpolate_finale(race::FinaleRunSnapshot const& previous,
                                           race::FinaleRunSnapshot const& current, float fraction)
{
    // Tested before the clamp, because std::clamp would let a NaN through.
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Presentation interpolation requires a finite fraction");
    }
    race::FinaleRunSnapshot result = current;
    float const f = std::clamp(fraction, 0.0f, 1.0f);
    if (previous.camera_key != current.camera_key || previous.phase != current.phase || f == 1.0f) {
        return result;
    }
    result.pace_car = blend_vehicle(previous.pace_car, current.pace_car, f);
    result.transporter = blend_vehicle(previous.transporter, current.transporter, f);
    PlayerView const view = interpolate_view(finale_view(previous), finale_view(current), f);
    result.camera = view.camera.matrix;
    result.camera_position = view.camera_position_q16;
    return result;
}

} // namespace varn::scene
