/*
 * Builds a GPU-resident triangle mesh from vertex and attribute data and gives its storage back
 * when the mesh dies. `create` checks the stream lengths, uploads either into a place in the
 * shared arena or into a buffer of the mesh's own, and hands that storage to the matching
 * constructor. Whether `arena` is null later tells the destructor which of the two to undo.
 */
#include "gpu/world_mesh.hpp"

#include "gpu/renderer.hpp"
#include "gpu/storage_upload.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>

namespace varn::gpu {

namespace {

bool all_opaque(std::vector<DynamicVertex> const& vertices)
{
    return std::all_of(vertices.begin(), vertices.end(),
                       [](DynamicVertex const& v) { return (v.colour >> 24) == 0xFFu; });
}

} // namespace

bool world_mesh_streams_fit(std::uint64_t vertex_count, std::uint64_t attribute_count) noexcept
{
    // Dividing the limit by the 32-byte vertex avoids multiplying a huge count: 0xFFFFFFE0 / 32 is
    // 134217727, so an accepted stream's byte size fits 32 bits.
    if (vertex_count == 0 || vertex_count % 3 != 0 || vertex_count > 0xFFFFFFE0u / sizeof(DynamicVertex)) {
        return false;
    }
    // With attributes each vertex takes 64 bytes, so the limit halves to 67108863 vertices.
    return attribute_count == 0 ||
           (attribute_count == vertex_count && vertex_count <= 0x7FFFFFE0u / sizeof(DynamicVertex));
}

WorldMesh::WorldMesh(SDL_GPUDevice* device_in, SDL_GPUBuffer* buffer_in,
                     std::vector<DynamicVertex> vertices_in, std::vector<MeshAttribute> attributes_in)
    : device(device_in), buffer(buffer_in), vertices(std::move(vertices_in)),
      attributes(std::move(attributes_in)), opaque_colours(all_opaque(vertices))
{
}

// Members initialise in declaration order: `buffer` must read `place.block` before `arena` moves
// it away, and `opaque_colours` must follow `vertices`.
WorldMesh::WorldMesh(SDL_GPUDevice* device_in, MeshArenaPlace place, std::vector<DynamicVertex> vertices_in)
    : device(device_in), buffer(place.block->buffer.get()), arena(std::move(place.block)),
      first_vertex(place.first_vertex), vertices(std::move(vertices_in)), opaque_colours(all_opaque(vertices))
{
}

WorldMesh::~WorldMesh()
{
    if (arena != nullptr) {
        release_place(*arena, first_vertex, vertex_count());
    } else if (buffer != nullptr) {
        Release{device}(buffer);
    }
}

std::shared_ptr<WorldMesh> WorldMesh::create(Renderer& renderer, std::vector<DynamicVertex> vertices,
                                             std::vector<MeshAttribute> attributes)
{
    if (!world_mesh_streams_fit(vertices.size(), attributes.size())) {
        throw std::runtime_error("World mesh requires complete triangles within GPU address capacity");
    }
    StorageUploadNames const names{.create = "Create resident world mesh",
                                   .slot = "world mesh",
                                   .map = "Map world mesh upload",
                                   .acquire = "Acquire mesh upload commands",
                                   .begin = "Begin mesh copy",
                                   .submit = "Submit world mesh upload"};
    std::optional<MeshArenaPlace> place;
    // The arena may also decline, leaving `place` empty; the mesh then gets its own buffer below.
    if (attributes.empty()) {
        place = renderer.mesh_arena().place(renderer.device(), static_cast<std::uint32_t>(vertices.size()));
    }
    if (place) {
        try {
            upload_to_storage_buffer(renderer, place->block->buffer.get(),
                                     {std::as_bytes(std::span(vertices))}, names,
                                     place->first_vertex * static_cast<std::uint32_t>(sizeof(DynamicVertex)));
            return std::make_shared<WorldMesh>(renderer.device(), *place, std::move(vertices));
        } catch (...) {
            // No mesh exists yet to return the place. `vertices` still has its full size, because
            // make_shared allocates before the constructor takes the vector.
            release_place(*place->block, place->first_vertex, static_cast<std::uint32_t>(vertices.size()));
            throw;
        }
    }
    BufferPtr buffer = upload_storage_buffer(
        renderer, {std::as_bytes(std::span(vertices)), std::as_bytes(std::span(attributes))}, names);
    auto mesh = std::make_shared<WorldMesh>(renderer.device(), buffer.get(), std::move(vertices),
                                            std::move(attributes));
    // Let go only once the mesh exists: if make_shared throws, `buffer` still frees the storage.
    buffer.release();
    return mesh;
}

} // namespace varn::gpu
