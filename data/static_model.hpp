#pragma once

#include "data/model_container.hpp"
#include "data/terrain.hpp"

#include <cstdint>
#include <span>

namespace varn {

// A fixed object: its container and the chunks of its static node groups.
struct StaticModel {
    ModelContainer model;
    Terrain geometry; // chunks of the marked groups, a copy of the textures, no sectors
};

// Reads a static model: every group under a root marked 0x20000000 is placed by that root's matrix.
// Throws std::runtime_error "KR3D: ..." for a bad container, "Static model: ..." for a bad field,
// and "Static model: copied geometry exceeds the format's ceiling" before copying when the chunks
// would hold more than 255 x 65535 vertices or faces in all (as read_terrain).
StaticModel read_static_model(std::span<std::uint8_t const> bytes);

} // namespace varn
