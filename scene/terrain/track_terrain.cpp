/*
 * Draws terrain chunks from GPU meshes that are built on demand and kept until a chunk is drawn
 * under another lighting. draw checks the view and passes each chosen chunk to draw_chunk, which
 * fetches vertex colours from colours_for, packs and uploads the triangles if needed, and copies
 * the cached records into the frame. Colours and meshes are cached separately: the colours share
 * one current lighting, while each mesh remembers its own. The verge layers and textures are fixed
 * at construction.
 */
#include "scene/terrain/track_terrain.hpp"

#include "gpu/world_mesh.hpp"

#include <stdexcept>
#include <unordered_map>

namespace varn::scene {
namespace {

// The lit colours of one chunk and the normal overrides they were computed with.
struct ChunkColourCache {
    std::vector<std::uint32_t> colours;
    // Compared as an address and never read through; together with the count it tells whether the
    // colours belong to the present override table.
    std::optional<std::array<float, 3>> const* overrides = nullptr;
    std::size_t override_count = 0;
    bool valid = false;
};

// What one chunk has on the GPU.
struct ChunkDraws {
    // Empty until the first successful build. Chunks that are not drawn keep their old mesh and
    // lighting until their next draw.
    std::optional<Lighting> built_for;
    std::vector<gpu::DrawBatch> draws; // each holds the chunk's mesh
};

} // namespace

struct TrackTerrain::Impl {
    Terrain const* terrain;
    gpu::Renderer* renderer;
    ChunkLighter light_chunk = &light_terrain_chunk;
    // The lighting of the valid entries in chunk_colours.
    std::optional<Lighting> lighting;
    // Keyed by address, so the terrain's chunk vector must not be reallocated or reordered while
    // this object lives.
    std::unordered_map<TerrainChunk const*, ChunkColourCache> chunk_colours;
    std::vector<ChunkDraws> chunk_draws;
    // Keeps the cache alive for the bare pointers held in `textures`.
    std::shared_ptr<ModelTextures> model_textures;
    std::vector<TerrainTexture> textures;
    VergeLayers layers;

