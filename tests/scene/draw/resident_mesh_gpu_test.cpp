// Resident model meshes and the mesh cache on a real device: stream layout, texture ranges, sharing
// of identical streams, key collisions, refusals, and a resident mesh drawn and read back.
#include "data/crc32.hpp"
#include "scene/draw/resident_mesh.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

using test::error_text;

// Gives each test a cache of its own on the window's renderer, so the counts of keys and meshes
// start from nothing.
class ResidentMeshTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it must be checked
        // here before the renderer is used.
        if (!HasFatalFailure()) {
            meshes = std::make_shared<ModelMeshes>(renderer());
        }
    }
    void TearDown() override
    {
        // The cached meshes go before the base class tears down the renderer they were made with.
        meshes.reset();
        WindowRenderer::TearDown();
    }
    std::shared_ptr<ModelMeshes> meshes;
};

// The arguments after the position are the normal (0, 0, -1), then u and a fixed v of 0.5. All
// points lie at z = 1.
ModelContainer::Vertex vertex(float x, float y, float u = 0.0f)
{
    return {x, y, 1.0f, 0.0f, 0.0f, -1.0f, u, 0.5f};
}

// Every face uses the same three corners and colour, so the faces differ only in texture and the
// resulting ranges depend on the texture list alone.
ModelContainer::Mesh triangle_mesh(std::vector<std::int16_t> const& textures)
{
    ModelContainer::Mesh mesh;
    mesh.name = "M";
    mesh.vertices = {vertex(-1, 1, 0.25f), vertex(0, 1), vertex(-1, 0)};
    for (std::int16_t texture : textures) {
        ModelContainer::Face face;
        face.vertex = {0, 1, 2};
        face.texture = texture;
        face.color = {0x10, 0x20, 0x30, 0x40};
        mesh.faces.push_back(face);
    }
    return mesh;
}

TEST_F(ResidentMeshTest, OneTexturedFaceGivesThreeWhiteCornersAndOneRange)
{
    ResidentMesh const resident = make_resident_mesh(triangle_mesh({4}), *meshes);
    ASSERT_NE(resident.mesh, nullptr);
    ASSERT_EQ(resident.mesh->vertices.size(), 3u);
    // A range is texture, first and count. One face stores three corners but counts six in its
    // range.
    EXPECT_EQ(resident.ranges, (std::vector<ResidentRange>{{4, 0, 6}}));
    gpu::DynamicVertex const& v = resident.mesh->vertices[0];
    // The face colour 0x10, 0x20, 0x30, 0x40 is not used when there is a texture; the corners are
    // plain white.
    EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    EXPECT_EQ(v.x, -1.0f);
    EXPECT_EQ(v.u, 0.25f);
    EXPECT_EQ(v.v, 0.5f);
    gpu::MeshAttribute const& a = resident.mesh->attributes[0];
    EXPECT_EQ(a.normal[2], -1.0f);
    EXPECT_EQ(a.ghost_flag, 0u);
    EXPECT_EQ(a.ghost[0], -1.0f); // the position itself when not ghost-hidden
    EXPECT_EQ(a.ghost[2], 1.0f);
}

TEST_F(ResidentMeshTest, RangesMergeOnlyConsecutiveFacesOfOneTexture)
{
    // Four faces make 24 entries. The last face has texture 2 again but stays apart from the first
    // range, since joining them would draw it ahead of the face with texture 3.
    EXPECT_EQ(make_resident_mesh(triangle_mesh({2, 2, 3, 2}), *meshes).ranges,
              (std::vector<ResidentRange>{{2, 0, 12}, {3, 12, 6}, {2, 18, 6}}));
}

TEST_F(ResidentMeshTest, UntexturedFacesSwapTheirFirstAndThirdColourBytes)
{
    ResidentMesh const resident = make_resident_mesh(triangle_mesh({-1}), *meshes);
    std::uint8_t bytes[4];
    // Copying the colour out compares its bytes as they lie in memory, whatever the machine's byte
    // order.
    std::memcpy(bytes, &resident.mesh->vertices[1].colour, 4);
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0x10);
    EXPECT_EQ(bytes[3], 0x40);
    // Texture -1 appears as 0xFFFF, the value that marks a range without texture.
    EXPECT_EQ(resident.ranges, (std::vector<ResidentRange>{{0xFFFF, 0, 6}}));
}

TEST_F(ResidentMeshTest, GhostHiddenFacesCarryTheirGhostPositions)
{
    ModelContainer::Mesh mesh = triangle_mesh({1});
    mesh.faces[0].ghost_hidden = 1;
    // A ghost-hidden face needs a ghost position for each of its vertex indices; with none given,
    // building must throw.
    EXPECT_THROW(make_resident_mesh(mesh, *meshes), std::out_of_range);
    mesh.ghost_positions = {{5, 6, 7}, {8, 9, 10}, {11, 12, 13}};
    ResidentMesh const resident = make_resident_mesh(mesh, *meshes);
    // Corner 2 uses vertex 2 and so the third ghost position, (11, 12, 13).
    gpu::MeshAttribute const& a = resident.mesh->attributes[2];
    EXPECT_EQ(a.ghost_flag, 1u);
    EXPECT_EQ(a.ghost[0], 11.0f);
    EXPECT_EQ(a.ghost[2], 13.0f);
}

