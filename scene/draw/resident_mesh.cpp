/*
 * Turns the indexed faces of a model mesh into flat streams of three corners each and has them
 * made resident on the GPU. make_resident_mesh builds the streams and the texture ranges, then
 * hands the streams to ModelMeshes::acquire, which checks them, looks them up by CRC-32 and
 * uploads them only if no identical pair is held. The state shared between calls is the cache's
 * map of meshes, which nothing here removes entries from.
 */
#include "scene/draw/resident_mesh.hpp"

#include "data/crc32.hpp"
#include "gpu/renderer.hpp"

#include <cmath>
#include <cstring>
#include <span>
#include <stdexcept>

namespace varn::scene {
namespace {

// The span borrows the vector's storage, so it is valid only while the vector lives unchanged.
template <class T> std::span<std::uint8_t const> bytes_of(std::vector<T> const& values)
{
    return {reinterpret_cast<std::uint8_t const*>(values.data()), values.size() * sizeof(T)};
}

// Equality is by bytes and not by value, so 0.0 and -0.0 count as different. The empty test keeps
// a possibly null data pointer away from memcmp.
template <class T> bool same_bytes(std::vector<T> const& a, std::vector<T> const& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool finite(std::initializer_list<float> values)
{
    for (float value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// Untextured faces: the stored colour with its first and third bytes exchanged.
std::uint32_t resident_colour(ModelContainer::Face const& face)
{
    if (face.texture >= 0) {
        return 0xFFFFFFFFu;
    }
    std::uint8_t const bytes[4] = {face.color[2], face.color[1], face.color[0], face.color[3]};
    std::uint32_t colour = 0;
    std::memcpy(&colour, bytes, 4);
    return colour;
}

} // namespace

// The renderer is held by plain pointer and not owned, so it must outlive any use of the cache
// that reaches it.
ModelMeshes::ModelMeshes(gpu::Renderer& renderer) : renderer_(&renderer) {}

std::shared_ptr<ModelMeshes> ModelMeshes::shared_for(gpu::Renderer& renderer,
                                                     std::shared_ptr<ModelMeshes> given)
{
    if (given == nullptr) {
        given = std::make_shared<ModelMeshes>(renderer);
    }
    if (given->renderer_ != &renderer) {
        throw std::runtime_error("Shared model meshes require the same renderer");
    }
    return given;
}

std::uint32_t resident_mesh_key(std::vector<gpu::DynamicVertex> const& vertices,
                                std::vector<gpu::MeshAttribute> const& attributes) noexcept
{
    // The second call continues the first checksum, so the key depends on both streams and their
    // order.
    return crc32_update(crc32(bytes_of(vertices)), bytes_of(attributes));
}

std::shared_ptr<gpu::WorldMesh> ModelMeshes::acquire(std::vector<gpu::DynamicVertex> vertices,
                                                     std::vector<gpu::MeshAttribute> attributes)
{
    if (vertices.size() != attributes.size()) {
        throw std::runtime_error("Model mesh attributes must match source corners");
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        gpu::DynamicVertex const& v = vertices[i];
        gpu::MeshAttribute const& a = attributes[i];
        if (!finite({v.x, v.y, v.z, v.u, v.v, a.normal[0], a.normal[1], a.normal[2], a.ghost[0], a.ghost[1],
                     a.ghost[2]})) {
            throw std::runtime_error("Model mesh requires finite source geometry, UVs and normals");
        }
    }
    std::vector<std::shared_ptr<gpu::WorldMesh>>& list = by_key_[resident_mesh_key(vertices, attributes)];
    // Different streams can share a CRC-32, so a key leads to a list and only a full comparison of
    // both streams decides a match.
    for (std::shared_ptr<gpu::WorldMesh> const& mesh : list) {
        if (same_bytes(mesh->vertices, vertices) && same_bytes(mesh->attributes, attributes)) {
            return mesh;
        }
    }
    std::shared_ptr<gpu::WorldMesh> mesh =
        gpu::WorldMesh::create(*renderer_, std::move(vertices), std::move(attributes));
    // Added only after creation has succeeded, so a throwing upload leaves no null entry for the
    // loop above to dereference.
    list.push_back(mesh);
    return mesh;
}

void check_resident_triangle_count(std::size_t faces)
{
    // At this limit there are 2,147,483,646 corners, and both 2 * before and a range's count of
    // six per face stay at or below 4,294,967,292, which still fits 32 unsigned bits.
    if (faces > 715'827'882u) {
        throw std::runtime_error("Model exceeds resident triangle capacity");
    }
}

ResidentMesh make_resident_mesh(ModelContainer::Mesh const& mesh, ModelMeshes& meshes)
{
    ResidentMesh out;
    if (mesh.faces.empty()) {
        return out;
    }
    check_resident_triangle_count(mesh.faces.size());
    std::vector<gpu::DynamicVertex> vertices;
    std::vector<gpu::MeshAttribute> attributes;
    vertices.reserve(mesh.faces.size() * 3);
    attributes.reserve(mesh.faces.size() * 3);
    for (ModelContainer::Face const& face : mesh.faces) {
        std::uint32_t const colour = resident_colour(face);
        auto const before = static_cast<std::uint32_t>(vertices.size());
        for (std::uint16_t index : face.vertex) {
            ModelContainer::Vertex const& source = mesh.vertices.at(index);
            gpu::DynamicVertex vertex;
            vertex.x = source.x;
            vertex.y = source.y;
            vertex.z = source.z;
            vertex.colour = colour;
            vertex.u = source.u;
            vertex.v = source.v;
            vertices.push_back(vertex);

            gpu::MeshAttribute attribute;
            attribute.normal[0] = source.nx;
            attribute.normal[1] = source.ny;
            attribute.normal[2] = source.nz;
            attribute.ghost_flag = face.ghost_hidden != 0 ? 1u : 0u;
            // Faces flagged as ghost_hidden take a separate position from the mesh's ghost list;
            // the others repeat their own, so that list may be shorter or empty when no face has
            // the flag.
            std::array<float, 3> const ghost = face.ghost_hidden != 0
                                                   ? mesh.ghost_positions.at(index)
                                                   : std::array<float, 3>{source.x, source.y, source.z};
            std::memcpy(attribute.ghost, ghost.data(), sizeof(attribute.ghost));
            attributes.push_back(attribute);
        }
        auto const texture = static_cast<std::uint16_t>(face.texture);
        // Only the last range can grow, which keeps the face order. Faces with textures 5, 5, 7, 5
        // give the ranges (5, 0, 12), (7, 12, 6) and (5, 18, 6), with texture 5 listed twice.
        if (!out.ranges.empty() && out.ranges.back().texture == texture) {
            out.ranges.back().count += 6;
        } else {
            out.ranges.push_back({texture, 2 * before, 6});
        }
    }
    out.mesh = meshes.acquire(std::move(vertices), std::move(attributes));
    return out;
}

} // namespace varn::scene
