#pragma once

#include "data/model_container.hpp"
#include "gpu/world_mesh.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::scene {

// Consecutive triangles of one texture within a resident mesh, in the units of a world draw:
// `first` is twice the first vertex, `count` six per triangle.
struct ResidentRange {
    std::uint16_t texture = 0xFFFF; // 0xFFFF for untextured faces
    std::uint32_t first = 0;
    std::uint32_t count = 0;

    friend bool operator==(ResidentRange const&, ResidentRange const&) = default;
};

// A model mesh on the GPU: null mesh and no ranges for a mesh without faces.
struct ResidentMesh {
    std::shared_ptr<gpu::WorldMesh> mesh;
    std::vector<ResidentRange> ranges;
};

// The resident meshes of one renderer, shared by all its scenes: byte-identical streams are made
// resident once. Entries live as long as the cache. Main thread only.
class ModelMeshes {
  public:
    explicit ModelMeshes(gpu::Renderer& renderer);
    ModelMeshes(ModelMeshes const&) = delete;
    ModelMeshes& operator=(ModelMeshes const&) = delete;

    // `given`, or a new empty cache for `renderer` when it is empty. Throws std::runtime_error
    // "Shared model meshes require the same renderer" when `given` belongs to another renderer.
    static std::shared_ptr<ModelMeshes> shared_for(gpu::Renderer& renderer,
                                                   std::shared_ptr<ModelMeshes> given);

    // The mesh of these streams: an earlier one with identical bytes, else a new upload. Throws
    // std::runtime_error "Model mesh attributes must match source corners" when the streams differ in
    // length, "Model mesh requires finite source geometry, UVs and normals" for a non-finite value,
    // and the upload's errors (gpu::WorldMesh::create).
    std::shared_ptr<gpu::WorldMesh> acquire(std::vector<gpu::DynamicVertex> vertices,
                                            std::vector<gpu::MeshAttribute> attributes);

    gpu::Renderer& renderer() const { return *renderer_; }
    // Meshes by the CRC-32 of their vertex bytes followed by their attribute bytes.
    std::map<std::uint32_t, std::vector<std::shared_ptr<gpu::WorldMesh>>> const& meshes() const
    {
        return by_key_;
    }

  private:
    gpu::Renderer* renderer_;
    std::map<std::uint32_t, std::vector<std::shared_ptr<gpu::WorldMesh>>> by_key_;
};

// The resident form of one model mesh: three corners per face with their attribute records, and
// the ranges of consecutive faces of one texture. Throws std::runtime_error "Model exceeds resident
// triangle capacity" above 715,827,882 faces, std::out_of_range for a face naming a missing vertex
// or ghost position, and what ModelMeshes::acquire throws.
ResidentMesh make_resident_mesh(ModelContainer::Mesh const& mesh, ModelMeshes& meshes);

// The check make_resident_mesh makes first: throws std::runtime_error "Model exceeds resident
// triangle capacity" for more faces than one resident mesh holds, 715,827,882, whose three corners
// each still fit the signed 32-bit range.
void check_resident_triangle_count(std::size_t faces);

// The CRC-32 key under which ModelMeshes keeps these streams.
std::uint32_t resident_mesh_key(std::vector<gpu::DynamicVertex> const& vertices,
                                std::vector<gpu::MeshAttribute> const& attributes) noexcept;

} // namespace varn::scene
