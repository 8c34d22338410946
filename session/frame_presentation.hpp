#pragma once

#include "scene/draw/car_models.hpp"
#include "scene/effects/car_motion.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/fragments.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"
#include "scene/view/world_line.hpp"
#include "session/scene_snapshot.hpp"
#include "simulation/detached_parts.hpp"
#include "simulation/prop_contacts.hpp"
#include "track/horizon.hpp"

#include <array>
#include <vector>

namespace varn {

// A few presented positions of one frame for the diagnostic trace (world units).
struct PresentationTrace {
    float alpha = 0.0f; // the fraction
    std::array<float, 3> body{};
    std::array<float, 3> horizon{};
    std::array<float, 3> rotorcraft{};
    std::array<float, 3> weather{};
    std::array<float, 3> surface{};
};

// What one presented frame shows: the snapshots blended by the frame's fraction and every effect's
// own presentation. Rebuilt in place every frame.
struct FramePresentation {
    SceneSnapshot snapshot;
    scene::HorizonPresentation horizon;
    simulation::PropState props;
    std::vector<scene::DebrisTriangle> fragments;
    std::array<scene::WeatherPresentation, 2> weather{}; // player one's, then the split-screen player's
    std::array<simulation::DetachedPart, simulation::DetachedPartPool::capacity> detached_parts{};
    std::vector<scene::DetachedComponent> detached; // the live parts as the scene draws them
    std::vector<scene::WorldLine> sparks;
    scene::SurfacePresentation surface;
    scene::SkidMarkPresentation skid_marks;
    scene::EnginePresentation engine;
    std::vector<scene::CarMotion> motions; // player one's car first, then the fleet entries
};

// The parts of the pool that are alive, as the scene draws them.
void detached_components(std::vector<scene::DetachedComponent>& out,
                         std::span<simulation::DetachedPart const> parts);

} // namespace varn
