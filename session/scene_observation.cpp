#include "session/scene_observation.hpp"

#include <array>
#include <stdexcept>

namespace varn {

scene::CarPresentation light_car_record(std::array<float, 16> const& pose, std::int16_t steering_angle)
{
    scene::CarPresentation car;
    car.pose = pose;
    car.steering_angle = steering_angle;
    return car;
}

void observe_scenes(SceneObservation& out, SceneObservers const& o, scene::HorizonPoses const& horizon,
                    scene::PropPoses const& props, scene::CarPresentation const* ghost,
                    std::span<scene::RivalPresentation const> fleet)
{
    if (o.first == nullptr) {
        return;
    }
    if (o.first_view == nullptr || o.first_light == nullptr) {
        throw std::invalid_argument("Scene observation requires player one's view and car");
    }
    o.first->update_view(*o.first_view, *o.first_light, horizon, props, ghost, fleet);
    out.player_one = o.first->fleet_scene(o.observer_actor);
    if (o.second == nullptr) {
        out.second_player.reset();
        return;
    }
    if (o.second_view == nullptr || o.second_car == nullptr || o.first_full == nullptr) {
        throw std::invalid_argument("Scene observation requires the split-screen player's view and both cars");
    }
    std::array<scene::RivalPresentation, 1> const other{{{0, *o.first_full}}};
    o.second->update_view(*o.second_view, *o.second_car, horizon, props, nullptr, other);
    out.second_player = o.second->fleet_scene(1);
}

} // namespace varn
