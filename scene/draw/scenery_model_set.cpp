/*
 * Draws static scenery chunk by chunk from meshes whose vertex colours already contain the
 * lighting. Two caches stand behind this: colour_cache holds lit colours for one lighting at a
 * time, shared by the whole set, and each SceneryChunkState holds finished draws with the lighting
 * they were built for. draw_chunk calls append_chunk only when the state is stale, and
 * append_chunk calls the lighter only when the colours are.
 */
#include "scene/draw/scenery_model_set.hpp"

#include "gpu/frame.hpp"
#include "gpu/world_mesh.hpp"

#include <stdexcept>
#include <string_view>

namespace varn::scene {

SceneryModelSet::SceneryModelSet(Terrain const& source_in, ModelTextures& texture_cache)
    : source(&source_in), lighter(&light_terrain_chunk), chunk_states(source_in.chunks.size())
{
    for (ModelContainer::Texture const& texture : source->textures) {
        ModelTexture const record =
            texture.webp || texture.name.empty()
                ? texture_cache.acquire(texture, {}, texture.webp, false, false)
                : texture_cache.acquire_by_name(ModelTextures::Names::scene, texture, {}, false, false);
        textures.push_back(record.texture);
        mipmapped.push_back(record.levels > 1);
        indexed.push_back(record.indexed);
    }
}

void SceneryModelSet::append_chunk(std::size_t chunk_index, Lighting const& new_lighting,
                                   ResidentGeometry& builder)
{
    TerrainChunk const& chunk = source->chunks.at(chunk_index);
    // The valid flag is needed because a first lighting equal to the default one would otherwise
    // pass as already known. A change marks every chunk unlit but keeps the colour vectors for
    // reuse, and chunks are relit one by one when next asked for.
    if (!lighting_valid || !(lighting == new_lighting)) {
        for (auto& [address, entry] : colour_cache) {
            entry.lit = false;
        }
        lighting = new_lighting;
        lighting_valid = true;
    }
    // Keyed by the chunk's address, so the chunks of the source must not move while the set lives.
    ChunkColours& entry = colour_cache[&chunk];
    if (!entry.lit) {
        lighter(chunk, new_lighting, entry.colours, {});
        // Set only after the lighter returns; if it throws, the next call lights the chunk again.
        entry.lit = true;
    }
    bool const surface_chunk = std::string_view(chunk.name).substr(0, 6) == "DA09AD";
    for (ModelContainer::Face const& face : chunk.faces) {
        std::array<gpu::DynamicVertex, 3> corners;
        // Corners are written out per face, not shared: a vertex used by four faces appears four
        // times, with the same lit colour.
        for (int k = 0; k < 3; ++k) {
            std::uint16_t const index = face.vertex[k];
            ModelContainer::Vertex const& v = chunk.vertices.at(index);
            corners[k].x = v.x;
            corners[k].y = v.y;
            corners[k].z = v.z;
            corners[k].colour = entry.colours.at(index);
            corners[k].u = v.u;
            corners[k].v = v.v;
        }
        gpu::TextureBinding binding;
        binding.depth_test = 1;
        binding.depth_write = 1;
        // A face with a negative texture index, or whose texture is null, is still drawn, with
        // depth test and write but no texture.
        if (face.texture >= 0) {
            auto const t = static_cast<std::size_t>(face.texture);
            if (textures.at(t) != nullptr) {
                ModelContainer::Texture const& texture = source->textures[t];
                binding.texture = textures[t].get();
                binding.alpha_test = 1; // a texture is sampled
                if (texture.webp) {
                    binding.linear_filter = 1; // the WebP flag
                    binding.fragment_value = 0.5f;
                } else {
                    binding.clamp = 1; // the colour-key flag
                }
                binding.mipmapped = mipmapped[t] ? 1 : 0;
                binding.anisotropy = mipmapped[t] ? 1 : 0;
                binding.indexed_point = indexed[t] ? 1 : 0;
                binding.fragment_flag = surface_chunk && texture.name == "MegaSurface" ? 1 : 0;
            }
        }
        append_resident_geometry(builder, corners, binding);
    }
}

void SceneryModelSet::draw_chunk(SceneryChunkState& state, gpu::Frame& frame, gpu::Renderer& renderer,
                                 CameraView const& view, Lighting const& new_lighting, std::size_t chunk)
{
    // Everything is built in locals and moved into the state at the end, which is what keeps the
    // old draws usable if lighting or mesh creation throws.
    if (!state.valid || !(state.lighting == new_lighting)) {
        ResidentGeometry builder;
        append_chunk(chunk, new_lighting, builder);
        // A chunk without faces creates no mesh, yet its state becomes valid with no draws, so it
        // is not rebuilt on each frame.
        if (!builder.vertices.empty()) {
            std::shared_ptr<gpu::WorldMesh> const mesh =
                gpu::WorldMesh::create(renderer, std::move(builder.vertices), {});
            for (gpu::DrawBatch& draw : builder.draws) {
                draw.mesh = mesh;
            }
        }
        state.draws = std::move(builder.draws);
        state.lighting = new_lighting;
        state.valid = true;
    }
    std::uint32_t const projection = frame.add_world_projection(view.world_projection());
    // Copies each draw on purpose: the projection index belongs to this frame, while the cached
    // draw is used again in later frames and other views.
    for (gpu::DrawBatch draw : state.draws) {
        draw.projection = projection;
        frame.draws.push_back(std::move(draw));
    }
}

void SceneryModelSet::draw_chunk(gpu::Frame& frame, gpu::Renderer& renderer, CameraView const& view,
                                 Lighting const& new_lighting, std::size_t chunk)
{
    draw_chunk(chunk_states.at(chunk), frame, renderer, view, new_lighting, chunk);
}

} // namespace varn::scene
