#pragma once

#include "data/terrain.hpp"
#include "scene/terrain/blend_split.hpp"
#include "scene/terrain/planar_mapping.hpp"
#include "scene/terrain/verge_blend.hpp"
#include "scene/terrain/verge_strips.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace varn::scene {

// The top-down texture coordinates of one triangle's corners.
struct PlanarTexcoords {
    std::array<std::array<float, 2>, 3> uv{};
    bool tiled = true;
};

// What the terrain draws over its plain triangles at detail 4. Per-chunk, per-triangle tables are
// either empty or sized to every chunk and triangle.
struct VergeLayers {
    std::vector<std::optional<PlanarTextureScale>> planar_scales; // per terrain texture
    std::vector<std::vector<std::optional<PlanarTexcoords>>> planar_texcoords;
    std::optional<std::size_t> grass_texture;
    std::optional<std::size_t> gravel_texture;
    std::vector<std::vector<std::optional<VergeBlendSplit>>> blend_splits;
    VergeBlend verge_blend;
    VergeStrips verge_strips;
};

// The verge layers of `terrain`: the verge passes when `verges` and a track are given, the track's
// grass and gravel textures, the planar re-mapping and the blend splits. Below detail 4 (`verges`
// false) or without a track only the (empty) texture scales are sized. Throws std::out_of_range for
// a vertex or material outside the terrain, and what the verge passes throw.
VergeLayers build_verge_layers(Terrain const& terrain, bool verges, std::optional<unsigned> track);

} // namespace varn::scene
