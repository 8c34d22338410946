#pragma once

#include "tests/support/byte_writer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace varn::test {

struct HpcCellSpec {
    std::int16_t first = 0; // -1 branch, else leaf triangle count
    std::uint16_t second = 0;
};

struct HpcVertexSpec {
    std::int32_t x = 0, y = 0, z = 0;
};

struct HpcFaceSpec {
    std::array<std::uint16_t, 3> vertex{};
    std::uint16_t attribute = 0;
};

// Every field of a height-surface resource; the overrides replace the counts the writer would take
// from the vectors, so that broken variants can be written.
struct HpcSpec {
    std::int32_t origin_x = 0, origin_z = 0;
    std::array<std::vector<HpcCellSpec>, 5> cells;
    std::array<std::optional<std::int16_t>, 5> cell_counts;
    std::vector<HpcVertexSpec> vertices;
    std::optional<std::uint16_t> vertex_count;
    std::vector<HpcFaceSpec> faces;
    std::optional<std::uint16_t> face_count;
    std::vector<std::uint16_t> indices;
    std::optional<std::uint16_t> index_count;
    std::uint16_t width = 1, height = 1;
    Bytes trailing; // appended after the root height
};

Bytes write_hpc(HpcSpec const& spec);

// Appends a square leaf of two faces over [x0, x0 + size) x [z0, z0 + size) to `spec` (vertices,
// faces and index-list entries, in the winding the surface accepts) and returns its cell.
// `height` gives y at a corner. Throws std::invalid_argument for a size outside 1..181 units (a longer
// leg has no valid height plane), so no test builds a surface that answers nothing.
using HpcHeight = std::function<std::int32_t(std::int32_t x, std::int32_t z)>;
HpcCellSpec add_hpc_square(HpcSpec& spec, std::int32_t x0, std::int32_t z0, std::int32_t size,
                           HpcHeight const& height, std::uint16_t attribute = 0);

// A surface of width x height root cells over `height`. With `depth` 1 (refused: 256-unit leaves) every root
// cell is a leaf square; with more, every root cell is a branch and the first child of each branch branches
// again until level depth - 1, so that the deepest leaves lie at that level (depth 5 uses all five).
HpcSpec hpc_layered_surface(std::uint16_t width, std::uint16_t height, int depth, std::int32_t origin_x,
                            std::int32_t origin_z, HpcHeight const& ground);

// A surface of width x height root cells, every one divided evenly down to leaves of two faces at
// `leaf_level` (1..4; 0 is refused as above), all with `attribute`.
HpcSpec hpc_uniform_surface(std::uint16_t width, std::uint16_t height, int leaf_level, std::int32_t origin_x,
                            std::int32_t origin_z, HpcHeight const& ground, std::uint16_t attribute = 0);

// Empties every leaf of `spec` whose square's centre (16.16 x, z) `gap` picks, leaving a hole in the
// surface where no face lies.
using HpcGap = std::function<bool(std::int32_t x, std::int32_t z)>;
void clear_hpc_leaves(HpcSpec& spec, HpcGap const& gap);

} // namespace varn::test
