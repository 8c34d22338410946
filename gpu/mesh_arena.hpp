#pragma once

#include "gpu/release.hpp"

#include <SDL3/SDL_gpu.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace varn::gpu {

// One storage buffer shared by many small resident meshes, and its free vertex ranges.
struct MeshArenaBlock {
    BufferPtr buffer;
    std::map<std::uint32_t, std::uint32_t> free; // first vertex -> vertex count, none touching
};

// Where a mesh's vertex stream lives in a block.
struct MeshArenaPlace {
    std::shared_ptr<MeshArenaBlock> block;
    std::uint32_t first_vertex = 0;
};

// Storage for resident meshes without attributes. Terrain and scenery are many meshes of a few
// dozen triangles; in one buffer their draws need no storage rebind between them, and draws of one
// state over neighbouring meshes merge into one. A block lives while a mesh holds it. Main thread
// only.
class MeshArena {
  public:
    static constexpr std::uint32_t block_vertices = 1u << 17; // 4 MiB of vertices a block

    // A free range of `vertices` vertices, in a new block when no block has room; none for more
    // than a block holds. Throws std::runtime_error "Create mesh arena: <SDL error>".
    std::optional<MeshArenaPlace> place(SDL_GPUDevice* device, std::uint32_t vertices);

  private:
    std::vector<std::weak_ptr<MeshArenaBlock>> blocks_;
};

// Gives `count` vertices from `first` back to the block, joining them with free neighbours.
void release_place(MeshArenaBlock& block, std::uint32_t first, std::uint32_t count);

} // namespace varn::gpu