    void draw_chunk(gpu::Frame& frame, CameraView const& view, Lighting const& new_lighting, std::size_t n);
    std::vector<std::uint32_t> const& colours_for(std::size_t n, Lighting const& new_lighting);
};

std::vector<std::uint32_t> const& TrackTerrain::Impl::colours_for(std::size_t n, Lighting const& new_lighting)
{
    std::span<std::optional<std::array<float, 3>> const> overrides;
    NormalOverrides const& all = layers.verge_blend.normal_overrides;
    if (!all.empty()) {
        overrides = all.at(n);
    }
    // One lighting serves the whole colour cache, so a change marks each entry stale, and drawing
    // under A, B and A again lights the chunk three times. The entries stay in the map, and their
    // vectors are handed to the lighter again.
    if (!lighting || !(*lighting == new_lighting)) {
        for (auto& entry : chunk_colours) {
            entry.second.valid = false;
        }
        lighting = new_lighting;
    }
    TerrainChunk const& chunk = terrain->chunks.at(n);
    ChunkColourCache& entry = chunk_colours[&chunk];
    // The valid flag is needed besides the comparison: a new entry has a null pointer and count 0,
    // which equals an empty override span.
    if (!entry.valid || entry.overrides != overrides.data() || entry.override_count != overrides.size()) {
        // Cleared first, so colours left half written by a throwing lighter are not taken for
        // finished ones.
        entry.valid = false;
        light_chunk(chunk, new_lighting, entry.colours, overrides);
        entry.overrides = overrides.data();
        entry.override_count = overrides.size();
        entry.valid = true;
    }
    return entry.colours;
}

void TrackTerrain::Impl::draw_chunk(gpu::Frame& frame, CameraView const& view, Lighting const& new_lighting,
                                    std::size_t n)
{
    ChunkDraws& state = chunk_draws.at(n);
    if (!state.built_for || !(*state.built_for == new_lighting)) {
        std::vector<std::uint32_t> const& colours = colours_for(n, new_lighting);
        // Built in a local object, so if packing or uploading throws, the chunk keeps its former
        // draws and lighting.
        ResidentGeometry geometry;
        append_chunk_geometry(geometry, *terrain, layers, textures, n, colours);
        if (!geometry.vertices.empty()) {
            std::shared_ptr<gpu::WorldMesh> const mesh =
                gpu::WorldMesh::create(*renderer, std::move(geometry.vertices), {});
            // The records come without a mesh, and each takes a share of the one just uploaded.
            // Replacing the records later drops the shares of the old mesh.
            for (gpu::DrawBatch& draw : geometry.draws) {
                draw.mesh = mesh;
            }
        }
        // Also an empty chunk records its lighting, so it is not rebuilt on every draw.
        state.draws = std::move(geometry.draws);
        state.built_for = new_lighting;
    }
    std::uint32_t const projection = frame.add_world_projection(view.world_projection());
    for (gpu::DrawBatch const& draw : state.draws) {
        frame.draws.push_back(draw);
        // The index belongs to this frame, so it is set on the frame's copy and the cached record
        // stays usable for other frames.
        frame.draws.back().projection = projection;
    }
}

TrackTerrain::TrackTerrain(gpu::Renderer& renderer, Terrain const& terrain, bool verges,
                           std::optional<unsigned> track, std::shared_ptr<ModelTextures> textures)
    : impl_(std::make_unique<Impl>())
{
    Impl& impl = *impl_;
    impl.terrain = &terrain;
    impl.renderer = &renderer;
    // One state per chunk, sized once; chunk_count and a draw without a list go by this size.
    impl.chunk_draws.resize(terrain.chunks.size());
    impl.model_textures = ModelTextures::shared_for(renderer, std::move(textures));
    impl.layers = build_verge_layers(terrain, verges, track);
    // Keeps the order of terrain.textures, because a face's texture number indexes both lists.
    for (ModelContainer::Texture const& texture : terrain.textures) {
        ModelTexture const acquired = impl.model_textures->acquire(texture, {}, verges, false, false);
        impl.textures.push_back({acquired.texture.get(), acquired.levels > 1, acquired.indexed});
    }
}

// The destructor and moves are defined here because std::unique_ptr needs the complete Impl to
// delete it.
TrackTerrain::~TrackTerrain() = default;
TrackTerrain::TrackTerrain(TrackTerrain&&) noexcept = default;
TrackTerrain& TrackTerrain::operator=(TrackTerrain&&) noexcept = default;

void TrackTerrain::draw(gpu::Frame& frame, CameraView const& view, Lighting const& lighting,
                        std::span<unsigned const> chunks, bool use_chunk_list)
{
    // Checked before the first chunk, so a bad view neither builds a mesh nor adds to the frame.
    view.validate();
    if (!use_chunk_list) {
        for (std::size_t n = 0; n < impl_->chunk_draws.size(); ++n) {
            impl_->draw_chunk(frame, view, lighting, n);
        }
        return;
    }
    // An index listed twice is drawn twice but built at most once, as the second pass finds the
    // lighting unchanged.
    for (unsigned n : chunks) {
        if (n >= impl_->terrain->chunks.size() || n >= impl_->chunk_draws.size()) {
            throw std::out_of_range("Terrain chunk index is outside the terrain");
        }
        impl_->draw_chunk(frame, view, lighting, n);
    }
}

gpu::Frame TrackTerrain::draw(CameraView const& view, Lighting const& lighting,
                              std::span<unsigned const> chunks, bool use_chunk_list)
{
    gpu::Frame frame;
    frame.clear_colour = {16.0f / 255.0f, 24.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    draw(frame, view, lighting, chunks, use_chunk_list);
    return frame;
}

std::size_t TrackTerrain::chunk_count() const
{
    return impl_->chunk_draws.size();
}

std::vector<gpu::DrawBatch> const& TrackTerrain::chunk_draws(std::size_t chunk) const
{
    return impl_->chunk_draws.at(chunk).draws;
}

std::optional<Lighting> const& TrackTerrain::chunk_lighting(std::size_t chunk) const
{
    return impl_->chunk_draws.at(chunk).built_for;
}

std::span<TerrainTexture const> TrackTerrain::textures() const
{
    return impl_->textures;
}

VergeLayers const& TrackTerrain::verge_layers() const
{
    return impl_->layers;
}

std::shared_ptr<ModelTextures> const& TrackTerrain::model_textures() const
{
    return impl_->model_textures;
}

void TrackTerrain::set_chunk_lighter(ChunkLighter lighter)
{
    // Does not touch the caches: chunks already built keep their colours until they are drawn
    // under another lighting.
    impl_->light_chunk = std::move(lighter);
}

} // namespace varn::scene