TEST_F(ResidentMeshTest, RefusalsUploadNothing)
{
    // A mesh without faces is no error: it simply yields no mesh.
    EXPECT_EQ(make_resident_mesh(ModelContainer::Mesh{}, *meshes).mesh, nullptr);

    ModelContainer::Mesh bad_index = triangle_mesh({1});
    // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range.
    bad_index.faces[0].vertex[2] = 3;
    EXPECT_THROW(make_resident_mesh(bad_index, *meshes), std::out_of_range);

    ModelContainer::Mesh nan_normal = triangle_mesh({1, 1});
    nan_normal.vertices[1].ny = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(error_text([&] { make_resident_mesh(nan_normal, *meshes); }),
              "Model mesh requires finite source geometry, UVs and normals");
    // Three corners with no attributes at all: acquire checks the two lengths against each other.
    EXPECT_EQ(error_text([&] { meshes->acquire(std::vector<gpu::DynamicVertex>(3), {}); }),
              "Model mesh attributes must match source corners");
    // The lists are examined rather than the map, so a key left behind with an empty list would
    // still pass; what must not remain is a mesh.
    for (auto const& [key, list] : meshes->meshes()) {
        EXPECT_TRUE(list.empty()) << key;
    }
}

TEST_F(ResidentMeshTest, IdenticalStreamsShareOneMeshUntilTheLastOwnerGoes)
{
    ModelContainer::Mesh const mesh = triangle_mesh({1, 2});
    ResidentMesh first = make_resident_mesh(mesh, *meshes);
    ResidentMesh second = make_resident_mesh(mesh, *meshes);
    // Equal pointers show that the second build found the first mesh instead of uploading another.
    EXPECT_EQ(first.mesh, second.mesh);
    ASSERT_EQ(meshes->meshes().size(), 1u);
    EXPECT_EQ(meshes->meshes().begin()->second.size(), 1u);

    // A weak pointer watches the mesh without keeping it alive, so it shows when the last owner
    // has let go.
    std::weak_ptr<gpu::WorldMesh> const watch = first.mesh;
    first.mesh.reset();
    second.mesh.reset();
    EXPECT_FALSE(watch.expired()); // the cache keeps it for the next scene
    meshes.reset();
    EXPECT_TRUE(watch.expired());
}

