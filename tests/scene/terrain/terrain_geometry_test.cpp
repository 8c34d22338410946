// The resident geometry of one terrain chunk: draw states of plain and verge triangles, planar
// coordinates, blend splits, and the verge layers' construction steps below the verge passes.
#include "scene/terrain/terrain_geometry.hpp"
#include "tests/support/verge_terrain.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace varn::scene {
namespace {

// Checks how one terrain chunk becomes vertices and draw batches, without a GPU device. Each test
// builds a small terrain, derives its verge layers, appends the chunk to a ResidentGeometry and
// inspects the resulting draws. The texture handles are made-up addresses, distinct for each id,
// that are only compared and must not be dereferenced. Later tests cover blend triangles, which
// become a grass base with a gravel overlay, and the strips and decals laid over ordinary
// triangles.
SDL_GPUTexture* fake(std::uintptr_t id)
{
    return reinterpret_cast<SDL_GPUTexture*>(id * 16);
}

// One chunk of one triangle per material, all on the flat cell (0..1, 0..1).
Terrain single_chunk(std::vector<std::int16_t> const& materials,
                     std::vector<ModelContainer::Texture> textures)
{
    Terrain terrain;
    terrain.textures = std::move(textures);
    TerrainChunk chunk;
    // Each vertex lists position, normal and texture coordinates. The source coordinates differ
    // from what planar mapping of the same positions gives, so a test can tell which of the two
    // was used.
    chunk.vertices = {
        {0, 0, 0, 0, 1, 0, 0.25f, 0.5f}, {0, 0, 1, 0, 1, 0, 0.25f, 0.75f}, {1, 0, 0, 0, 1, 0, 0.5f, 0.5f}};
    // All faces reuse the same three corners, so triangles differ in material only. Material -1
    // stands for no texture.
    for (std::int16_t m : materials) {
        ModelContainer::Face face;
        face.vertex = {0, 1, 2};
        face.texture = m;
        chunk.faces.push_back(face);
    }
    // The flags run parallel to the faces, one entry for each.
    chunk.face_flags.assign(chunk.faces.size(), 0);
    terrain.chunks.push_back(std::move(chunk));
    return terrain;
}

// The image bytes stay empty, because these tests take only the name and the WebP flag from a
// texture and bind fake handles.
ModelContainer::Texture named(std::string name, bool webp)
{
    ModelContainer::Texture texture;
    texture.name = std::move(name);
    texture.webp = webp;
    return texture;
}

// One colour for each of the three source vertices of single_chunk.
std::vector<std::uint32_t> const grey(3, 0xFF808080u);

TEST(TerrainGeometry, PlainTriangleDrawStates)
{
    struct Case {
        char const* what;
        bool webp;
        bool mipmapped;
        bool verges;
        std::uint8_t clamp;
        float cutoff;
    };
    // The alpha cutoff is 0.5 for the upgraded images and 0 for the game image. The planar case
    // must not clamp, since its coordinates run past 0..1 and the image has to repeat. Mipmapping
    // and anisotropy both follow the texture's mipmap flag.
    for (Case const c : {Case{"game image", false, true, true, 1, 0.0f},
                         Case{"upgraded, one level", true, false, false, 0, 0.5f},
                         Case{"upgraded, mipmapped, not re-mapped", true, true, false, 1, 0.5f},
                         Case{"upgraded, mipmapped, tiled planar", true, true, true, 0, 0.5f}}) {
        SCOPED_TRACE(c.what);
        Terrain const terrain = single_chunk({0}, {named("GRASS", c.webp)});
        VergeLayers const layers = build_verge_layers(terrain, c.verges, 0u);
        std::vector<TerrainTexture> const textures = {{fake(1), c.mipmapped, true}};
        ResidentGeometry geometry;
        append_chunk_geometry(geometry, terrain, layers, textures, 0, grey);
        ASSERT_EQ(geometry.draws.size(), 1u);
        gpu::TextureBinding const& b = geometry.draws[0].binding;
        EXPECT_EQ(b.texture, fake(1));
        EXPECT_EQ(b.depth_test, 1);
        EXPECT_EQ(b.depth_write, 1);
        EXPECT_EQ(b.blend, 0);
        EXPECT_EQ(b.alpha_test, 1);
        EXPECT_EQ(b.linear_filter, 1);
        EXPECT_EQ(b.clamp, c.clamp);
        EXPECT_EQ(b.fragment_value, c.cutoff);
        EXPECT_EQ(b.mipmapped, c.mipmapped ? 1 : 0);
        EXPECT_EQ(b.anisotropy, c.mipmapped ? 1 : 0);
        EXPECT_EQ(b.indexed_point, 1);
        // Planar coordinates need both the verge layers and an upgraded image, so the game image
        // keeps its source coordinates even with verges on.
        bool const planar = c.verges && c.webp;
        // The grass repeats every 26 units here. Corner 2 lies at x = 1 and corner 1 at z = 1, so
        // each gets 1/26 in its direction; otherwise the source values 0.5 and 0.75 remain.
        EXPECT_EQ(geometry.vertices[2].u, planar ? 1.0f / 26 : 0.5f);
        EXPECT_EQ(geometry.vertices[1].v, planar ? 1.0f / 26 : 0.75f);
    }
}

TEST(TerrainGeometry, UntexturedTrianglesAndMergedRuns)
{
    Terrain const terrain = single_chunk({-1, 0, 0, -1}, {named("ROAD", false)});
    VergeLayers const layers = build_verge_layers(terrain, false, std::nullopt);
    std::vector<TerrainTexture> const textures = {{fake(1), false, false}};
    ResidentGeometry geometry;
    append_chunk_geometry(geometry, terrain, layers, textures, 0, grey);
    // Neighbouring triangles with equal state share one draw. The materials -1, 0, 0, -1 therefore
    // give three draws, and the two untextured triangles stay apart because order is kept.
    ASSERT_EQ(geometry.draws.size(), 3u);
    gpu::TextureBinding const& none = geometry.draws[0].binding;
    EXPECT_EQ(none.texture, nullptr);
    EXPECT_EQ(none.alpha_test, 0);
    EXPECT_EQ(none.depth_write, 1);
    EXPECT_EQ(none.clamp, 0);
    // Each triangle takes six elements of a draw range but adds only three vertices. The textured
    // run starts after one triangle at 6 and covers two with 12, so the last run starts at 18,
    // while the vertex count is 4 x 3 = 12.
    EXPECT_EQ(geometry.draws[1].first, 6u);
    EXPECT_EQ(geometry.draws[1].count, 12u);
    EXPECT_EQ(geometry.draws[2].first, 18u);
    EXPECT_EQ(geometry.vertices.size(), 12u);
    EXPECT_EQ(geometry.vertices[0].colour, 0xFF808080u);
}

TEST(TerrainGeometry, BadIndicesAndCorners)
{
    Terrain terrain = single_chunk({1}, {named("ROAD", false)});
    VergeLayers const layers = build_verge_layers(terrain, false, std::nullopt);
    std::vector<TerrainTexture> const textures = {{fake(1), false, false}};
    ResidentGeometry geometry;
    // Material 1 is out of range because there is a single texture. The next call asks for chunk 1
    // of a terrain with one chunk.
    EXPECT_THROW(append_chunk_geometry(geometry, terrain, layers, textures, 0, grey), std::out_of_range);
    EXPECT_THROW(append_chunk_geometry(geometry, terrain, layers, textures, 1, grey), std::out_of_range);
    // The material is made valid first, so that the next failure can only come from having two
    // colours for three vertices.
    terrain.chunks[0].faces[0].texture = 0;
    EXPECT_THROW(append_chunk_geometry(geometry, terrain, layers, textures, 0, std::vector<std::uint32_t>(2)),
                 std::out_of_range);
    // With indices and colours in order, an infinite coordinate is the only thing left to reject.
    // The exception text is compared to make sure this check is the one that fired.
    terrain.chunks[0].vertices[1].u = std::numeric_limits<float>::infinity();
    try {
        append_chunk_geometry(geometry, terrain, layers, textures, 0, grey);
        FAIL();
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Resident geometry requires finite source corners");
    }
}

// Grass | blend | gravel cells of track 0, all upgraded.
Terrain blend_cells(bool blend_webp = true)
{
    test::VergeTerrainSpec spec;
    spec.columns = 3;
    spec.rows = 1;
    // The columns are grass 0, blend 2 and gravel 1. At two triangles per cell, faces 0 and 1 are
    // grass, 2 and 3 blend, and 4 and 5 gravel.
    spec.material = [](int column, int) { return std::int16_t(column == 0 ? 0 : column == 1 ? 2 : 1); };
    return test::make_verge_terrain(spec,
                                    {named("GRASS", true), named("GRAVEL", true), named("G&G", blend_webp)});
}

TEST(VergeLayers, BlendTrianglesAreSplitAndDrawnAsGrassAndGravel)
{
    Terrain terrain = blend_cells();
    terrain.chunks[0].face_flags[3] = 0x80; // lit grey: split, but not a marked blend triangle
    VergeLayers const layers = build_verge_layers(terrain, true, 0u);
    ASSERT_EQ(layers.verge_blend.blend_triangles.size(), 1u);
    EXPECT_EQ(layers.verge_blend.blend_triangles[0],
              (std::vector<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(layers.grass_texture, 0u);
    EXPECT_EQ(layers.gravel_texture, 1u);
    ASSERT_EQ(layers.blend_splits.size(), 1u);
    ASSERT_EQ(layers.blend_splits[0].size(), 6u);
    for (std::size_t f = 0; f < 6; ++f) {
        // Both blend triangles are split, including face 3 that was left unmarked above: splitting
        // and marking are separate decisions.
        EXPECT_EQ(layers.blend_splits[0][f].has_value(), f == 2 || f == 3) << f;
    }
    EXPECT_FALSE(layers.planar_texcoords[0][2]); // G&G has no planar scale
    ASSERT_TRUE(layers.planar_texcoords[0][0]);

    std::vector<TerrainTexture> const textures = {
        {fake(1), true, false}, {fake(2), true, false}, {fake(3), true, false}};
    ResidentGeometry geometry;
    append_chunk_geometry(geometry, terrain, layers, textures, 0,
                          std::vector<std::uint32_t>(12, 0xFF404040u));
    bool base = false;
    std::set<int> overlay_anisotropy;
    for (gpu::DrawBatch const& draw : geometry.draws) {
        EXPECT_NE(draw.binding.texture, fake(3)); // the blend texture itself is never drawn
        // Triangles 0 and 1 take six elements each, so the base of triangle 2 starts at 12. It has
        // the grass texture too, but differs in state from the two before it and so begins a draw
        // of its own.
        if (draw.binding.texture == fake(1) && draw.first == 12) {
            base = true;
            EXPECT_EQ(draw.binding.blend, 0);
            EXPECT_EQ(draw.binding.clamp, 0);
            EXPECT_EQ(draw.binding.alpha_test, 0);
        }
        if (draw.binding.texture == fake(2) && draw.binding.blend == 1) {
            overlay_anisotropy.insert(draw.binding.anisotropy);
            // The overlay lies in the same plane as its base. It blends over it without writing
            // depth, and the bias separates the two in the depth test.
            EXPECT_EQ(draw.binding.depth_write, 0);
            EXPECT_EQ(draw.binding.depth_bias, 1);
        }
    }
    EXPECT_TRUE(base);
    // Triangle 2 is marked and triangle 3 is not, which is why both anisotropy values turn up.
    EXPECT_EQ(overlay_anisotropy, (std::set<int>{0, 1})); // only the marked triangle's overlay
}

TEST(VergeLayers, ConstructionStepsPerTrackAndDetail)
{
    Terrain const terrain = blend_cells();
    VergeLayers const low = build_verge_layers(terrain, false, std::nullopt);
    // The scale list has one slot per texture even when verges are off, but the slots stay empty
    // and the other tables are not built.
    EXPECT_EQ(low.planar_scales.size(), 3u);
    EXPECT_FALSE(low.planar_scales[0]);
    EXPECT_TRUE(low.planar_texcoords.empty());
    EXPECT_TRUE(low.blend_splits.empty());
    EXPECT_FALSE(low.grass_texture);

    // Without an upgraded blend image nothing is split.
    EXPECT_TRUE(build_verge_layers(blend_cells(false), true, 0u).blend_splits[0][2] == std::nullopt);

    // Track 2 takes its names from the strip table and has no blend split.
    test::VergeTerrainSpec spec;
    spec.columns = 3;
    spec.rows = 1;
    // The column number is used directly as the material, so textures 0 and 2, which share the
    // name NUGRASS, both occur in the terrain.
    spec.material = [](int column, int) { return std::int16_t(column); };
    Terrain const third_track = test::make_verge_terrain(
        spec, {named("NUGRASS", true), named("GRAVEL", true), named("NUGRASS", true)});
    VergeLayers const layers = build_verge_layers(third_track, true, 2u);
    EXPECT_EQ(layers.grass_texture, 2u); // the later texture of the name
    EXPECT_EQ(layers.gravel_texture, 1u);
    EXPECT_TRUE(layers.blend_splits.empty());
    EXPECT_EQ(layers.planar_scales[1]->repeat_length, 17.5f);
}

} // namespace
} // namespace varn::scene

namespace varn::scene {
namespace {

TEST(VergeLayers, SplitTrianglesTakeNeitherStripsNorDecals)
{
    Terrain const terrain = blend_cells();
    // The layers are not const because strips and decals are put in by hand below, independent of
    // what the verge passes would find.
    VergeLayers layers = build_verge_layers(terrain, true, 0u);
    ASSERT_TRUE(layers.blend_splits[0][2]);
    std::vector<TerrainTexture> const textures = {
        {fake(1), true, false}, {fake(2), true, false}, {fake(3), true, false}};
    std::vector<std::uint32_t> const colours(12, 0xFF404040u);
    // The geometry before the additions is the baseline, so the vertex difference shows exactly
    // what the strips and decals contributed.
    ResidentGeometry before;
    append_chunk_geometry(before, terrain, layers, textures, 0, colours);

    // One strip piece and one decal on the grass triangle 0 and on the split triangle 2.
    VergeTriangle piece;
    // The weights place each corner of the piece on one corner of its source triangle, so the
    // piece covers the whole triangle.
    piece.vertices[0].weights = {1, 0, 0};
    piece.vertices[1].weights = {0, 1, 0};
    piece.vertices[2].weights = {0, 0, 1};
    layers.verge_strips.triangles = {std::vector<std::vector<VergeTriangle>>(6)};
    layers.verge_strips.triangles[0][0] = {piece};
    layers.verge_strips.triangles[0][2] = {piece};
    // A decal names its chunk, triangle and material, followed by its pieces.
    layers.verge_blend.decals = {{0, 0, 0, {piece}}, {0, 2, 2, {piece}}};
    // Decals are looked up through a per-triangle index, which has to be rebuilt after the list
    // was replaced by hand.
    index_decals_by_triangle(terrain, layers.verge_blend);
    ResidentGeometry after;
    append_chunk_geometry(after, terrain, layers, textures, 0, colours);
    // Only triangle 0 grows, by a strip piece and a decal piece of three vertices each. The same
    // pieces on split triangle 2 add nothing.
    EXPECT_EQ(after.vertices.size(), before.vertices.size() + 6);
    // Triangle 0 is followed by its strip (gravel, blended) and its decal (grass, opaque).
    ASSERT_GE(after.draws.size(), 3u);
    EXPECT_EQ(after.draws[1].binding.texture, fake(2));
    EXPECT_EQ(after.draws[1].binding.blend, 1);
    // Triangle 0 fills elements 0 to 5, so its strip follows at 6, ahead of triangle 1. The
    // additions stay next to the triangle they cover.
    EXPECT_EQ(after.draws[1].first, 6u);
    EXPECT_EQ(after.draws[2].binding.texture, fake(1));
    EXPECT_EQ(after.draws[2].binding.blend, 0);
    EXPECT_EQ(after.draws[2].binding.depth_write, 1);
}

} // namespace
} // namespace varn::scene
