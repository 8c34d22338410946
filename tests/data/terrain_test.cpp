/*
 * Tests how read_terrain and read_static_model turn a KR3D container into placed geometry. Each
 * test describes a small container with a Kr3dSpec, serialises it with write_kr3d and compares the
 * resulting chunks with values worked out by hand. Terrain applies each node's own matrix to its
 * meshes, while a static model keeps only the groups whose root carries a mark and places them by
 * that root. The arithmetic tests pin down the 16.16 rounding, wrapping and clamping exactly,
 * which is why floats are compared with EXPECT_EQ. The last tests cover container errors and the
 * limit on copied geometry.
 */
#include "data/static_model.hpp"
#include "data/terrain.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

using test::Kr3dMeshSpec;
using test::Kr3dNodeSpec;
using test::Kr3dSpec;

using test::one;

// A quarter turn about the vertical axis: (1, 0, 0) -> (0, 0, -1), (0, 0, 1) -> (1, 0, 0).
std::array<std::int32_t, 16> quarter_turn(std::int32_t x = 0, std::int32_t z = 0)
{
    // Row-vector layout: the rows are the images of the x, y and z axes, and the translation sits
    // in elements 12 to 14.
    return {0, 0, -one, 0, 0, one, 0, 0, one, 0, 0, 0, x, 0, z, one};
}

// The lone vertex ends up at index 0 of its chunk; the rest of the mesh keeps the spec's defaults.
Kr3dMeshSpec single_vertex(std::string name, test::Kr3dVertexSpec vertex)
{
    Kr3dMeshSpec mesh;
    mesh.name = std::move(name);
    mesh.vertices = {vertex};
    return mesh;
}

TEST(Terrain, ChunksAndSectorsFollowTheNodes)
{
    Kr3dSpec spec;
    spec.meshes = {test::kr3d_triangle("M0"), test::kr3d_triangle("M1"), test::kr3d_triangle("M2")};
    // Two different flags and a reversed triangle make a change in the order of the faces visible.
    spec.meshes[2].faces = {{.flag = 0x41}, {.vertex = {2, 1, 0}, .flag = 0x07}};
    // The root has a mesh but gives no sector. Node 1 gives a sector and, past its empty 0xFFFF
    // slot, one chunk. Node 2 has no variants and gives a sector only.
    spec.nodes = {{.matrix = test::kr3d_matrix(5 * one, 0, 6 * one), .variants = {0}},
                  {.parent = 0, .matrix = test::kr3d_matrix(64 * one, 0, 128 * one), .variants = {0xFFFF, 2}},
                  {.parent = 1, .matrix = test::kr3d_matrix(-64 * one, 0, 0)}};
    spec.textures = {{"GRASS", test::kr3d_stub_image()}};
    Terrain const terrain = read_terrain(test::write_kr3d(spec));

    ASSERT_EQ(terrain.sectors.size(), 2u);
    EXPECT_EQ(terrain.sectors[0].x, 64 * one);
    EXPECT_EQ(terrain.sectors[0].z, 128 * one);
    EXPECT_EQ(terrain.sectors[1].x, -64 * one);
    ASSERT_EQ(terrain.chunks.size(), 2u);
    TerrainChunk const& chunk = terrain.chunks[1];
    EXPECT_EQ(chunk.node, 1u);
    // This is the slot's position in the variant list, so the empty slot 0 still counts.
    EXPECT_EQ(chunk.variant, 1u);
    EXPECT_EQ(chunk.x, 64 * one);
    EXPECT_EQ(chunk.z, 128 * one);
    EXPECT_EQ(chunk.name, "M2");
    EXPECT_EQ(chunk.face_flags, (std::vector<std::uint8_t>{0x41, 0x07}));
    ASSERT_EQ(chunk.faces.size(), 2u);
    EXPECT_EQ(chunk.faces[1].vertex, (std::array<std::uint16_t, 3>{2, 1, 0}));
    // Only the node's own matrix applies, never its parent's.
    EXPECT_EQ(chunk.vertices[1].x, 65.0f);
    // The triangle's vertex 2 lies one unit along z, so 128 + 1 = 129; adding the root's 6 would
    // give 135.
    EXPECT_EQ(chunk.vertices[2].z, 129.0f);
    EXPECT_EQ(terrain.chunks[0].vertices[1].x, 6.0f);
    ASSERT_EQ(terrain.textures.size(), 1u);
    EXPECT_EQ(terrain.textures[0].name, "GRASS");
}

