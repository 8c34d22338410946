/*
 * Gathers what is drawn over the plain terrain triangles: the two verge passes, re-mapped texture
 * coordinates and the splits of blend triangles. The steps run in a fixed order because later ones
 * read earlier results through the shared VergeLayers. The texture scales decide which triangles
 * get planar coordinates, and the splits need the scales, both texture indices and the first
 * pass's edge influences. A step that does not apply leaves its tables empty, so an empty table
 * has to be expected by readers.
 */
#include "scene/terrain/verge_layers.hpp"

#include "scene/terrain/terrain_point.hpp"
#include "scene/terrain/verge_tables.hpp"

#include <algorithm>
#include <string_view>

namespace varn::scene {
namespace {

std::array<TerrainVertex, 3> corners_of(TerrainChunk const& chunk, ModelContainer::Face const& face)
{
    // A vertex index past the end of the chunk throws std::out_of_range here instead of reading
    // stray memory.
    return {chunk.vertices.at(face.vertex[0]), chunk.vertices.at(face.vertex[1]),
            chunk.vertices.at(face.vertex[2])};
}

// V1: the two verge passes, the strips' normal overrides merged into the blend's.
void build_passes(VergeLayers& layers, Terrain const& terrain, unsigned track)
{
    layers.verge_blend = build_verge_blend(terrain, track);
    layers.verge_strips = build_verge_strips(terrain, track);
    NormalOverrides& blend = layers.verge_blend.normal_overrides;
    NormalOverrides const& strips = layers.verge_strips.normal_overrides;
    // Without blend overrides the table has no rows to merge into, so the strips' table is taken
    // whole, with its sizes. If that is empty too, the result stays empty.
    if (blend.empty()) {
        blend = strips;
        return;
    }
    for (std::size_t k = 0; k < strips.size(); ++k) {
        for (std::size_t l = 0; l < strips[k].size(); ++l) {
            // Only vertices the strips really override are copied; the others keep the blend's
            // normal. Where both passes set one, the strip's wins.
            if (strips[k][l]) {
                blend.at(k).at(l) = strips[k][l];
            }
        }
    }
}

} // namespace

VergeLayers build_verge_layers(Terrain const& terrain, bool verges, std::optional<unsigned> track)
{
    VergeLayers layers;
    if (verges && track) {
        build_passes(layers, terrain, *track);
    }

    // V2: the grass and gravel names, from the blend table, else from the strip table.
    std::optional<std::string_view> grass_name, gravel_name;
    // The strip table is consulted only when there is no blend row, so a track with both takes its
    // names from the blend row.
    std::optional<VergeTextures> const blend_row = track ? find_verge_textures(*track) : std::nullopt;
    if (blend_row) {
        grass_name = blend_row->grass;
        gravel_name = blend_row->gravel;
    } else if (std::optional<VergeStripTextures> const strip_row =
                   track ? find_verge_strip_textures(*track) : std::nullopt) {
        grass_name = strip_row->grass;
        gravel_name = strip_row->gravel;
    }

    // V3: the planar scales, and the grass and gravel textures (a later texture overrides). The
    // game's own images keep their coordinates: re-mapped and edge-clamped they would smear.
    bool const planar = verges && track.has_value();
    for (std::size_t i = 0; i < terrain.textures.size(); ++i) {
        ModelContainer::Texture const& texture = terrain.textures[i];
        // One entry is pushed per texture, mapped or not, so that a face's texture number indexes
        // this list directly. The 0 for a missing track goes together with a false first argument.
        layers.planar_scales.push_back(
            find_planar_texture_scale(planar && texture.webp, track.value_or(0), texture.name));
        // Both names are set together, so testing the grass name also covers the gravel name read
        // below.
        if (verges && grass_name && texture.webp) {
            if (texture.name == *grass_name) {
                layers.grass_texture = i;
            } else if (texture.name == *gravel_name) {
                layers.gravel_texture = i;
            }
        }
    }

    // V4: planar coordinates of the triangles whose texture has a scale and that face up or down.
    bool const any_scale = std::any_of(layers.planar_scales.begin(), layers.planar_scales.end(),
                                       [](auto const& scale) { return scale.has_value(); });
    if (any_scale) {
        layers.planar_texcoords.resize(terrain.chunks.size());
        for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
            TerrainChunk const& chunk = terrain.chunks[n];
            layers.planar_texcoords[n].resize(chunk.faces.size());
            for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
                ModelContainer::Face const& face = chunk.faces[f];
                // A negative number means no texture. It must be skipped before the cast, which
                // would turn it into a huge index and make at() throw.
                if (face.texture < 0) {
                    continue;
                }
                std::optional<PlanarTextureScale> const& scale =
                    layers.planar_scales.at(static_cast<std::size_t>(face.texture));
                if (!scale) {
                    continue;
                }
                std::array<TerrainVertex, 3> const c = corners_of(chunk, face);
                if (!accepts_planar_mapping(&*scale, vertex_position(c[0]), vertex_position(c[1]),
                                            vertex_position(c[2]))) {
                    continue;
                }
                PlanarTexcoords coords;
                for (int k = 0; k < 3; ++k) {
                    coords.uv[k] = planar_texcoord(*scale, vertex_position(c[k]));
                }
                coords.tiled = scale->tiled;
                layers.planar_texcoords[n][f] = coords;
            }
        }
    }

    // V5: the blend splits, where the track has a blend row and both textures are re-mapped.
    VergeTable const* row = track ? find_verge_table(*track) : nullptr;
    // The order of the tests matters: both texture indices are known to be set before they are
    // used to look up their scales. Leaving here keeps blend_splits empty.
    if (row == nullptr || !layers.grass_texture || !layers.gravel_texture ||
        !layers.planar_scales[*layers.grass_texture] || !layers.planar_scales[*layers.gravel_texture]) {
        return layers;
    }
    VergeBlend const& blend = layers.verge_blend;
    layers.blend_splits.resize(terrain.chunks.size());
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        TerrainChunk const& chunk = terrain.chunks[n];
        layers.blend_splits[n].resize(chunk.faces.size());
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            ModelContainer::Face const& face = chunk.faces[f];
            if (face.texture < 0 ||
                !is_verge_blend_texture(*track,
                                        terrain.textures.at(static_cast<std::size_t>(face.texture)))) {
                continue;
            }
            std::array<TerrainVertex, 3> const c = corners_of(chunk, face);
            if (!accepts_planar_mapping(nullptr, vertex_position(c[0]), vertex_position(c[1]),
                                        vertex_position(c[2]))) {
                continue;
            }
            std::span<VergeEdgeInfluence const> influences;
            // The first pass may have produced no tables at all; the triangle is then split with
            // an empty list of influences. Otherwise the span points into verge_blend, which must
            // not change while it is in use.
            if (!blend.edge_influences.empty()) {
                influences = blend.edge_influences.at(n).at(f);
            }
            // Blend-textured triangles the first pass did not mark are still split, but with the
            // fixed half width 0.05 instead of the row's.
            bool const marked = !blend.blend_triangles.empty() && blend.blend_triangles.at(n).at(f);
            layers.blend_splits[n][f] =
                split_blend_triangle(*track, c, influences, marked ? row->band_half_width : 0.05f);
        }
    }
    return layers;
}

} // namespace varn::scene
