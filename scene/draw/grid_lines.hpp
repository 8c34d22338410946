#pragma once

#include "scene/view/world_line.hpp"
#include "track/track_scene_content.hpp"

#include <vector>

namespace varn::scene {

// The white lines painted on the tarmac: one across each of the first 16 grid slots, at the height of
// the surface under each end (0 off the surface), then one across the first route point. None on
// track 9 or without a height surface or route points. Throws std::runtime_error "Grid lines require
// complete POINTS[0]" for a route-point block shorter than its first point or with no points, and
// the height surface's errors.
std::vector<WorldLine> build_start_grid_lines(TrackSceneContent const& content);

} // namespace varn::scene
