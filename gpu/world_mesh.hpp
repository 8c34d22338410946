#pragma once

#include "gpu/mesh_arena.hpp"
#include "gpu/vertex.hpp"

#include <SDL3/SDL_gpu.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace varn::gpu {

class Renderer;

// Per-vertex attribute record of a resident model mesh.
struct MeshAttribute {
    float normal[3] = {};
    std::uint32_t ghost_flag = 0; // 1: the ghost car draws this corner at `ghost`
    float ghost[3] = {};
    std::uint32_t reserved = 0;
};
static_assert(sizeof(MeshAttribute) == 32);

// Whether streams of these lengths make a world mesh: whole triangles, at least one, an attribute
// stream empty or as long as the vertex stream, and the buffer within GPU address capacity.
bool world_mesh_streams_fit(std::uint64_t vertex_count, std::uint64_t attribute_count) noexcept;

// A GPU-resident list of whole triangles: a storage buffer holding the vertex stream, followed by
// the attribute stream when there is one. A mesh without attributes lives in a block of the
// renderer's mesh arena from `first_vertex`, others own their buffer from its start. Immutable; the
// storage goes back with the last owner.
class WorldMesh {
  public:
    // Validates the streams, uploads them through the renderer's upload ring and returns the mesh.
    // Throws "World mesh requires complete triangles within GPU address capacity" for an empty,
    // incomplete or oversized stream, or an attribute stream of another size; SDL failures through
    // check_sdl (a failed upload gives its arena place back). Main thread only.
    static std::shared_ptr<WorldMesh> create(Renderer& renderer, std::vector<DynamicVertex> vertices,
                                             std::vector<MeshAttribute> attributes);

    // Takes ownership of `buffer`; used by create.
    WorldMesh(SDL_GPUDevice* device, SDL_GPUBuffer* buffer, std::vector<DynamicVertex> vertices,
              std::vector<MeshAttribute> attributes);
    // Holds its place in an arena block; used by create.
    WorldMesh(SDL_GPUDevice* device, MeshArenaPlace place, std::vector<DynamicVertex> vertices);
    ~WorldMesh();
    WorldMesh(WorldMesh const&) = delete;
    WorldMesh& operator=(WorldMesh const&) = delete;

    // Number of vertices of the vertex stream.
    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(vertices.size()); }

    SDL_GPUDevice* const device;
    SDL_GPUBuffer* const buffer;
    std::shared_ptr<MeshArenaBlock> const arena; // null when the mesh owns `buffer`
    std::uint32_t const first_vertex = 0;        // where the vertex stream starts in `buffer`
    std::vector<DynamicVertex> const vertices;
    std::vector<MeshAttribute> const attributes;
    // Every vertex colour at full alpha: found once here, read by every draw's choice of program.
    bool const opaque_colours;
};

} // namespace varn::gpu