TEST(Terrain, SingleRootWithoutVariantsGivesNothing)
{
    Kr3dSpec spec;
    spec.nodes = {Kr3dNodeSpec{}};
    Terrain const terrain = read_terrain(test::write_kr3d(spec));
    EXPECT_TRUE(terrain.chunks.empty());
    EXPECT_TRUE(terrain.sectors.empty());
}

TEST(Terrain, TransformsTheRawFixedPointFields)
{
    Kr3dSpec spec;
    // The position is (1, 0, 0) and the normal points up. The texture coordinates are 0.5 and -0.5
    // in 16.16.
    spec.meshes = {single_vertex("P", {.x = one, .u = 0x8000, .v = -0x8000, .nx = 0, .ny = one, .nz = 0})};
    // Both nodes are roots using the same mesh. The first only shifts it, to (1 + 2, 0, 3). The
    // second turns (1, 0, 0) into (0, 0, -1) and then shifts x by 1.
    spec.nodes = {{.matrix = test::kr3d_matrix(2 * one, 0, 3 * one), .variants = {0}},
                  {.parent = -1, .matrix = quarter_turn(one, 0), .variants = {0}}};
    Terrain const terrain = read_terrain(test::write_kr3d(spec));
    ASSERT_EQ(terrain.chunks.size(), 2u);
    ModelContainer::Vertex const& moved = terrain.chunks[0].vertices[0];
    EXPECT_EQ(moved.x, 3.0f);
    EXPECT_EQ(moved.y, 0.0f);
    EXPECT_EQ(moved.z, 3.0f);
    // The translation must not reach the normal, or nx would be 2.
    EXPECT_EQ(moved.nx, 0.0f);
    EXPECT_EQ(moved.ny, 1.0f);
    EXPECT_EQ(moved.nz, 0.0f);
    EXPECT_EQ(moved.u, 0.5f);
    EXPECT_EQ(moved.v, 0.5f);
    ModelContainer::Vertex const& turned = terrain.chunks[1].vertices[0];
    EXPECT_EQ(turned.x, 1.0f);
    EXPECT_EQ(turned.z, -1.0f);
}

TEST(Terrain, ProductsRoundTowardMinusInfinity)
{
    // Half of the raw position -1 is -0.5 raw units, which the 16.16 product floors to -1.
    std::array<std::int32_t, 16> half = test::kr3d_matrix();
    half[0] = 0x8000;
    Kr3dSpec spec;
    spec.meshes = {single_vertex("P", {.x = -1, .y = 3})};
    spec.nodes = {{.matrix = half, .variants = {0}}};
    ModelContainer::Vertex const vertex = read_terrain(test::write_kr3d(spec)).chunks[0].vertices[0];
    // Rounding toward zero would give 0 here.
    EXPECT_EQ(vertex.x, -1.0f / 65536.0f);
    // Only the x factor was halved, so y passes through a product with 1.0 unchanged.
    EXPECT_EQ(vertex.y, 3.0f / 65536.0f);
}

TEST(Terrain, ProductsKeepTheirLow32BitsAndSumsWrap)
{
    // 256.0 x 256.0 is 2^32 in 16.16, whose low 32 bits are 0; 32767.0 + 1.0 wraps to -32768.0.
    std::array<std::int32_t, 16> matrix = test::kr3d_matrix(5 * one, one, 0);
    // 0x1000000 is 256.0, the same value as the vertex's x and nx below.
    matrix[0] = 0x1000000;
    Kr3dSpec spec;
    spec.meshes = {single_vertex("P", {.x = 0x1000000, .y = 0x7FFF0000, .nx = 0x1000000, .ny = 0})};
    spec.nodes = {{.matrix = matrix, .variants = {0}}};
    ModelContainer::Vertex const vertex = read_terrain(test::write_kr3d(spec)).chunks[0].vertices[0];
    // The product has vanished, so only the translation of 5.0 is left.
    EXPECT_EQ(vertex.x, 5.0f);
    EXPECT_EQ(vertex.y, -32768.0f);
    EXPECT_EQ(vertex.z, 0.0f);
    // Normals go through the same product but get no translation, which leaves 0.
    EXPECT_EQ(vertex.nx, 0.0f);
}

