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

// The most vertices, and the most faces, one reading may copy in all: what a single node can place
// at the container's own limits, 255 variants (an 8-bit count) of a mesh of 65535 vertices and
// 65535 faces (16-bit counts). Real tracks stay far below; a small file that names one large mesh
// from many nodes and variants would otherwise make the readers copy gigabytes.
inline constexpr std::uint64_t max_copied_vertices = 255u * 65535u;
inline constexpr std::uint64_t max_copied_faces = 255u * 65535u;

// Running totals of the copies a reading will make, checked before anything is copied.
struct CopiedGeometry {
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;

    // Adds one copy of `mesh`; throws std::runtime_error `message` once a total exceeds its ceiling.
    void add(ModelContainer::Mesh const& mesh, char const* message);
};

// One copy of mesh `mesh` transformed by the raw node matrix `m`.
ModelContainer::Mesh copy_container_mesh(ContainerReading& reading, std::size_t mesh,
                                         std::array<std::int32_t, 16> const& m);

} // namespace varn
