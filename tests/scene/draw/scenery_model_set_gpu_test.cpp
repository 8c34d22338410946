// Scenery model sets on a real device: lazy lighting and upload per chunk, relighting after a
// lighting change, face bindings and chunks without triangles.
#include "gpu/frame.hpp"
#include "gpu/world_mesh.hpp"
#include "scene/draw/scenery_model_set.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bmp_writer.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

// Builds a chunk with one triangle for each entry of textures, -1 meaning an untextured face. The
// faces share the same three vertices, and face_flags is kept as long as faces.
TerrainChunk chunk(std::string name, std::vector<std::int16_t> const& textures)
{
    TerrainChunk out;
    out.name = std::move(name);
    out.vertices = {{0, 0, 1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 1, 0, 1, 0, 0, 1}};
    for (std::int16_t texture : textures) {
        ModelContainer::Face face;
        face.vertex = {0, 1, 2};
        face.texture = texture;
        out.faces.push_back(face);
    }
    out.face_flags.assign(out.faces.size(), 0);
    return out;
}

Terrain scenery()
{
    Terrain terrain;
    // Chunk 0 mixes both textures with an untextured face, chunk 1 uses texture 0 under another
    // chunk name, and chunk 2 has no faces. The names matter: the surface flag depends on chunk
    // and texture together.
    terrain.chunks = {chunk("DA09AD", {0, -1, 1}), chunk("DA09A", {0}), chunk("Empty", {})};
    std::vector<std::uint8_t> const palette = test::make_shared_palette(2);
    std::vector<std::uint8_t> const pixels = {1, 2, 3, 4};
    terrain.textures = {{"MegaSurface", test::make_bmp8(2, 2, palette, 256, pixels), false},
                        {"Wall", test::make_bmp8(2, 2, palette, 256, pixels), false}};
    return terrain;
}

CameraView scenery_camera()
{
    CameraView view;
    view.matrix[0] = view.matrix[5] = view.matrix[10] = view.matrix[15] = 1.0f;
    view.projection = {1.0f, 1.0f, 0.1f, 100.0f, 0.5f, 0.0f, 64, 48};
    return view;
}

Lighting light(float intensity)
{
    // Only the intensity varies, so two calls with the same number give equal lighting and must
    // not cause a relight.
    return {{0.0f, 1.0f, 0.0f}, intensity, {60, 60, 60}};
}

class SceneryModelSetTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        textures = ModelTextures::shared_for(renderer(), nullptr);
        set = std::make_unique<SceneryModelSet>(terrain, *textures);
        // The hook counts calls by chunk name and then does the real lighting, so the tests can
        // tell a relight from a reuse. It captures the fixture, which outlives the set.
        set->lighter = [this](TerrainChunk const& c, Lighting const& l, std::vector<std::uint32_t>& colours,
                              std::span<std::optional<std::array<float, 3>> const> normals) {
            ++lit[c.name];
            light_terrain_chunk(c, l, colours, normals);
        };
    }
    void TearDown() override
    {
        // The set goes first, then the textures it was built on, and both before the renderer.
        set.reset();
        textures.reset();
        WindowRenderer::TearDown();
    }
    std::shared_ptr<gpu::WorldMesh const> mesh_of(std::size_t chunk_index) const
    {
        return set->chunk_states[chunk_index].draws.at(0).mesh;
    }

    Terrain const terrain = scenery();
    std::shared_ptr<ModelTextures> textures;
    std::unique_ptr<SceneryModelSet> set;
    std::map<std::string, int> lit;
};

