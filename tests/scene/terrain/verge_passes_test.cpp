// The two verge passes over synthetic terrains: blend marking with boundary normals, blend edge
// influences with their decals, the lavaland decals, the grass and gravel strips, and all of it
// through the verge layers of the terrain.
#include "scene/terrain/blend_edge_influences.hpp"
#include "scene/terrain/edge_neighbours.hpp"
#include "scene/terrain/lavaland_decals.hpp"
#include "scene/terrain/terrain_geometry.hpp"
#include "scene/terrain/verge_blend.hpp"
#include "scene/terrain/verge_layers.hpp"
#include "scene/terrain/verge_strips.hpp"
#include "tests/support/verge_terrain.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

ModelContainer::Texture texture_named(std::string name, bool webp = true)
{
    ModelContainer::Texture texture;
    texture.name = std::move(name);
    texture.webp = webp;
    return texture;
}

std::size_t engaged(NormalOverrides const& overrides)
{
    std::size_t count = 0;
    for (auto const& chunk : overrides) {
        for (auto const& normal : chunk) {
            count += normal.has_value();
        }
    }
    return count;
}

template <class Table> std::size_t filled(Table const& table)
{
    std::size_t count = 0;
    for (auto const& chunk : table) {
        for (auto const& list : chunk) {
            count += !list.empty();
        }
    }
    return count;
}

// Two periods of grass | blend | gravel | grass on track 0.
Terrain first_track(bool blend_webp = true)
{
    test::VergeTerrainSpec spec;
    spec.columns = 20;
    spec.rows = 4;
    spec.material = test::verge_column_pattern;
    return test::make_verge_terrain(
        spec, {texture_named("GRASS"), texture_named("GRAVEL"), texture_named("G&G", blend_webp)});
}

TEST(VergeBlendPass, MarksBlendTrianglesAndSmoothsTheirBoundaries)
{
    Terrain const terrain = first_track();
    VergeBlend const blend = build_verge_blend(terrain, 0);
    ASSERT_EQ(blend.blend_triangles.size(), terrain.chunks.size());
    std::size_t marked = 0;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        for (std::size_t f = 0; f < terrain.chunks[n].faces.size(); ++f) {
            bool const blend_face = terrain.chunks[n].faces[f].texture == 2;
            EXPECT_EQ(blend.blend_triangles[n][f], blend_face);
            marked += blend_face;
        }
        EXPECT_EQ(blend.normal_overrides[n].size(), terrain.chunks[n].vertices.size());
    }
    EXPECT_EQ(marked, 2u * 2 * 4);
    // Every corner on the two long sides of both blend columns: 2 columns x 2 sides x 5 points,
    // and at each point the vertices of the cells around it.
    EXPECT_GT(engaged(blend.normal_overrides), 0u);
    EXPECT_TRUE(blend.edge_influences.empty()); // track 0 has no influence width
    EXPECT_TRUE(blend.decals.empty());
    EXPECT_TRUE(blend.decals_by_triangle.empty());
}

TEST(VergeBlendPass, NothingWithoutARowOrAnUpgradedBlendTexture)
{
    for (unsigned track : {2u, 6u, 12u}) {
        VergeBlend const blend = build_verge_blend(first_track(), track);
        EXPECT_TRUE(blend.blend_triangles.empty());
        EXPECT_TRUE(blend.normal_overrides.empty());
    }
    VergeBlend const game_image = build_verge_blend(first_track(false), 0);
    EXPECT_TRUE(game_image.blend_triangles.empty());
    EXPECT_TRUE(game_image.normal_overrides.empty());

    // A steep blend triangle is not marked, and neither is a lit-grey one.
    Terrain steep = first_track();
    for (TerrainChunk& chunk : steep.chunks) {
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            if (chunk.faces[f].texture == 2) {
                chunk.face_flags[f] = 0x80;
            }
        }
    }
    EXPECT_TRUE(build_verge_blend(steep, 0).blend_triangles.empty());
}

// Track 3: grass | grass | blend | grass (across a 0.005 crack) | gravel | gravel.
Terrain fourth_track(float gap = 0.005f)
{
    test::VergeTerrainSpec spec;
    spec.columns = 6;
    spec.rows = 2;
    spec.chunk_cells = 3;
    spec.transposed = true;
    spec.seam_gap = gap;
    spec.material = [](int column, int) { return std::int16_t(column == 2 ? 2 : column < 4 ? 0 : 1); };
    return test::make_verge_terrain(spec,
                                    {texture_named("GRASS2"), texture_named("NLSAND"), texture_named("NGG")});
}

