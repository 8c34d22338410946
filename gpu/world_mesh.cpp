#include "gpu/world_mesh.hpp"

#include "gpu/renderer.hpp"
#include "gpu/storage_upload.hpp"

#include <span>
#include <stdexcept>

namespace varn::gpu {

bool world_mesh_streams_fit(std::uint64_t vertex_count, std::uint64_t attribute_count) noexcept
{
    if (vertex_count == 0 || vertex_count % 3 != 0 || vertex_count > 0xFFFFFFE0u / sizeof(DynamicVertex)) {
        return false;
    }
    return attribute_count == 0 ||
           (attribute_count == vertex_count && vertex_count <= 0x7FFFFFE0u / sizeof(DynamicVertex));
}

WorldMesh::WorldMesh(SDL_GPUDevice* device_in, SDL_GPUBuffer* buffer_in,
                     std::vector<DynamicVertex> vertices_in, std::vector<MeshAttribute> attributes_in)
    : device(device_in), buffer(buffer_in), vertices(std::move(vertices_in)),
      attributes(std::move(attributes_in))
{
}

WorldMesh::~WorldMesh()
{
    if (buffer != nullptr) {
        Release{device}(buffer);
    }
}

std::shared_ptr<WorldMesh> WorldMesh::create(Renderer& renderer, std::vector<DynamicVertex> vertices,
                                             std::vector<MeshAttribute> attributes)
{
    if (!world_mesh_streams_fit(vertices.size(), attributes.size())) {
        throw std::runtime_error("World mesh requires complete triangles within GPU address capacity");
    }
    BufferPtr buffer = upload_storage_buffer(
        renderer, {std::as_bytes(std::span(vertices)), std::as_bytes(std::span(attributes))},
        {.create = "Create resident world mesh",
         .slot = "world mesh",
         .map = "Map world mesh upload",
         .acquire = "Acquire mesh upload commands",
         .begin = "Begin mesh copy",
         .submit = "Submit world mesh upload"});
    auto mesh = std::make_shared<WorldMesh>(renderer.device(), buffer.get(), std::move(vertices),
                                            std::move(attributes));
    buffer.release();
    return mesh;
}

} // namespace varn::gpu
