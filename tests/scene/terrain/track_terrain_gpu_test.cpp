// The track terrain on a real device: chunks built on first draw and rebuilt only for another
// lighting, shared projections, chunk lists, and the sample track drawn at detail 0 and 4.
#include "data/asset_store.hpp"
#include "data/graphics_detail.hpp"
#include "gpu/world_mesh.hpp"
#include "scene/terrain/track_terrain.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/verge_terrain.hpp"
#include "track/lighting.hpp"
#include "track/scene_selection.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace varn::scene {
namespace {

// Draws whole terrains on a device and checks when the chunks are built, kept or rebuilt. The
// fixture swaps in a chunk lighter that counts its calls by chunk name, so a rise in the count
// means a chunk was lit again. Cameras are derived from the terrain's bounds to make sure all of
// it is in view. The tests compare mesh pointers and draw counts between frames, and the last one
// reads the window back to see that something was drawn.
Lighting light(float intensity, std::uint8_t ambient = 60)
{
    return {{0.0f, 1.0f, 0.0f}, intensity, {ambient, ambient, ambient}};
}

// A camera above (or below) the middle of `terrain`, seeing all of it.
CameraView top_down(Terrain const& terrain, float sign)
{
    // The bounds start inverted, low at the largest float and high at its negative, so the first
    // vertex replaces both.
    float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max()};
    float high[3] = {-low[0], -low[1], -low[2]};
    for (TerrainChunk const& chunk : terrain.chunks) {
        for (ModelContainer::Vertex const& v : chunk.vertices) {
            float const p[3] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], p[i]);
                high[i] = std::max(high[i], p[i]);
            }
        }
    }
    // Half of the larger horizontal side. The lower limit of 1 on the side keeps the extent at 0.5
    // or more, so a flat or empty terrain does not lead to a division by zero.
    float const extent = std::max({high[0] - low[0], high[2] - low[2], 1.0f}) / 2;
    float const distance = 3 * extent;
    CameraView view;
    view.matrix[0] = 1.0f;
    view.matrix[9] = sign;  // view y from world z
    view.matrix[6] = -sign; // depth from world y
    view.matrix[12] = -(low[0] + high[0]) / 2;
    view.matrix[13] = -sign * (low[2] + high[2]) / 2;
    view.matrix[14] = sign * (sign > 0 ? high[1] : -low[1]) + distance;
    view.matrix[15] = 1.0f;
    float const near = 0.05f * extent, far = 100 * distance;
    // The scale is 0.8 x 3 = 2.4, so a point at the edge of the terrain, at depth `distance`,
    // lands at 0.8 of the half view. The two depth terms map `near` to 0 and `far` to 1.
    view.projection = {0.8f * distance / extent, 0.8f * distance / extent,   near, far,
                       far / (far - near),       -near * far / (far - near), 64,   48};
    view.validate();
    return view;
}

class TrackTerrainTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked here before the renderer is used.
        if (HasFatalFailure()) {
            return;
        }
        cache = ModelTextures::shared_for(renderer(), nullptr);
    }
    void TearDown() override
    {
        // The cache holds textures of the renderer and is released before the base class takes the
        // window down.
        cache.reset();
        WindowRenderer::TearDown();
    }

    // Counts the lighting of every chunk by its name.
    void observe(TrackTerrain& terrain)
    {
        // The replacement still calls the normal lighting, so the drawn colours stay the same. It
        // captures the fixture, which must outlive the terrain.
        terrain.set_chunk_lighter([this](TerrainChunk const& c, Lighting const& l,
                                         std::vector<std::uint32_t>& colours,
                                         std::span<std::optional<std::array<float, 3>> const> normals) {
            ++lit[c.name];
            light_terrain_chunk(c, l, colours, normals);
        });
    }

    int total_lit() const
    {
        int sum = 0;
        for (auto const& [name, count] : lit) {
            sum += count;
        }
        return sum;
    }

    // Whether a frame of the terrain seen from above or below shows anything but the clear colour.
    bool draws_visibly(TrackTerrain& terrain, Terrain const& source, Lighting const& lighting)
    {
        // Looks from both sides and accepts the terrain if either one shows it.
        for (float sign : {1.0f, -1.0f}) {
            gpu::Frame const frame = terrain.draw(top_down(source, sign), lighting, {}, false);
            // When no frame was drawn there is nothing to read back, so this side is skipped.
            if (!renderer().draw(frame, false)) {
                continue;
            }
            std::vector<std::uint32_t> const pixels = renderer().read_back_window();
            // A single pixel that differs from the clear colour is enough.
            if (std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != 0xFF101820u; })) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<ModelTextures> cache;
    std::map<std::string, int> lit;
};