TEST(BlendEdgeInfluences, SeamsGetInfluencesAndTheirCracksDecals)
{
    Terrain const terrain = fourth_track();
    std::vector<VergeDecal> decals;
    EdgeInfluences const influences = build_blend_edge_influences(terrain, 3, decals);
    ASSERT_EQ(influences.size(), terrain.chunks.size());
    // The blend column's gravel side meets grass: a seam per row, painted over the blend cells.
    std::size_t count = 0;
    for (std::size_t n = 0; n < influences.size(); ++n) {
        ASSERT_EQ(influences[n].size(), terrain.chunks[n].faces.size());
        for (std::size_t f = 0; f < influences[n].size(); ++f) {
            for (VergeEdgeInfluence const& influence : influences[n][f]) {
                EXPECT_EQ(terrain.chunks[n].faces[f].texture, 2); // only blend triangles take them
                EXPECT_EQ(influence.gravel_side, 0);
                EXPECT_EQ(influence.start[0], 3.0f);
                EXPECT_LE(influence.width, 0.3f);
                EXPECT_LT(influence.start, influence.end);
                ++count;
            }
        }
    }
    EXPECT_GE(count, 2u);
    ASSERT_EQ(decals.size(), 2u); // one per row, on the grass triangle across the crack
    for (VergeDecal const& decal : decals) {
        EXPECT_EQ(decal.chunk, 1u);
        EXPECT_EQ(decal.material, 0);
        EXPECT_FALSE(decal.triangles.empty());
    }
    // Other tracks with a row have no influence width.
    std::vector<VergeDecal> none;
    EXPECT_TRUE(build_blend_edge_influences(first_track(), 0, none).empty());
    EXPECT_TRUE(none.empty());
}

TEST(BlendEdgeInfluences, NoSeamWhereTheOverlayMatchesItsNeighbour)
{
    // Grass | blend | gravel: the overlay is grass on the grass side and gravel on the gravel side.
    test::VergeTerrainSpec spec;
    spec.columns = 3;
    spec.rows = 1;
    spec.transposed = true;
    spec.material = [](int column, int) { return std::int16_t(column == 0 ? 0 : column == 1 ? 2 : 1); };
    Terrain const terrain = test::make_verge_terrain(
        spec, {texture_named("GRASS2"), texture_named("NLSAND"), texture_named("NGG")});
    std::vector<VergeDecal> decals;
    EdgeInfluences const influences = build_blend_edge_influences(terrain, 3, decals);
    EXPECT_EQ(filled(influences), 0u);
    EXPECT_TRUE(decals.empty());
}

// Track 9: a track cell beside a wall cell across a crack of `gap`.
Terrain lavaland(float gap, char const* left = "TRACK05", char const* right = "WALL04A")
{
    test::VergeTerrainSpec spec;
    spec.columns = 2;
    spec.rows = 1;
    spec.chunk_cells = 1;
    spec.seam_gap = gap;
    spec.material = [](int column, int) { return std::int16_t(column); };
    return test::make_verge_terrain(spec, {texture_named(left), texture_named(right)});
}

TEST(LavalandDecals, CracksWiderThanTheMatchAreClosed)
{
    struct Case {
        float gap;
        std::size_t decals;
    };
    for (Case const c : {Case{0.001f, 0}, Case{0.005f, 1}, Case{0.02f, 0}}) {
        SCOPED_TRACE(c.gap);
        VergeBlend const blend = build_verge_blend(lavaland(c.gap), 9);
        ASSERT_EQ(blend.decals.size(), c.decals);
        EXPECT_TRUE(blend.blend_triangles.empty());
        if (c.decals == 0) {
            EXPECT_TRUE(blend.decals_by_triangle.empty());
            continue;
        }
        VergeDecal const& decal = blend.decals[0];
        EXPECT_EQ(decal.chunk, 0u); // on the track triangle
        EXPECT_EQ(decal.triangle, 1u);
        EXPECT_EQ(decal.material, 0);
        EXPECT_EQ(decal.triangles.size(), 2u);
        EXPECT_EQ(blend.decals_by_triangle.at(0).at(1), (std::vector<std::size_t>{0}));
    }
    // The wall on the left: still attached to the track triangle.
    VergeBlend const swapped = build_verge_blend(lavaland(0.005f, "WALL04A", "TRACK05"), 9);
    ASSERT_EQ(swapped.decals.size(), 1u);
    EXPECT_EQ(swapped.decals[0].chunk, 1u);
    EXPECT_EQ(swapped.decals[0].material, 1);

    EXPECT_TRUE(build_verge_blend(lavaland(0.005f, "WALL04", "WALL04"), 9).decals.empty());
    Terrain nan = lavaland(0.005f);
    nan.chunks[0].vertices[0].v = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(build_verge_blend(nan, 9).decals.empty());
    Terrain unmarked = lavaland(0.005f);
    unmarked.chunks[1].faces[0].color[3] = 0x7F;
    EXPECT_TRUE(build_verge_blend(unmarked, 9).decals.empty());
}

