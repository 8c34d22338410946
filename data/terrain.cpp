/*
 * Flattens a container into world-space chunks, so a mesh used by several nodes is copied once for
 * each use. A first walk totals the sizes before anything is copied; the second keeps the node
 * index and the byte offset of the node's record in step, because matrices and face flags come
 * from the raw bytes.
 */
#include "data/terrain.hpp"

#include "data/container_mesh.hpp"

namespace varn {

Terrain read_terrain(std::span<std::uint8_t const> bytes)
{
    ContainerReading reading(bytes, "Terrain: truncated original field");
    ByteReader const& in = reading.in;
    CopiedGeometry copies;
    for (ModelContainer::Node const& node : reading.model.nodes)
        for (std::uint16_t const mesh : node.variants)
            if (mesh != 0xFFFF)
                copies.add(reading.model.meshes[mesh],
                           "Terrain: copied geometry exceeds the format's ceiling");
    Terrain terrain;
    terrain.textures = std::move(reading.model.textures);
    std::uint64_t at = in.u32(20);
    for (std::size_t i = 0; i < reading.model.nodes.size(); ++i) {
        std::array<std::int32_t, 16> const m = reading.raw_matrix(at);
        // Node 0 gets no sector, so the position of node i is at sectors[i - 1].
        if (i != 0)
            terrain.sectors.push_back({m[12], m[14]});
        std::vector<std::uint16_t> const& variants = reading.model.nodes[i].variants;
        for (std::size_t k = 0; k < variants.size(); ++k) {
            if (variants[k] == 0xFFFF)
                continue;
            ModelContainer::Mesh mesh = copy_container_mesh(reading, variants[k], m);
            TerrainChunk chunk;
            chunk.node = static_cast<std::uint32_t>(i);
            chunk.variant = static_cast<std::uint32_t>(k);
            chunk.x = m[12];
            chunk.z = m[14];
            // Faces follow the 48 bytes and the 32-byte vertices, 24 bytes each with the flag
            // last. With 10 vertices they start 368 bytes into the mesh, and face 2 has its flag
            // at 368 + 48 + 23 = 439. Both counts are needed before the vectors are moved out
            // below.
            std::uint64_t const faces =
                reading.mesh_offsets[variants[k]] + 48 + 32 * std::uint64_t{mesh.vertices.size()};
            chunk.face_flags.reserve(mesh.faces.size());
            for (std::uint64_t f = 0; f < mesh.faces.size(); ++f)
                chunk.face_flags.push_back(in.u8(faces + 24 * f + 23));
            chunk.name = std::move(mesh.name);
            chunk.vertices = std::move(mesh.vertices);
            chunk.faces = std::move(mesh.faces);
            chunk.ghost_positions = std::move(mesh.ghost_positions);
            terrain.chunks.push_back(std::move(chunk));
        }
        at += in.u32(at);
    }
    return terrain;
}

} // namespace varn
