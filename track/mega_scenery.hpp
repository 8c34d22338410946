#pragma once

#include "data/model_container.hpp"
#include "data/terrain.hpp"
#include "track/horizon_content.hpp"
#include "track/mega_textures.hpp"
#include "track/prop_resources.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace varn::scene {

// The state of one Mega scene pass over a track's content. Main thread only.
struct MegaScenePass {
    MegaTextureCache cache;
    // The "scene" folder of the Mega model root: the images, and the families below "track-N".
    std::filesystem::path folder;
    // The track whose families are upgraded, 0..9.
    std::uint32_t track = 0;
    // Families replaced by an upgraded model.
    std::uint64_t families = 0;
};

// A pass over `track` with the folders of `mega_root` and an empty cache.
MegaScenePass start_mega_scene_pass(std::filesystem::path const& mega_root, std::uint32_t track);

// Upgrades the textures of `model` (with `palette`) and of `prepared` (without), then replaces both
// by the family's GLB file "track-N/<family>.glb" when that holds exactly the game's structure and
// transforms and all its textures decode; counts it in `families`. A refused file writes one "Mega
// scenery unavailable: " line to std::clog and keeps the game's model; a missing one, or a model
// without nodes, is silent. `prepared` is null for a family without prepared meshes. Throws only
// what apply_mega_textures throws.
void apply_mega_scenery_family(MegaScenePass& pass, ModelContainer& model, Terrain* prepared,
                               std::string_view family, std::span<std::uint8_t const> palette);

// apply_mega_scenery_family over a prop family: its actor table in the place of the nodes, and its
// prepared meshes rebuilt through the family's node-to-actor map, a chunk of a node that no actor
// stands for (a static root's) keeping the game's mesh; no palette. Throws what that throws.
void apply_mega_prop_family(MegaScenePass& pass, PropResources& props, std::string_view family);

// The "moving" and then the "rotorcraft" family of the horizon content, with its palette, compared
// with the models as the horizon loader left them. Throws what apply_mega_scenery_family throws.
void apply_mega_horizon_families(MegaScenePass& pass, HorizonContent& horizon);

// Writes "Mega scene: N model families, M shared WebP textures" to std::clog unless both are 0.
void write_mega_scene_summary(MegaScenePass const& pass);

} // namespace varn::scene
