#pragma once

#include "scene/draw/car_lamps.hpp"
#include "scene/draw/model_source.hpp"
#include "scene/draw/resident_mesh.hpp"
#include "scene/terrain/model_textures.hpp"
#include "track/car_livery.hpp"

#include <SDL3/SDL_gpu.h>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace varn::scene {

// The v range that a car's "ListA"/"ListB" texture shows of its identity's row.
struct ListRange {
    float low = 0.0f;
    float high = 0.0f;
    std::uint8_t valid = 0;
};

// The drawable form of one model container: resident meshes, GPU textures, livery and lamp data of
// car models, and the node hierarchy in the orders the draw walks. Built once on the main thread;
// only node matrices may be adjusted by the owner afterwards. The GPU objects are shared with the
// caches.
struct SceneModel {
    // Builds the model from `source` (moved in) with the two caches. `palette` (may be empty)
    // decodes game textures; `render_id` 0..10 and `lamps` matter for car models only;
    // `on_demand_names` serves named game textures from the on-demand name table. Throws
    // std::runtime_error "Scene model parent must precede child", "Car livery requires an original
    // render ID within 0..10", std::out_of_range for a mesh, texture or corner reference outside the
    // model and for a lamp piece whose texture the model lacks ("Car lamp piece names a texture the
    // model lacks"), and what the caches throw.
    SceneModel(ModelTextures& textures, ModelMeshes& meshes, ModelSource source,
               std::span<std::uint8_t const> palette, std::uint32_t render_id, bool car, bool lamps,
               bool on_demand_names);

    ModelContainer model;
    CarMeshVariants texture_variants; // all -1 for other than car models
    std::vector<std::shared_ptr<SDL_GPUTexture>> textures;
    std::vector<bool> mipmapped;
    std::vector<bool> indexed;
    std::vector<ListRange> list_ranges;
    std::vector<CarLampModelTriangle> lamps;
    std::vector<std::shared_ptr<SDL_GPUTexture>> red_emission;   // sized only with lamps
    std::vector<std::shared_ptr<SDL_GPUTexture>> white_emission; // sized only with lamps
    std::vector<std::uint32_t> node_root;
    std::vector<std::uint32_t> node_order;                // depth-first pre-order of all nodes
    std::vector<std::vector<std::uint32_t>> root_subtree; // a root's tree in pre-order; empty otherwise
    std::vector<bool> wheel_subtree;                      // below a wheel of a car model with ghost positions
    bool legacy = true; // no WebP texture and, for a car, no ghost positions
    std::vector<ResidentMesh> meshes;
};

} // namespace varn::scene