TEST(LavalandDecals, CoveredPartsAreCutAway)
{
    Terrain terrain = lavaland(0.005f);
    // A third chunk: a flat triangle over the crack at the same height, and one well above it.
    TerrainChunk cover;
    for (float y : {0.0f, 5.0f}) {
        auto const base = static_cast<std::uint16_t>(cover.vertices.size());
        cover.vertices.push_back({0.9f, 0.05f * 0.9f + y, -1, 0, 1, 0, 0, 0});
        cover.vertices.push_back({1.1f, 0.05f * 1.1f + y, -1, 0, 1, 0, 0, 0});
        cover.vertices.push_back({1.0f, 0.05f * 1.0f + y, 0.5f, 0, 1, 0, 0, 0});
        ModelContainer::Face face;
        face.vertex = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)};
        face.texture = 0;
        face.color = {0, 0, 0, 0};
        cover.faces.push_back(face);
        cover.face_flags.push_back(0);
        if (y == 0.0f) {
            terrain.chunks.push_back(cover);
            cover = {};
        }
    }
    auto const area = [](VergeDecal const& decal) {
        double sum = 0;
        for (VergeTriangle const& t : decal.triangles) {
            sum += std::abs(
                horizontal_orient(t.vertices[0].position, t.vertices[1].position, t.vertices[2].position));
        }
        return sum / 2;
    };
    VergeBlend const cut = build_verge_blend(terrain, 9);
    ASSERT_EQ(cut.decals.size(), 1u);
    EXPECT_LT(area(cut.decals[0]), 0.0049); // the crack is 0.005 x 1; the cover takes its lower part
    EXPECT_GT(area(cut.decals[0]), 0.0020);
    float top = 0;
    for (VergeTriangle const& t : cut.decals[0].triangles) {
        for (VergeVertex const& v : t.vertices) {
            top = std::max(top, v.position[2]);
        }
    }
    EXPECT_EQ(top, 1.0f);
    terrain.chunks.back() = cover; // only the raised triangle: nothing is cut
    VergeBlend const kept = build_verge_blend(terrain, 9);
    ASSERT_EQ(kept.decals.size(), 1u);
    EXPECT_EQ(kept.decals[0].triangles.size(), 2u);
    EXPECT_NEAR(area(kept.decals[0]), 0.005, 1e-6);
}

// Track 2: grass, gravel and grass cells meeting directly.
Terrain third_track(int rows = 3)
{
    test::VergeTerrainSpec spec;
    spec.columns = 20;
    spec.rows = rows;
    spec.material = test::verge_column_pattern;
    return test::make_verge_terrain(
        spec, {texture_named("NUGRASS"), texture_named("GRAVEL"), texture_named("OTHER")});
}

TEST(VergeStripPass, GravelStripsOverTheGrassSide)
{
    Terrain const terrain = third_track();
    VergeStrips const strips = build_verge_strips(terrain, 2);
    // Gravel column 8 meets grass column 9, and 18 meets 19: one edge per row each.
    ASSERT_EQ(strips.influences.size(), 6u);
    for (VergeInfluence const& influence : strips.influences) {
        EXPECT_EQ(influence.width, 0.3f);
        EXPECT_EQ(influence.start[0], influence.end[0]);
        EXPECT_EQ(influence.fade_at_start, 0);
        EXPECT_EQ(influence.fade_at_end, 0);
        EXPECT_NEAR(influence.up[1], 1.0f, 0.01f);
    }
    ASSERT_EQ(strips.triangles.size(), terrain.chunks.size());
    std::size_t pieces = 0;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        for (std::size_t f = 0; f < terrain.chunks[n].faces.size(); ++f) {
            if (!strips.triangles[n][f].empty()) {
                EXPECT_EQ(terrain.chunks[n].faces[f].texture, 0); // only grass carries strips
                ++pieces;
            }
        }
    }
    EXPECT_GE(pieces, 6u);
    EXPECT_GT(engaged(strips.normal_overrides), 0u);

    // An end next to a triangle that is no candidate fades out there.
    Terrain faded = third_track();
    for (TerrainChunk& chunk : faded.chunks) {
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            ModelContainer::Vertex const& v = chunk.vertices[chunk.faces[f].vertex[0]];
            if (v.x == 8.0f && v.z == 2.0f) {
                chunk.faces[f].texture = 2; // column 8, row 2 is no longer gravel: (9, 2) and (9, 3) fade
            }
        }
    }
    VergeStrips const fading = build_verge_strips(faded, 2);
    bool any_fade = false;
    for (VergeInfluence const& influence : fading.influences) {
        any_fade = any_fade || influence.fade_at_start || influence.fade_at_end;
    }
    EXPECT_TRUE(any_fade);
}

