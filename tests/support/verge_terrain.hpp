#pragma once

#include "data/terrain.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varn::test {

// A synthetic terrain of square cells, two triangles each, with four vertices of its own per cell
// (neighbouring cells share their corner positions exactly). Heights follow a gentle slope.
struct VergeTerrainSpec {
    int columns = 20;    // cells along x
    int rows = 8;        // cells along z
    int chunk_cells = 8; // cells per chunk side
    float cell = 1.0f;   // world units per cell
    // The material of the cell at (column, row), an index into the textures (negative: none).
    std::function<std::int16_t(int column, int row)> material;
    // Cells drawn with blend-image coordinates: `across` runs 0..1 over the cell in x (0 on the low-x
    // side) and `along` 0..1 over every eight rows in z. u is `across` and v `along`, or swapped
    // with `transposed`.
    bool transposed = false;
    // Moves the low-x edge of every odd chunk column by this far along +x, leaving a crack.
    float seam_gap = 0.0f;
    std::uint8_t attribute_last = 0xFF; // the last byte of every face's attribute word
};

// The terrain of `spec` with `textures` as its texture list.
Terrain make_verge_terrain(VergeTerrainSpec const& spec, std::vector<ModelContainer::Texture> textures);

// A texture named `name` holding a 4 x 4 image of one colour: an upgraded WebP image with `webp`,
// else the game's 8-bit BMP.
ModelContainer::Texture verge_texture(std::string name, bool webp,
                                      std::array<std::uint8_t, 4> rgba = {90, 140, 60, 255});

// A period of ten columns: four grass (texture 0), one blend cell (texture 2, grass on its low-x
// side), four gravel (texture 1), one grass cell bordering the gravel directly.
std::int16_t verge_column_pattern(int column, int row);

} // namespace varn::test