TEST(Terrain, TextureCoordinatesAreWrappedAndClamped)
{
    struct Case {
        std::int32_t raw_u, raw_v;
        float u, v;
    };
    // The expected values fit a wrap into 0 to 1, with 1.0 left as it is, followed by a clamp to
    // 0.02 and 0.99. So u = 1.9375 becomes 0.9375, 1.0 becomes 0.99, and -1.0 wraps to 0 and
    // becomes 0.02. For v the results are those of adding 1 first: -0.25 gives 0.75, and 0 gives
    // 1.0, clamped to 0.99.
    for (Case const& c : std::vector<Case>{
             {0x8000, -0x8000, 0.5f, 0.5f},
             {0, 0, 0.02f, 0.99f},
             {0x1F000, -0x10000, 0.9375f, 0.02f},
             {one, -0x4000, 0.99f, 0.75f},
             {-one, 0x10000, 0.02f, 0.99f},
         }) {
        Kr3dSpec spec;
        spec.meshes = {single_vertex("P", {.u = c.raw_u, .v = c.raw_v})};
        spec.nodes = {{.variants = {0}}};
        ModelContainer::Vertex const vertex = read_terrain(test::write_kr3d(spec)).chunks[0].vertices[0];
        EXPECT_EQ(vertex.u, c.u) << c.raw_u;
        EXPECT_EQ(vertex.v, c.v) << c.raw_v;
    }
}

TEST(Terrain, LaterCopiesOfAMeshStartFromRotatedNormals)
{
    // The second copy of the same mesh continues from the normals the first copy wrote back.
    Kr3dSpec spec;
    // The first turn takes the normal (1, 0, 0) to (0, 0, -1), and the second takes that to (-1,
    // 0, 0). Starting afresh, both copies would have nz = -1, so the order in which variants are
    // processed matters.
    spec.meshes = {single_vertex("P", {.nx = one, .ny = 0, .nz = 0})};
    spec.nodes = {{.matrix = quarter_turn(), .variants = {0, 0}}};
    Terrain const terrain = read_terrain(test::write_kr3d(spec));
    ASSERT_EQ(terrain.chunks.size(), 2u);
    EXPECT_EQ(terrain.chunks[0].vertices[0].nz, -1.0f);
    EXPECT_EQ(terrain.chunks[1].vertices[0].nx, -1.0f);
    EXPECT_EQ(terrain.chunks[1].vertices[0].nz, 0.0f);
}