TEST_F(SceneryModelSetTest, ChunksAreLitAndUploadedOnFirstDrawOnly)
{
    gpu::Frame frame;
    set->draw_chunk(frame, renderer(), scenery_camera(), light(1.0f), 0);
    EXPECT_EQ(lit["DA09AD"], 1);
    ASSERT_EQ(frame.draws.size(), 3u); // textured, untextured, another texture
    std::shared_ptr<gpu::WorldMesh const> const mesh = mesh_of(0);
    ASSERT_NE(mesh, nullptr);
    // Three faces with three corners each: the chunk's three shared vertices are written out per
    // face.
    EXPECT_EQ(mesh->vertex_count(), 9u);
    EXPECT_EQ(frame.draws[1].first, 6u);
    EXPECT_EQ(frame.draws[1].first_instance, -1);
    EXPECT_EQ(frame.projections.size(), 1u);

    set->draw_chunk(frame, renderer(), scenery_camera(), light(1.0f), 0);
    EXPECT_EQ(lit["DA09AD"], 1);
    EXPECT_EQ(mesh_of(0), mesh);
    EXPECT_EQ(frame.draws.size(), 6u);
    // An equal camera reuses the projection already in the frame, while the draws are appended
    // again, from 3 to 6.
    EXPECT_EQ(frame.projections.size(), 1u);
    EXPECT_TRUE(renderer().draw(frame, false));

    // A lighting change costs nothing until a chunk is drawn again.
    set->draw_chunk(frame, renderer(), scenery_camera(), light(0.5f), 1);
    EXPECT_EQ(lit["DA09A"], 1);
    EXPECT_EQ(lit["DA09AD"], 1);
    set->draw_chunk(frame, renderer(), scenery_camera(), light(0.5f), 0);
    EXPECT_EQ(lit["DA09AD"], 2);
    // The local pointer keeps the old mesh alive, so the new one can't sit at the same address by
    // chance.
    EXPECT_NE(mesh_of(0), mesh);
    set->draw_chunk(frame, renderer(), scenery_camera(), light(0.5f), 1);
    // Relighting chunk 0 leaves chunk 1 valid, since validity is kept per chunk.
    EXPECT_EQ(lit["DA09A"], 1);
}

TEST_F(SceneryModelSetTest, FaceBindingsAndTheSurfaceFlag)
{
    ResidentGeometry builder;
    set->append_chunk(0, light(1.0f), builder);
    ASSERT_EQ(builder.draws.size(), 3u);
    gpu::TextureBinding const& surface = builder.draws[0].binding;
    EXPECT_EQ(surface.texture, set->textures[0].get());
    EXPECT_EQ(surface.depth_test, 1);
    EXPECT_EQ(surface.depth_write, 1);
    EXPECT_EQ(surface.alpha_test, 1);
    EXPECT_EQ(surface.clamp, 1); // colour key of a game texture
    EXPECT_EQ(surface.indexed_point, 1);
    EXPECT_EQ(surface.fragment_flag, 1); // "MegaSurface" in a "DA09AD" chunk
    // An untextured face differs from a default binding in just the two depth switches.
    gpu::TextureBinding untextured;
    untextured.depth_test = 1;
    untextured.depth_write = 1;
    EXPECT_EQ(builder.draws[1].binding, untextured);
    EXPECT_EQ(builder.draws[2].binding.fragment_flag, 0); // another texture

    ResidentGeometry other;
    set->append_chunk(1, light(1.0f), other);
    EXPECT_EQ(other.draws[0].binding.fragment_flag, 0); // the same texture in another chunk

    // An empty texture slot draws like an untextured face.
    set->textures[0].reset();
    ResidentGeometry emptied;
    set->append_chunk(1, light(1.0f), emptied);
    // The one face of chunk 1 uses texture 0, so the emptied slot must be noticed when the binding
    // is made, not only when the set is built.
    EXPECT_EQ(emptied.draws[0].binding, untextured);
}

TEST_F(SceneryModelSetTest, ChunksWithoutTrianglesAndBadIndices)
{
    gpu::Frame frame;
    set->draw_chunk(frame, renderer(), scenery_camera(), light(1.0f), 2);
    EXPECT_TRUE(frame.draws.empty());
    // A chunk with nothing to draw still counts as done.
    EXPECT_TRUE(set->chunk_states[2].valid);
    EXPECT_THROW(set->draw_chunk(frame, renderer(), scenery_camera(), light(1.0f), 3), std::out_of_range);
    ResidentGeometry builder;
    EXPECT_THROW(set->append_chunk(3, light(1.0f), builder), std::out_of_range);
    set->lighter = nullptr;
    // Chunk 0 has not been lit in this test, so the empty function has to be called, and
    // std::function answers with this exception.
    EXPECT_THROW(set->append_chunk(0, light(2.0f), builder), std::bad_function_call);
}

} // namespace
} // namespace varn::scene