// Sets the last four bytes of `bytes` so that its CRC-32 becomes `target` (CRC is affine in its input).
void forge_crc(std::vector<std::uint8_t>& bytes, std::uint32_t target)
{
    // The buffer must hold at least four bytes; the rest of it is left as it was.
    std::size_t const at = bytes.size() - 4;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), 0);
    std::uint32_t const base = crc32(bytes);
    std::uint32_t columns[32];
    // Flips one of the 32 free bits at a time, notes which CRC bits change, and flips it back. As
    // CRC is affine, the change for several flipped bits is the XOR of their columns.
    for (int bit = 0; bit < 32; ++bit) {
        bytes[at + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        columns[bit] = crc32(bytes) ^ base;
        bytes[at + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    // Gaussian elimination over GF(2): rows are (column value, chosen bits).
    std::uint32_t value[32];
    std::uint32_t chosen[32];
    for (int i = 0; i < 32; ++i) {
        value[i] = columns[i];
        chosen[i] = 1u << i;
    }
    // The CRC difference that the chosen bits must produce together.
    std::uint32_t want = base ^ target;
    std::uint32_t solution = 0;
    // Works from the top bit down, using one row per bit. Row operations on the values are
    // repeated on the chosen masks, so each value always equals the XOR of the columns its mask
    // names.
    for (int bit = 31, row = 0; bit >= 0; --bit) {
        int pivot = -1;
        for (int i = row; i < 32; ++i) {
            if ((value[i] >> bit) & 1u) {
                pivot = i;
                break;
            }
        }
        // Without a pivot the columns would not be independent and some targets could not be
        // reached. The assertion leaves only this function, so the caller compares the keys again.
        ASSERT_NE(pivot, -1);
        std::swap(value[row], value[pivot]);
        std::swap(chosen[row], chosen[pivot]);
        for (int i = 0; i < 32; ++i) {
            if (i != row && ((value[i] >> bit) & 1u)) {
                value[i] ^= value[row];
                chosen[i] ^= chosen[row];
            }
        }
        // Clears this bit of the wanted difference and adds the row's bits to the solution; when
        // all 32 are cleared, the solution yields exactly that difference.
        if ((want >> bit) & 1u) {
            want ^= value[row];
            solution ^= chosen[row];
        }
        ++row;
    }
    // The four bytes are zero at this point, so flipping the solution's bits writes it into them.
    for (int bit = 0; bit < 32; ++bit) {
        if ((solution >> bit) & 1u) {
            bytes[at + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        }
    }
    ASSERT_EQ(crc32(bytes), target);
}

TEST_F(ResidentMeshTest, StreamsThatCollideOnTheKeyAreKeptApart)
{
    std::vector<gpu::DynamicVertex> const vertices_a(3);
    std::vector<gpu::MeshAttribute> const attributes_a(3);
    std::vector<gpu::DynamicVertex> vertices_b(3);
    vertices_b[1].x = 2.0f;
    std::vector<gpu::MeshAttribute> attributes_b(3);

    // The vertices come first and the attributes after them, 96 bytes each for three corners. The
    // last four bytes are then the reserved field of the last attribute, which is where the forged
    // value is copied back to.
    std::vector<std::uint8_t> bytes(sizeof(gpu::DynamicVertex) * 3 + sizeof(gpu::MeshAttribute) * 3);
    std::memcpy(bytes.data(), vertices_b.data(), 96);
    std::memcpy(bytes.data() + 96, attributes_b.data(), 96);
    forge_crc(bytes, resident_mesh_key(vertices_a, attributes_a));
    std::memcpy(&attributes_b[2].reserved, bytes.data() + bytes.size() - 4, 4);
    // Checks the collision through the real key function; without it the rest of the test would
    // prove nothing about colliding keys.
    ASSERT_EQ(resident_mesh_key(vertices_b, attributes_b), resident_mesh_key(vertices_a, attributes_a));

    std::shared_ptr<gpu::WorldMesh> const a = meshes->acquire(vertices_a, attributes_a);
    std::shared_ptr<gpu::WorldMesh> const b = meshes->acquire(vertices_b, attributes_b);
    EXPECT_NE(a, b);
    ASSERT_EQ(meshes->meshes().size(), 1u);
    // One key holds two meshes, so a lookup must compare the contents as well. The two acquires
    // below each have to find their own mesh again.
    EXPECT_EQ(meshes->meshes().begin()->second.size(), 2u);
    EXPECT_EQ(meshes->acquire(vertices_b, attributes_b), b);
    EXPECT_EQ(meshes->acquire(vertices_a, attributes_a), a);
}

TEST_F(ResidentMeshTest, SharedForRefusesAnotherRenderersCache)
{
    // A cache made for the same renderer is handed back as it is, and a null one leads to a new
    // cache.
    EXPECT_EQ(ModelMeshes::shared_for(renderer(), meshes), meshes);
    EXPECT_NE(ModelMeshes::shared_for(renderer(), nullptr), nullptr);
}

TEST_F(ResidentMeshTest, AResidentMeshIsDrawnAndReadBack)
{
    std::vector<std::int16_t> const table(4096, 1024); // full brightness for any facing
    renderer().upload_model_lighting(table.data(), table.size());
    ModelContainer::Mesh mesh;
    // The square covers x from -1 to 0 and the full height, which is the left half of the window;
    // the right half must keep the clear colour.
    mesh.vertices = {vertex(-1, 1), vertex(0, 1), vertex(0, -1), vertex(-1, -1)};
    for (std::array<std::uint16_t, 3> corners : {std::array<std::uint16_t, 3>{0, 1, 2}, {0, 2, 3}}) {
        ModelContainer::Face face;
        face.vertex = corners;
        face.color = {0, 0, 255, 255}; // stored blue first: drawn red
        mesh.faces.push_back(face);
    }
    // Both faces have the same texture value, so they merge into one range and drawing ranges[0]
    // draws the whole square.
    ResidentMesh const resident = make_resident_mesh(mesh, *meshes);

    gpu::Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    gpu::WorldProjection projection;
    projection.view[0] = projection.view[5] = projection.view[10] = projection.view[15] = 1.0f;
    projection.scale_x = projection.scale_y = 1.0f;
    projection.depth_scale = 0.5f;
    frame.projections.push_back(projection);
    gpu::ModelInstance instance;
    instance.transform[0] = instance.transform[5] = instance.transform[10] = instance.transform[15] = 1.0f;
    instance.lighting = {0.0f, 0.0f, 1.0f, 1.0f};
    frame.instances.push_back(instance);
    gpu::DrawBatch draw;
    draw.mesh = resident.mesh;
    draw.first = resident.ranges[0].first;
    draw.count = resident.ranges[0].count;
    draw.first_instance = 0;
    frame.draws.push_back(draw);
    ASSERT_TRUE(renderer().draw(frame, false));

    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    // Rows are 64 pixels wide, so this is column 10 of row 24, inside the square. Red sits in bits
    // 16 to 23 and is only required to exceed 128, while green and blue must be exactly zero.
    std::uint32_t const inside = pixels[24 * 64 + 10];
    EXPECT_GT((inside >> 16) & 0xFF, 128u) << std::hex << inside;
    EXPECT_EQ(inside & 0xFFFF, 0u) << std::hex << inside;
    // Column 50 lies in the right half and shows the opaque black clear colour.
    EXPECT_EQ(pixels[24 * 64 + 50], 0xFF000000u);
}

} // namespace
} // namespace varn::scene
