/*
 * Points each local player's track scene at the race from his camera, then turns the fleet view
 * read back from it into what the simulation takes. observe_scenes fills a SceneObservation, and
 * the two conversions below read a single fleet view. A scene has to be updated before its fleet
 * scene is read.
 */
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
    // Returns before touching out, so whatever an earlier step observed stays in it.
    if (o.first == nullptr) {
        return;
    }
    if (o.first_view == nullptr || o.first_light == nullptr) {
        throw std::invalid_argument("Scene observation requires player one's view and car");
    }
    o.first->update_view(*o.first_view, *o.first_light, horizon, props, ghost, fleet);
    out.player_one = o.first->fleet_scene(o.observer_actor);
    // Clears the optional, or a reused out would keep the second player's view from an earlier
    // step.
    if (o.second == nullptr) {
        out.second_player.reset();
        return;
    }
    // By the time this can throw, player one's scene is updated and his half of out is written.
    if (o.second_view == nullptr || o.second_car == nullptr || o.first_full == nullptr) {
        throw std::invalid_argument(
            "Scene observation requires the split-screen player's view and both cars");
    }
    std::array<scene::RivalPresentation, 1> const other{{{0, *o.first_full}}};
    o.second->update_view(*o.second_view, *o.second_car, horizon, props, nullptr, other);
    out.second_player = o.second->fleet_scene(1);
}

simulation::FleetSceneContext fleet_scene_context(scene::FleetView const& view) noexcept
{
    simulation::FleetSceneContext context;
    for (std::size_t k = 0; k < view.actors.size(); ++k) {
        scene::FleetRecord const& record = view.actors[k];
        simulation::FleetSceneEntry& entry = context.entries[k];
        // Sector numbers stay below 2048, so 0xffff (none) is the only value that turns negative.
        entry.sector = static_cast<std::int16_t>(record.sectors.sectors[0]);
        // Entry 0 went to the actor's own sector, so entries 1 to 3 become neighbours 0 to 2.
        for (std::size_t n = 0; n < 3; ++n) {
            entry.neighbour_sectors[n] = static_cast<std::int16_t>(record.sectors.sectors[n + 1]);
        }
        entry.sector_visible = record.sector_visible;
        entry.model_detail = record.level;
        entry.effects = record.full_detail;
    }
    return context;
}

std::uint16_t fleet_model_key(scene::FleetView const& view, unsigned actor)
{
    return view.actors.at(actor).sectors.main();
}

} // namespace varn
