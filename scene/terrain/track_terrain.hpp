#pragma once

#include "data/terrain.hpp"
#include "gpu/draw_batch.hpp"
#include "gpu/frame.hpp"
#include "scene/terrain/model_textures.hpp"
#include "scene/terrain/terrain_geometry.hpp"
#include "scene/terrain/verge_layers.hpp"
#include "scene/view/camera_view.hpp"
#include "track/lighting.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::scene {

// The drawable ground of one track scene: chunks lit per vertex on the processor, each packed into
// one resident mesh on its first draw and rebuilt only when it is drawn with another lighting. At
// detail 4 it also carries the verge layers. Main thread only; the terrain and the renderer must
// outlive it, and it must be destroyed before the renderer.
class TrackTerrain {
  public:
    using ChunkLighter = std::function<void(TerrainChunk const&, Lighting const&, std::vector<std::uint32_t>&,
                                            std::span<std::optional<std::array<float, 3>> const>)>;

    // Borrows `terrain`; `verges` is is_mega(detail) and `track` the scene's track at the Mega detail.
    // Acquires every terrain texture (with mipmaps when `verges`) from `textures`, or from a new cache
    // when it is empty. Throws std::runtime_error "Shared model textures require the same renderer"
    // for a cache of another renderer, std::out_of_range for a vertex or material outside the
    // terrain, and what the texture cache and the verge passes throw.
    TrackTerrain(gpu::Renderer& renderer, Terrain const& terrain, bool verges, std::optional<unsigned> track,
                 std::shared_ptr<ModelTextures> textures);
    ~TrackTerrain();
    TrackTerrain(TrackTerrain&&) noexcept;
    TrackTerrain& operator=(TrackTerrain&&) noexcept;

    // Appends the draws of the chunks to `frame` through `view`: every chunk in order, or with
    // `use_chunk_list` exactly the listed ones in list order. A chunk is (re)built first when it was
    // built for another lighting. Throws the view's std::runtime_error, std::out_of_range for a
    // chunk index at or beyond the chunk count (chunks drawn before it stay in the frame), "Too many
    // world projections", and what the lighting, append_chunk_geometry and gpu::WorldMesh::create
    // throw; a failed rebuild leaves that chunk as it was.
    void draw(gpu::Frame& frame, CameraView const& view, Lighting const& lighting,
              std::span<unsigned const> chunks, bool use_chunk_list);
    // The terrain alone in a new frame cleared to (16, 24, 32)/255. Throws what draw throws.
    gpu::Frame draw(CameraView const& view, Lighting const& lighting, std::span<unsigned const> chunks,
                    bool use_chunk_list);

    std::size_t chunk_count() const;
    // The cached draws of a chunk (empty before its first draw) and the lighting they were built for;
    // std::out_of_range for a bad chunk.
    std::vector<gpu::DrawBatch> const& chunk_draws(std::size_t chunk) const;
    std::optional<Lighting> const& chunk_lighting(std::size_t chunk) const;
    std::span<TerrainTexture const> textures() const;
    VergeLayers const& verge_layers() const;
    std::shared_ptr<ModelTextures> const& model_textures() const;

    // Replaces the per-chunk lighting (scene::light_terrain_chunk), e.g. to observe relighting.
    void set_chunk_lighter(ChunkLighter lighter);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace varn::scene
