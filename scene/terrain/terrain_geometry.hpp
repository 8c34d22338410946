#pragma once

#include "data/terrain.hpp"
#include "scene/terrain/resident_geometry.hpp"
#include "scene/terrain/verge_layers.hpp"

#include <SDL3/SDL_gpu.h>
#include <cstdint>
#include <span>

namespace varn::scene {

// A terrain texture as the terrain draws it.
struct TerrainTexture {
    SDL_GPUTexture* texture = nullptr; // borrowed from the model texture cache
    bool mipmapped = false;            // more than one mip level
    bool indexed = false;              // decoded from a palette image
};

// Appends the triangles of chunk `chunk` lit by `colours` (one per chunk vertex) to `geometry`:
// each triangle with its texture, or its blend split as grass and a gravel overlay, followed by
// its gravel strips and decals. `textures` has one entry per terrain texture. Throws
// std::out_of_range for a chunk, vertex, colour, material or layer index outside its table, and
// what append_resident_geometry throws.
void append_chunk_geometry(ResidentGeometry& geometry, Terrain const& terrain, VergeLayers const& layers,
                           std::span<TerrainTexture const> textures, std::size_t chunk,
                           std::span<std::uint32_t const> colours);

} // namespace varn::scene
