/*
 * Turns a container's bytes into placed geometry for its marked root groups and returns the parsed
 * container beside it. The node list is walked twice with the same selection: first to total the
 * meshes to be copied, so that too large a total throws before any copy, then to copy and place
 * them.
 */
#include "data/static_model.hpp"

#include "data/container_mesh.hpp"

namespace varn {
namespace {

constexpr std::uint32_t static_group_flag = 0x20000000u;

} // namespace

StaticModel read_static_model(std::span<std::uint8_t const> bytes)
{
    ContainerReading reading(bytes, "Static model: truncated original field");
    ByteReader const& in = reading.in;
    CopiedGeometry copies;
    bool counted = false;
    // A root's flag holds for the nodes after it until the next root, so this relies on each root
    // being listed before its descendants.
    for (ModelContainer::Node const& node : reading.model.nodes) {
        if (node.parent == -1)
            counted = (node.id_flags & static_group_flag) != 0;
        if (!counted)
            continue;
        for (std::uint16_t const mesh : node.variants)
            if (mesh != 0xFFFF)
                copies.add(reading.model.meshes[mesh],
                           "Static model: copied geometry exceeds the format's ceiling");
    }
    StaticModel result;
    // Copied, because the whole model, textures included, is moved into the result at the end.
    result.geometry.textures = reading.model.textures;
    std::array<std::int32_t, 16> root{};
    bool group = false;
    std::uint64_t at = in.u32(20);
    for (std::size_t i = 0; i < reading.model.nodes.size(); ++i) {
        ModelContainer::Node const& node = reading.model.nodes[i];
        if (node.parent == -1) {
            root = reading.raw_matrix(at);
            group = (node.id_flags & static_group_flag) != 0;
        }
        // Steps by the record's own size before the group test; skipping this for an unmarked
        // group would leave the next root's matrix read from the wrong record.
        at += in.u32(at);
        if (!group)
            continue;
        for (std::size_t k = 0; k < node.variants.size(); ++k) {
            if (node.variants[k] == 0xFFFF)
                continue;
            ModelContainer::Mesh mesh = copy_container_mesh(reading, node.variants[k], root);
            TerrainChunk chunk;
            chunk.node = static_cast<std::uint32_t>(i);
            chunk.variant = static_cast<std::uint32_t>(k);
            chunk.x = root[12];
            chunk.z = root[14];
            chunk.face_flags.assign(mesh.faces.size(), 0);
            chunk.name = std::move(mesh.name);
            chunk.vertices = std::move(mesh.vertices);
            chunk.faces = std::move(mesh.faces);
            chunk.ghost_positions = std::move(mesh.ghost_positions);
            result.geometry.chunks.push_back(std::move(chunk));
        }
    }
    result.model = std::move(reading.model);
    return result;
}

} // namespace varn
