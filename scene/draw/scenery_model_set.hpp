#pragma once

#include "data/terrain.hpp"
#include "gpu/draw_batch.hpp"
#include "scene/terrain/model_textures.hpp"
#include "scene/terrain/resident_geometry.hpp"
#include "scene/view/camera_view.hpp"
#include "track/lighting.hpp"

#include <SDL3/SDL_gpu.h>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace varn::gpu {
struct Frame;
class Renderer;
} // namespace varn::gpu

namespace varn::scene {

// The lit vertex colours of one scenery chunk.
struct ChunkColours {
    std::vector<std::uint32_t> colours;
    bool lit = false;
};

// What one chunk has on the GPU: the lighting it was built with and its draws (holding its mesh).
struct SceneryChunkState {
    Lighting lighting;
    bool valid = false;
    std::vector<gpu::DrawBatch> draws;
};

// The drawable form of one static scenery family: each chunk becomes its own prelit resident mesh
// on its first draw and again whenever the lighting it was lit with changes. Main thread only.
class SceneryModelSet {
  public:
    using Lighter = std::function<void(TerrainChunk const&, Lighting const&, std::vector<std::uint32_t>&,
                                       std::span<std::optional<std::array<float, 3>> const>)>;

    // Borrows `source`, which must outlive the set, and acquires its textures. Throws what the
    // texture cache throws.
    SceneryModelSet(Terrain const& source, ModelTextures& textures);

    // Appends chunk `chunk`'s triangles lit by `lighting` to `builder`, relighting its colours when
    // they belong to another lighting. Throws std::out_of_range for a chunk, vertex, colour or
    // texture index outside the set, std::bad_function_call without a lighter, and what the lighter
    // and append_resident_geometry throw.
    void append_chunk(std::size_t chunk, Lighting const& lighting, ResidentGeometry& builder);

    // Makes `state` (of chunk `chunk`) resident for `lighting` when it is not, then appends its draws
    // seen through `view` to `frame`. A failed rebuild leaves `state` as it was. Throws what
    // append_chunk, gpu::WorldMesh::create and gpu::Frame::add_world_projection throw.
    void draw_chunk(SceneryChunkState& state, gpu::Frame& frame, gpu::Renderer& renderer,
                    CameraView const& view, Lighting const& lighting, std::size_t chunk);
    // The same with the set's own state of the chunk; std::out_of_range for a bad chunk.
    void draw_chunk(gpu::Frame& frame, gpu::Renderer& renderer, CameraView const& view,
                    Lighting const& lighting, std::size_t chunk);

    Terrain const* source;
    std::vector<std::shared_ptr<SDL_GPUTexture>> textures;
    std::vector<bool> mipmapped;
    std::vector<bool> indexed;
    Lighter lighter;
    Lighting lighting;
    bool lighting_valid = false;
    std::unordered_map<TerrainChunk const*, ChunkColours> colour_cache;
    std::vector<SceneryChunkState> chunk_states;
};

} // namespace varn::scene
