#pragma once

#include "track/track_scene_content.hpp"

#include <filesystem>

namespace varn::scene {

// The Mega scene pass over a loaded content: at detail 4 with a non-empty `mega_root`, upgrades the
// textures of the terrain, of the ten families, of the lens images and of the cockpit roles, replaces the
// families by their upgraded models where accepted and writes the one "Mega scene: " summary line; otherwise
// changes nothing. Throws the texture upgrades' std::runtime_error, which ends the loading.
void apply_mega_scene(TrackSceneContent& content, std::filesystem::path const& mega_root);

} // namespace varn::scene
