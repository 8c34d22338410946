/*
 * Turns the faces of one chunk into resident triangles, each with the draw state it needs. A face
 * with a blend split is replaced by its grass and gravel pieces; another face is drawn itself,
 * then its gravel strips and decals are laid on it. The pieces are described by weights over the
 * source face, which supply their colour and, where no planar scale applies, their texture
 * coordinates. Everything ends in append_resident_geometry, so the order of the appends here is
 * the order of drawing.
 */
#include "scene/terrain/terrain_geometry.hpp"

#include <stdexcept>

namespace varn::scene {
namespace {

// The index operator of std::span does not check its range, so this gives spans the same exception
// that at() gives the vectors used below.
template <class T> T const& at(std::span<T const> span, std::size_t index)
{
    if (index >= span.size()) {
        throw std::out_of_range("Terrain index is outside its table");
    }
    return span[index];
}

std::size_t material_index(std::int16_t material)
{
    // Cast directly, -1 would become a huge index. Faces are tested for a negative texture before
    // they get here, decals rely on this throw.
    if (material < 0) {
        throw std::out_of_range("Terrain material is outside the texture list");
    }
    return static_cast<std::size_t>(material);
}

// The common state of every terrain draw.
gpu::TextureBinding base_binding(TerrainTexture const& texture)
{
    gpu::TextureBinding binding;
    binding.texture = texture.texture;
    binding.depth_test = 1;
    binding.depth_write = 1;
    binding.linear_filter = 1;
    binding.mipmapped = texture.mipmapped ? 1 : 0;
    binding.anisotropy = texture.mipmapped ? 1 : 0;
    binding.indexed_point = texture.indexed ? 1 : 0;
    return binding;
}

// An overlay or strip is blended onto ground appended before it, while base and decal pieces keep
// the depth writing of base_binding.
enum class VergeKind { base, overlay, strip, decal };

// The state of a verge draw with texture `index`; `marked` is the triangle's blend mark.
gpu::TextureBinding verge_binding(VergeLayers const& layers, std::span<TerrainTexture const> textures,
                                  std::size_t index, VergeKind kind, bool marked)
{
    gpu::TextureBinding binding = base_binding(at(textures, index));
    std::optional<PlanarTextureScale> const& scale = layers.planar_scales.at(index);
    // Planar coordinates run far beyond 1 (x = 260 over a length of 26 gives 10), so a tiled scale
    // needs repeating addressing. A texture without a scale is clamped.
    binding.clamp = scale ? (scale->tiled ? 0 : 1) : 1;
    if (kind == VergeKind::overlay || kind == VergeKind::strip) {
        // These pieces lie in the plane of their ground: the bias separates their depth from it,
        // and leaving depth unwritten keeps the ground's own values.
        binding.blend = 1;
        binding.depth_write = 0;
        binding.depth_bias = 1;
    }
    // Only an overlay on an unmarked triangle loses the anisotropy that base_binding gives a
    // mipmapped texture.
    if (kind == VergeKind::overlay && !marked) {
        binding.anisotropy = 0;
    }
    return binding;
}

// A face's corners with their lit colours in the same order, because the weights of a verge vertex
// refer to corners by position.
struct Triangle {
    std::array<TerrainVertex, 3> corners;
    std::array<std::uint32_t, 3> colours;
};

// The resident corners of verge triangles on `source`, with texture `index`.
void append_verge(ResidentGeometry& geometry, VergeLayers const& layers, Triangle const& source,
                  std::vector<VergeTriangle> const& triangles, std::size_t index,
                  gpu::TextureBinding const& binding)
{
    std::optional<PlanarTextureScale> const& scale = layers.planar_scales.at(index);
    for (VergeTriangle const& triangle : triangles) {
        std::array<gpu::DynamicVertex, 3> corners;
        for (int k = 0; k < 3; ++k) {
            VergeVertex const& v = triangle.vertices[k];
            gpu::DynamicVertex& out = corners[k];
            out.x = v.position[0];
            out.y = v.position[1];
            out.z = v.position[2];
            out.colour = v.blend_colour(source.colours);
            // Planar coordinates depend on the position alone, so pieces from neighbouring faces
            // continue the same pattern across the edge.
            if (scale) {
                std::array<float, 2> const uv = planar_texcoord(*scale, v.position);
                out.u = uv[0];
                out.v = uv[1];
            } else {
                float u = 0.0f, w = 0.0f;
                for (int c = 0; c < 3; ++c) {
                    // Weights of (0.5, 0.5, 0) on corners with u = 0, 2 and 7 give u = 1, the
                    // middle of the first edge.
                    u = u + source.corners[c].u * v.weights[c];
                    w = w + source.corners[c].v * v.weights[c];
                }
                out.u = u;
                out.v = w;
            }
        }
        append_resident_geometry(geometry, corners, binding);
    }
}

} // namespace

// A throw part way leaves the triangles appended so far in `geometry`, so a caller should build
// into a fresh object and drop it on failure, as TrackTerrain does.
void append_chunk_geometry(ResidentGeometry& geometry, Terrain const& terrain, VergeLayers const& layers,
                           std::span<TerrainTexture const> textures, std::size_t chunk_index,
                           std::span<std::uint32_t const> colours)
{
    TerrainChunk const& chunk = terrain.chunks.at(chunk_index);
    VergeBlend const& blend = layers.verge_blend;
    for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
        ModelContainer::Face const& face = chunk.faces[f];
        Triangle source;
        for (int k = 0; k < 3; ++k) {
            source.corners[k] = chunk.vertices.at(face.vertex[k]);
            source.colours[k] = at(colours, face.vertex[k]);
        }
        // An empty layer table means that the layer does not exist. Once filled, it must have an
        // entry for each chunk and face reached here, or at() throws; the tables below follow the
        // same rule.
        bool const marked = !blend.blend_triangles.empty() && blend.blend_triangles.at(chunk_index).at(f);

        if (!layers.blend_splits.empty()) {
            std::optional<VergeBlendSplit> const& split = layers.blend_splits.at(chunk_index).at(f);
            if (split) {
                // A split needs both texture indexes to be set, as value() throws on an empty one.
                std::size_t const grass = layers.grass_texture.value();
                std::size_t const gravel = layers.gravel_texture.value();
                append_verge(geometry, layers, source, {split->base}, grass,
                             verge_binding(layers, textures, grass, VergeKind::base, marked));
                append_verge(geometry, layers, source, split->overlay, gravel,
                             verge_binding(layers, textures, gravel, VergeKind::overlay, marked));
                // The split stands in for the whole face, so its own texture, strips and decals
                // are skipped.
                continue;
            }
        }

        std::optional<PlanarTexcoords> planar;
        if (!layers.planar_texcoords.empty()) {
            planar = layers.planar_texcoords.at(chunk_index).at(f);
        }
        gpu::TextureBinding binding;
        if (face.texture >= 0) {
            std::size_t const index = material_index(face.texture);
            TerrainTexture const& texture = at(textures, index);
            bool const webp = terrain.textures.at(index).webp;
            binding = base_binding(texture);
            // Alpha testing needs a texture to sample, so it stays off when the entry holds none,
            // and fragment_value is then 0 for WebP too.
            binding.alpha_test = texture.texture != nullptr ? 1 : 0;
            binding.fragment_value = texture.texture != nullptr && webp ? 0.5f : 0.0f;
            // Other formats are clamped even with planar coordinates. A WebP texture repeats when
            // it has a single mip level; a mipmapped one repeats only where this face has tiled
            // planar coordinates.
            if (!webp) {
                binding.clamp = 1;
            } else if (!texture.mipmapped || (planar && planar->tiled)) {
                binding.clamp = 0;
            } else {
                binding.clamp = 1;
            }
        } else {
            // A negative index marks a face without texture. It gets the depth and filter state of
            // base_binding and shows its place in the same draw order.
            binding.depth_test = 1;
            binding.depth_write = 1;
            binding.linear_filter = 1;
        }
        std::array<gpu::DynamicVertex, 3> corners;
        for (int k = 0; k < 3; ++k) {
            TerrainVertex const& v = source.corners[k];
            corners[k].x = v.x;
            corners[k].y = v.y;
            corners[k].z = v.z;
            corners[k].colour = source.colours[k];
            // The planar coordinates are stored per face corner, so a vertex shared by two faces
            // can have different ones in each.
            corners[k].u = planar ? planar->uv[k][0] : v.u;
            corners[k].v = planar ? planar->uv[k][1] : v.v;
        }
        append_resident_geometry(geometry, corners, binding);

        // Strips need a gravel texture that has a planar scale. The index is tested first because
        // the second condition dereferences it.
        if (layers.gravel_texture && layers.planar_scales.at(*layers.gravel_texture) &&
            !layers.verge_strips.triangles.empty()) {
            std::size_t const gravel = *layers.gravel_texture;
            append_verge(geometry, layers, source, layers.verge_strips.triangles.at(chunk_index).at(f),
                         gravel, verge_binding(layers, textures, gravel, VergeKind::strip, marked));
        }
        if (!blend.decals_by_triangle.empty()) {
            // The table holds indexes into blend.decals, and their order in the list decides which
            // decal is drawn later.
            for (std::size_t d : blend.decals_by_triangle.at(chunk_index).at(f)) {
                VergeDecal const& decal = blend.decals.at(d);
                std::size_t const index = material_index(decal.material);
                append_verge(geometry, layers, source, decal.triangles, index,
                             verge_binding(layers, textures, index, VergeKind::decal, marked));
            }
        }
    }
}

} // namespace varn::scene
