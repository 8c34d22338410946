#pragma once

// Internal to the scene session: the track a race runs on and what is loaded from it once, at the
// race's build (read-only afterwards, except the car model sets loaded on first use).

#include "data/hpc_surface.hpp"
#include "frontend/view/car_name.hpp"
#include "session/car_model_cache.hpp"
#include "track/barrier_data.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace varn {

struct SessionTrack {
    scene::TrackSceneContent content;
    std::vector<std::array<int, 2>> sector_centres; // the terrain's, for the props
    std::optional<CarModelCache> car_models;
    std::optional<CarNameFont> car_name_font;
    std::shared_ptr<HpcSurface const> surface; // shared with the Linkup race, which judges states over it
    std::optional<scene::BarrierData> barriers;
};

} // namespace varn
