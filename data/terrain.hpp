#pragma once

#include "data/model_container.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varn {

// One mesh placed by one node, transformed into world space by a 16.16 node matrix.
struct TerrainChunk {
    std::uint32_t node = 0;    // the node that placed the mesh
    std::uint32_t variant = 0; // position of the mesh in that node's variant list
    std::int32_t x = 0, z = 0; // 16.16 translation (m12, m14) of the matrix used: the ground position
    std::string name;
    std::vector<ModelContainer::Vertex> vertices;
    std::vector<ModelContainer::Face> faces;
    std::vector<std::array<float, 3>> ghost_positions;
    std::vector<std::uint8_t> face_flags; // one per face
};

// Face flag: the lighting paints the face's vertices a fixed grey, and the verges leave the face out.
inline constexpr std::uint8_t face_flag_fixed_grey = 0x80;

// A track's ground as flat world-space chunks, with the sector positions of its nodes.
struct Terrain {
    struct Sector {
        std::int32_t x = 0, z = 0; // 16.16
    };
    std::vector<TerrainChunk> chunks;
    std::vector<ModelContainer::Texture> textures;
    std::vector<Sector> sectors; // nodes 1.. in order
};

// Reads a terrain container: one chunk per mesh of every node, each by the node's own matrix.
// Throws std::runtime_error "KR3D: ..." for a bad container, "Terrain: ..." for a bad field, and
// "Terrain: copied geometry exceeds the format's ceiling" before copying when the chunks would
// hold more than 255 x 65535 vertices or faces in all (one node's 255 variants of the largest mesh).
Terrain read_terrain(std::span<std::uint8_t const> bytes);

} // namespace varn