TEST(VergeStripPass, OnlyTracksOfTheStripTable)
{
    for (unsigned track : {0u, 4u, 9u}) {
        VergeStrips const strips = build_verge_strips(third_track(), track);
        EXPECT_TRUE(strips.influences.empty());
        EXPECT_TRUE(strips.triangles.empty());
        EXPECT_TRUE(strips.normal_overrides.empty());
    }
    // Grass never beside gravel: nothing at all.
    test::VergeTerrainSpec spec;
    spec.columns = 4;
    spec.rows = 1;
    spec.material = [](int column, int) { return std::int16_t(column < 2 ? 0 : 2); };
    VergeStrips const apart =
        build_verge_strips(test::make_verge_terrain(spec, {texture_named("NUGRASS"), texture_named("GRAVEL"),
                                                           texture_named("OTHER")}),
                           2);
    EXPECT_TRUE(apart.influences.empty());
    EXPECT_TRUE(apart.normal_overrides.empty());
}

TEST(VergeLayers, BoundaryThroughEveryConstructionStep)
{
    // Track 3 has both passes: blend seams with a crack, and grass beside sand.
    Terrain const terrain = fourth_track();
    VergeLayers const layers = build_verge_layers(terrain, true, 3u);
    EXPECT_EQ(layers.grass_texture, 0u);
    EXPECT_EQ(layers.gravel_texture, 1u);
    EXPECT_FALSE(layers.verge_blend.blend_triangles.empty());
    EXPECT_EQ(layers.verge_blend.decals.size(), 2u);
    EXPECT_EQ(filled(layers.verge_blend.decals_by_triangle), 2u);
    EXPECT_EQ(layers.verge_strips.influences.size(), 2u); // grass column 3 beside sand column 4
    EXPECT_GT(filled(layers.verge_strips.triangles), 0u);
    // Blend triangles are split with the full band; the overrides of both passes are merged.
    std::size_t splits = 0;
    for (auto const& chunk : layers.blend_splits) {
        for (auto const& split : chunk) {
            splits += split.has_value();
        }
    }
    EXPECT_EQ(splits, 4u);
    EXPECT_GE(engaged(layers.verge_blend.normal_overrides), engaged(layers.verge_strips.normal_overrides));

    // Drawn: blend triangles as grass and sand, strips and decals over their triangles.
    std::vector<TerrainTexture> const textures = {{reinterpret_cast<SDL_GPUTexture*>(16), true, false},
                                                  {reinterpret_cast<SDL_GPUTexture*>(32), true, false},
                                                  {reinterpret_cast<SDL_GPUTexture*>(48), true, false}};
    std::size_t strip_draws = 0, decal_draws = 0;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        ResidentGeometry geometry;
        append_chunk_geometry(geometry, terrain, layers, textures, n,
                              std::vector<std::uint32_t>(terrain.chunks[n].vertices.size(), 0xFF808080u));
        for (gpu::DrawBatch const& draw : geometry.draws) {
            EXPECT_NE(draw.binding.texture, textures[2].texture);
            strip_draws += draw.binding.texture == textures[1].texture && draw.binding.blend == 1;
            decal_draws += draw.binding.texture == textures[0].texture && draw.binding.blend == 0 &&
                           draw.binding.depth_write == 1 && draw.first > 0;
        }
    }
    EXPECT_GT(strip_draws, 0u);
    EXPECT_GT(decal_draws, 0u);
}

} // namespace
} // namespace varn::scene
