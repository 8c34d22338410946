#pragma once

#include "data/source_random.hpp"

#include <cstdint>
#include <optional>

namespace varn::scene {

// The request for a race scene.
struct SceneSelection {
    std::uint32_t track = 0;   // 0..9
    std::uint32_t car = 0;     // 0..9
    std::uint32_t weather = 0; // 0..5; 0 is the track's usual weather
    std::uint32_t detail = 0;  // graphics detail 0..4
    bool fantasy_sky = false;
    bool cartoon_sky = false;
    bool rain_falls_up = false;
    bool cats_and_dogs = false;
    std::optional<std::uint32_t> championship_round; // 0..11 inside a championship
};

// A selection with the race's weather and sky decided; the request is kept unchanged.
struct ResolvedSceneSelection : SceneSelection {
    std::uint32_t resolved_weather = 1; // 1..5
    std::uint32_t horizon = 0;          // sky variant 0..6: member 2 + horizon of the horizon archive
};

// Validates and resolves a selection; `horizon_choice` (1 or 2) is consulted only for weather 2 on
// the cloudy tracks 1, 4, 5 and 7. Throws std::runtime_error for a request out of range or a cloudy
// track without a valid choice.
ResolvedSceneSelection resolve_scene_selection(SceneSelection const& selection,
                                               std::optional<std::uint32_t> horizon_choice = std::nullopt);

// Validates, draws the cloudy-sky choice from `random` where the rules ask for one (one value, and
// only then), and resolves with it. Throws std::runtime_error for a request out of range, before
// `random` is touched.
ResolvedSceneSelection draw_scene_selection(SceneSelection const& selection, SourceRandom& random);

} // namespace varn::scene