TEST(StaticModel, MarkedGroupsArePlacedByTheirRoot)
{
    // The mark is a single bit in the root's id_flags; the 7 added to it below must not disturb
    // the test for it.
    std::uint32_t const group = 0x20000000u;
    Kr3dSpec spec;
    spec.meshes = {single_vertex("P", {.x = one}), test::kr3d_triangle("T")};
    spec.meshes[1].faces[0].flag = 0x55;
    // Three groups of a root and one child. Only the middle one, nodes 2 and 3, is marked, so
    // unmarked groups both before and after it must be left out.
    spec.nodes = {
        {.matrix = test::kr3d_matrix(10 * one, 0, 20 * one), .id_flags = 0x1234, .variants = {0}},
        {.parent = 0, .matrix = test::kr3d_matrix(one, 0, 0), .variants = {0}},
        {.matrix = test::kr3d_matrix(30 * one, 0, 40 * one), .id_flags = group | 7, .variants = {1}},
        {.parent = 2, .matrix = test::kr3d_matrix(99 * one, 0, 99 * one), .variants = {0xFFFF, 0}},
        {.matrix = test::kr3d_matrix(50 * one, 0, 0), .variants = {0}},
        {.parent = 4, .variants = {1}},
    };
    spec.textures = {{"SIGN", test::kr3d_stub_image()}};
    test::Bytes const bytes = test::write_kr3d(spec);
    StaticModel const model = read_static_model(bytes);

    // The container is kept whole, including the nodes of groups that give no geometry.
    EXPECT_EQ(model.model.nodes.size(), 6u);
    EXPECT_EQ(model.model.meshes.size(), 2u);
    EXPECT_TRUE(model.geometry.sectors.empty());
    ASSERT_EQ(model.geometry.textures.size(), 1u);
    EXPECT_EQ(model.geometry.textures[0].name, "SIGN");
    ASSERT_EQ(model.geometry.chunks.size(), 2u);
    TerrainChunk const& root = model.geometry.chunks[0];
    EXPECT_EQ(root.node, 2u);
    EXPECT_EQ(root.name, "T");
    // The face was written with flag 0x55, but a static model's chunks carry 0, whereas terrain
    // keeps the flags.
    EXPECT_EQ(root.face_flags, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(root.vertices[1].x, 31.0f);
    TerrainChunk const& child = model.geometry.chunks[1];
    EXPECT_EQ(child.node, 3u);
    EXPECT_EQ(child.variant, 1u);
    // The child reports the root's position, not its own 99.
    EXPECT_EQ(child.x, 30 * one);
    EXPECT_EQ(child.z, 40 * one);
    EXPECT_EQ(child.vertices[0].x, 31.0f); // the child's own matrix is not applied
    EXPECT_EQ(child.vertices[0].z, 40.0f);
}

TEST(ContainerReaders, PassContainerErrorsThrough)
{
    test::Bytes bytes = test::write_kr3d({});
    // Spoils the first byte of the magic.
    bytes[0] = 'k';
    // The plus sign turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not share one list.
    for (auto const& read : {+[](std::span<std::uint8_t const> b) { read_terrain(b); },
                             +[](std::span<std::uint8_t const> b) { read_static_model(b); }}) {
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { read(bytes); }), "KR3D: bad magic");
    }
}

// 256 copies of the largest mesh the container allows: one more than a single node can place.
TEST(ContainerReaders, RefuseCopiedGeometryAboveTheCeilingBeforeCopying)
{
    Kr3dMeshSpec wide;
    wide.name = "WIDE";
    // The largest vertex count the mesh can have; the mesh below does the same for faces, so the
    // two totals can be exceeded separately.
    wide.vertices.resize(65535);
    Kr3dMeshSpec faces = test::kr3d_triangle("FACES");
    faces.faces.resize(65535);
    // Each of two nodes uses the mesh 128 times. Neither goes over the limit alone, so the total
    // of 256 * 65535 = 16776960 must be summed across nodes.
    std::vector<std::uint16_t> const half(128, 0);
    std::vector<std::uint16_t> const half_faces(128, 1);
    struct Case {
        char const* what;
        std::vector<std::uint16_t> variants;
        std::uint32_t root_flags;
        bool refused;
    };
    // Terrain refuses all three cases because it places every node. The static model refuses only
    // the marked ones.
    for (Case const& c :
         {Case{"vertices", half, 0x20000000u, true}, Case{"faces", half_faces, 0x20000000u, true},
          Case{"an unmarked group", half, 0, false}}) {
        Kr3dSpec spec;
        spec.meshes = {wide, faces};
        spec.nodes = {{.id_flags = c.root_flags, .variants = c.variants},
                      {.parent = 0, .variants = c.variants}};
        test::Bytes const bytes = test::write_kr3d(spec);
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { read_terrain(bytes); }),
                  "Terrain: copied geometry exceeds the format's ceiling")
            << c.what;
        if (c.refused) {
            EXPECT_EQ(test::error_text<std::runtime_error>([&] { read_static_model(bytes); }),
                      "Static model: copied geometry exceeds the format's ceiling")
                << c.what;
        } else {
            // An unmarked group is not placed, so its copies do not count toward the ceiling.
            EXPECT_TRUE(read_static_model(bytes).geometry.chunks.empty()) << c.what;
        }
    }
}

} // namespace
} // namespace varn
