#pragma once

#include "data/terrain.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace varn::scene {

struct VergeBlend;

// One terrain triangle examined by the verge generation.
struct VergeCandidate {
    std::uint64_t chunk = 0;
    std::uint64_t triangle = 0;
    std::uint8_t blend = 0;
    std::uint8_t candidate = 0;
};

using VergeKey = std::array<float, 3>; // a point, ordered by x, then y, then z
using VertexMap = std::map<VergeKey, std::vector<std::size_t>>;
// Per chunk, per vertex: the normal the chunk lighting uses instead of the vertex's own.
using NormalOverrides = std::vector<std::vector<std::optional<std::array<float, 3>>>>;

// At every boundary point whose records are all candidates, gives the terrain vertices exactly at
// that point their averaged normal when each lies within 15 degrees of it; other points keep their
// normals. Throws std::out_of_range for a boundary point missing from `vertex_map` or a record,
// vertex or override outside the terrain.
void smooth_boundary_normals(Terrain const& terrain, std::vector<VergeCandidate> const& records,
                             VertexMap const& vertex_map, std::set<VergeKey> const& boundary,
                             NormalOverrides& overrides);

// Sizes `blend.decals_by_triangle` to the terrain's chunks and triangles (keeping lists already
// there) and lists every decal under its chunk and triangle, in decal order. Throws
// std::out_of_range for a decal outside the terrain.
void index_decals_by_triangle(Terrain const& terrain, VergeBlend& blend);

} // namespace varn::scene