// Two chunks of grass cells and one chunk without triangles.
Terrain small_terrain()
{
    test::VergeTerrainSpec spec;
    spec.columns = 4;
    spec.rows = 2;
    // Four by two cells in chunks of two by two give two chunks of eight triangles. The first
    // column has no texture.
    spec.chunk_cells = 2;
    spec.material = [](int column, int) { return std::int16_t(column == 0 ? -1 : 0); };
    Terrain terrain = test::make_verge_terrain(spec, {test::verge_texture("GRASS", false)});
    TerrainChunk empty;
    empty.name = "EMPTY";
    terrain.chunks.push_back(empty);
    return terrain;
}

TEST_F(TrackTerrainTest, ChunksAreBuiltOnceAndRebuiltForAnotherLighting)
{
    Terrain const source = small_terrain();
    TrackTerrain terrain(renderer(), source, false, std::nullopt, cache);
    EXPECT_EQ(terrain.model_textures(), cache);
    observe(terrain);
    CameraView const view = top_down(source, 1.0f);

    gpu::Frame frame;
    terrain.draw(frame, view, light(1.0f), {}, false);
    // All three chunks are lit once, the one without triangles included.
    EXPECT_EQ(total_lit(), 3);
    ASSERT_EQ(terrain.chunk_count(), 3u);
    std::shared_ptr<gpu::WorldMesh const> const mesh = terrain.chunk_draws(0).at(0).mesh;
    ASSERT_NE(mesh, nullptr);
    // Four cells with two triangles of three corners each make 24 vertices, as corners are not
    // shared between triangles.
    EXPECT_EQ(mesh->vertex_count(), 24u);
    // Per row an untextured run, then a grass run.
    ASSERT_EQ(terrain.chunk_draws(0).size(), 4u);
    EXPECT_TRUE(terrain.chunk_draws(2).empty());
    EXPECT_EQ(terrain.chunk_lighting(2), light(1.0f)); // the empty chunk is not built again
    EXPECT_EQ(frame.projections.size(), 1u);
    std::size_t const per_frame = frame.draws.size();
    EXPECT_EQ(per_frame, terrain.chunk_draws(0).size() + terrain.chunk_draws(1).size());
    for (gpu::DrawBatch const& draw : frame.draws) {
        EXPECT_EQ(draw.projection, 0u);
    }

    terrain.draw(frame, view, light(1.0f), {}, false);
    EXPECT_EQ(total_lit(), 3);
    // With equal lighting the chunk keeps its mesh and the lighter is not called. The draws are
    // appended to the same frame, so their number doubles, while the identical view shares the one
    // projection.
    EXPECT_EQ(terrain.chunk_draws(0).at(0).mesh, mesh);
    EXPECT_EQ(frame.draws.size(), 2 * per_frame);
    EXPECT_EQ(frame.projections.size(), 1u);
    EXPECT_TRUE(renderer().draw(frame, false));

    // Only the 8-bit ambient differs: every drawn chunk is relit and rebuilt.
    terrain.draw(frame, view, light(1.0f, 61), {}, false);
    EXPECT_EQ(total_lit(), 6);
    EXPECT_NE(terrain.chunk_draws(0).at(0).mesh, mesh);

    // Chunk lists: exactly the listed chunks, repeats again, a bad index after the good ones.
    gpu::Frame listed;
    // The last argument says that the chunk list applies. An empty list then draws nothing,
    // whereas with false, as above, it draws every chunk.
    terrain.draw(listed, view, light(1.0f, 61), {}, true);
    EXPECT_TRUE(listed.draws.empty());
    std::vector<unsigned> const chunks = {1, 1, 3};
    // Valid indices are 0 to 2. Chunk 1 is appended twice before index 3 throws, and those draws
    // stay in the frame.
    EXPECT_THROW(terrain.draw(listed, view, light(1.0f, 61), chunks, true), std::out_of_range);
    EXPECT_EQ(listed.draws.size(), 2 * terrain.chunk_draws(1).size());
    EXPECT_EQ(total_lit(), 6);

    gpu::Frame const alone = terrain.draw(view, light(1.0f, 61), std::vector<unsigned>{2}, true);
    EXPECT_TRUE(alone.draws.empty());
    EXPECT_EQ(alone.projections.size(), 1u); // the projection is appended all the same
    EXPECT_EQ(alone.clear_colour[1], 24.0f / 255.0f);

    CameraView bad = view;
    // Equal near and far planes leave no depth range, and such a view is refused.
    bad.projection.near = bad.projection.far;
    EXPECT_THROW(terrain.draw(listed, bad, light(1.0f), {}, false), std::runtime_error);
}

