#pragma once

// Shared by the terrain and static model readers: world-space copies of container meshes,
// computed from the raw 16.16 fields of the file.

#include "data/byte_reader.hpp"
#include "data/model_container.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varn {

struct ContainerReading {
    // Parses `bytes` and indexes its mesh records; `message` is thrown for a read outside the input.
    ContainerReading(std::span<std::uint8_t const> bytes, char const* message);

    ByteReader in;
    ModelContainer model;
    std::vector<std::uint64_t> mesh_offsets;
    // Raw normals per mesh; each copy writes its rotated normals back.
    std::vector<std::vector<std::array<std::int32_t, 3>>> normals;

    // The raw 16.16 matrix of the node record at `at`.
    std::array<std::int32_t, 16> raw_matrix(std::uint64_t at) const;
};

// One copy of mesh `mesh` transformed by the raw node matrix `m`.
ModelContainer::Mesh copy_container_mesh(ContainerReading& reading, std::size_t mesh,
                                         std::array<std::int32_t, 16> const& m);

} // namespace varn
