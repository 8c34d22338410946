#include "gpu/world_mesh.hpp"

#include "gpu/renderer.hpp"
#include "gpu/storage_upload.hpp"

#include <span>
#include <stdexcept>

namespace varn::gpu {

WorldMesh::WorldMesh(SDL_GPUDevice* device_in, SDL_GPUBuffer* buffer_in,
                     std::vector<DynamicVertex> vertices_in, std::vector<MeshAttribute> attributes_in)
    : device(device_in), buffer(buffer_in), vertices(std::move(vertices_in)),
      attributes(std::move(attributes_in))
{
}

WorldMesh::~WorldMesh()
{
    if (buffer != nullptr) {
        SDL_ReleaseGPUBuffer(device, buffer);
    }
}

std::shared_ptr<WorldMesh> WorldMesh::create(Renderer& renderer, std::vector<DynamicVertex> vertices,
                                             std::vector<MeshAttribute> attributes)
{
    std::uint64_t const vertex_bytes = vertices.size() * sizeof(DynamicVertex);
    std::uint64_t const attribute_bytes = attributes.size() * sizeof(MeshAttribute);
    bool const valid = !vertices.empty() && vertices.size() % 3 == 0 &&
                       (attributes.empty() ? vertex_bytes <= 0xFFFFFFE0u
                                           : vertex_bytes <= 0x7FFFFFE0u && attribute_bytes == vertex_bytes);
    if (!valid) {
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