TEST_F(TrackTerrainTest, FailedRebuildKeepsThePreviousDraws)
{
    Terrain source = small_terrain();
    TrackTerrain terrain(renderer(), source, false, std::nullopt, cache);
    gpu::Frame frame;
    terrain.draw(frame, top_down(source, 1.0f), light(1.0f), {}, false);
    std::shared_ptr<gpu::WorldMesh const> const mesh = terrain.chunk_draws(1).at(0).mesh;
    // The terrain is changed after TrackTerrain was built from it, and the next rebuild sees the
    // change. TrackTerrain therefore reads the caller's terrain, which has to outlive it.
    source.chunks[1].vertices[0].u = std::numeric_limits<float>::quiet_NaN();
    try {
        // The other intensity is what forces the rebuild; with the old lighting chunk 1 would be
        // reused and the bad coordinate not read.
        terrain.draw(frame, top_down(small_terrain(), 1.0f), light(0.5f), std::vector<unsigned>{1}, true);
        FAIL();
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Resident geometry requires finite source corners");
    }
    // Mesh and recorded lighting both keep their old values, so a chunk's state changes only once
    // its rebuild has succeeded.
    EXPECT_EQ(terrain.chunk_draws(1).at(0).mesh, mesh);
    EXPECT_EQ(terrain.chunk_lighting(1), light(1.0f));
}

TEST_F(TrackTerrainTest, SampleTrackIsDrawnLitAtDetailZeroAndFour)
{
    test::TempDir const root;
    AssetStore const store(root.path(), test::sample_data_root());
    Terrain const sample = read_terrain(store.archive("data/donlfree.bfp").member(1).bytes());
    for (std::uint32_t detail : {0u, 4u}) {
        SCOPED_TRACE(detail);
        SceneSelection request;
        request.detail = detail;
        ResolvedSceneSelection const selection = resolve_scene_selection(request);
        // A fresh copy for each detail, since the upgraded case replaces the textures and the
        // materials of the faces.
        Terrain source = sample;
        ASSERT_FALSE(source.chunks.empty());
        std::optional<unsigned> track;
        if (is_mega(detail)) {
            // Upgraded grass and gravel, and a column of blend triangles through the middle.
            track = selection.track;
            source.textures = {test::verge_texture("GRASS", true, {70, 150, 60, 255}),
                               test::verge_texture("GRAVEL", true, {170, 160, 140, 255}),
                               test::verge_texture("G&G", true, {120, 150, 100, 255})};
            for (TerrainChunk& chunk : source.chunks) {
                for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
                    ModelContainer::Vertex const& v = chunk.vertices.at(chunk.faces[f].vertex[0]);
                    // The first corner decides for the whole face: x below -16 is grass, from -16
                    // up to but not including 16 blend, and from 16 on gravel. The numbers index
                    // the texture list set above.
                    chunk.faces[f].texture = v.x < -16 ? 0 : v.x < 16 ? 2 : 1;
                }
            }
        }
        TrackTerrain terrain(renderer(), source, is_mega(detail), track, cache);
        observe(terrain);
        if (is_mega(detail)) {
            VergeLayers const& layers = terrain.verge_layers();
            ASSERT_FALSE(layers.blend_splits.empty());
            EXPECT_TRUE(
                std::any_of(layers.blend_splits.begin(), layers.blend_splits.end(), [](auto const& chunk) {
                    return std::any_of(chunk.begin(), chunk.end(),
                                       [](auto const& split) { return split.has_value(); });
                }));
            EXPECT_TRUE(terrain.textures()[0].mipmapped);
        } else {
            EXPECT_TRUE(terrain.verge_layers().planar_texcoords.empty());
            EXPECT_FALSE(terrain.textures()[0].mipmapped);
        }
        Lighting const lighting = make_lighting(selection);
        EXPECT_TRUE(draws_visibly(terrain, source, lighting));
        int const first = total_lit();
        // Each chunk is lit once although draws_visibly may draw two frames, because lighting does
        // not depend on the camera.
        EXPECT_EQ(first, static_cast<int>(source.chunks.size()));
        EXPECT_TRUE(draws_visibly(terrain, source, lighting));
        EXPECT_EQ(total_lit(), first); // unchanged lighting: nothing is relit
        Lighting dimmer = lighting;
        dimmer.intensity *= 0.5f;
        EXPECT_TRUE(draws_visibly(terrain, source, dimmer));
        // Halving the intensity relights every chunk exactly once more.
        EXPECT_EQ(total_lit(), 2 * first);
        // The counter belongs to the fixture, so it is emptied before the next detail starts
        // counting from zero.
        lit.clear();
    }
}

} // namespace
} // namespace varn::scene
