/*
 * Checks the track preview from its matrices to its drawn triangles: rotation and multiplication,
 * the view for an angle, node placement under parents, loading a model from its archive, and
 * drawing into a frame. The drawing cases share the one-node model built by preview and change a
 * single property each, such as a normal, a texture number or the world matrix. Matrices hold
 * their translation in the fourth row, so m[3] is where the origin lands.
 */
#include "frontend/view/track_preview.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

void expect_matrix(Matrix4 const& a, Matrix4 const& b)
{
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(a[r][c], b[r][c], 1e-5f) << r << "," << c;
        }
    }
}

TEST(TrackPreview, RotationsTurnCounterClockwiseAndProductsApplyInnerFirst)
{
    // The axis has length 2 on purpose: the result must still be a pure rotation, so the axis has
    // to be normalised.
    Matrix4 const quarter = rotate_matrix(identity_matrix(), 1.57079633f, {0, 0, 2});
    // The x axis turns onto y.
    EXPECT_NEAR(quarter[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(quarter[0][1], 1.0f, 1e-6f);
    Matrix4 move = identity_matrix();
    move[3] = {5, 0, 0, 1};
    // Turning first, then moving: the translation stays (5, 0, 0).
    Matrix4 const turned_then_moved = multiply_matrices(move, quarter);
    EXPECT_NEAR(turned_then_moved[3][0], 5.0f, 1e-6f);
    // Moving first, then turning: the translation turns onto y.
    Matrix4 const moved_then_turned = multiply_matrices(quarter, move);
    EXPECT_NEAR(moved_then_turned[3][1], 5.0f, 1e-5f);
    EXPECT_NEAR(moved_then_turned[3][0], 0.0f, 1e-5f);
    // The rotation acts before the matrix it is given, so the move of 5 along x is not turned.
    Matrix4 const m = rotate_matrix(move, 0.5f, {1, 0, 0});
    EXPECT_EQ(m[3], move[3]); // the fourth row is copied
}

TEST(TrackPreview, ViewAngle)
{
    // 2048 is no turn about z; 3072 a quarter turn.
    Matrix4 const still = track_preview_view(2048.0f);
    Matrix4 const expected = multiply_matrices(
        [] {
            Matrix4 p = identity_matrix();
            p[3] = {0, 12, 0, 1};
            return p;
        }(),
        multiply_matrices(rotate_matrix(identity_matrix(), 3.14159274f, {0, 0, 1}),
                          rotate_matrix(identity_matrix(), -0.785398185f, {1, 0, 0})));
    expect_matrix(still, expected);
    // A full turn is 4096 units: 3072 - 2048 = 1024 is a quarter. The extra turn is the inner
    // factor, so the model spins about its own z axis before the view tilts it.
    Matrix4 const quarter = track_preview_view(3072.0f);
    expect_matrix(quarter,
                  multiply_matrices(expected, rotate_matrix(identity_matrix(), 1.57079637f, {0, 0, 1})));
}

// A preview of one node with one mesh of `faces` identical faces at the origin.
TrackPreview preview(std::size_t faces, std::int16_t texture)
{
    TrackPreview p;
    ModelContainer::Mesh mesh;
    mesh.vertices = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}};
    for (std::size_t i = 0; i < faces; ++i) {
        mesh.faces.push_back({{0, 1, 2}, texture, {200, 100, 50, 0}, 0});
    }
    p.model.meshes.push_back(mesh);
    ModelContainer::Node node;
    node.variants = {0};
    p.model.nodes.push_back(node);
    p.world.push_back(identity_matrix());
    // One texture entry and its matching flag: face texture 0 is valid, 3 is out of range and -1
    // means no texture.
    p.textures.emplace_back();
    p.texture_indexed.push_back(true);
    return p;
}

TEST(TrackPreview, FacesBecomeOwnBatchesProjectedIntoTheFrame)
{
    gpu::Frame frame;
    draw_track_preview(preview(2, -1), frame, true, 2048.0f);
    ASSERT_EQ(frame.draws.size(), 2u);
    // Both faces use the same three mesh vertices, yet each gets its own copies, so 6 and not 3.
    ASSERT_EQ(frame.vertices.size(), 6u);
    EXPECT_EQ(frame.indices, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    gpu::DrawBatch const& b = frame.draws[1];
    EXPECT_EQ(b.first, 3u);
    EXPECT_EQ(b.count, 3u);
    EXPECT_EQ(b.binding.depth_test, 1);
    EXPECT_EQ(b.binding.depth_write, 1);
    EXPECT_EQ(b.binding.blend, 0);
    EXPECT_EQ(b.binding.alpha_test, 0);
    EXPECT_EQ(b.binding.texture, nullptr);
    // The origin: the view moves it 12 along y, and tilts that by an eighth of a turn.
    gpu::Vertex const& v = frame.vertices[0];
    Matrix4 const view = track_preview_view(2048.0f);
    // The move is the outermost factor of the view, so its fourth row is (0, 12, 0) and d is 100.
    // The origin lands at x 319.5 and y (1 - 0.21) x 240 - 0.5 = 189.1.
    float const d = view[3][2] + 100.0f;
    EXPECT_NEAR(v.x, (view[3][0] * 1.3999939f / d + 1.0f) * 320.0f - 0.5f, 1e-3f);
    EXPECT_NEAR(v.y, (1.0f - view[3][1] * 1.74999237f / d) * 240.0f - 0.5f, 1e-3f);
    EXPECT_NEAR(v.w, 1.0f / d, 1e-6f);
    EXPECT_EQ(v.colour >> 24, 0xffu);
}

TEST(TrackPreview, LockedTexturedFacesAreDim)
{
    TrackPreview p = preview(1, 0);
    // A normal facing away from both lights: only the ambient term.
    for (ModelContainer::Vertex& v : p.model.meshes[0].vertices) {
        // A zero normal has a zero dot product with any light direction, so no directional light
        // can add to the colour.
        v.nx = 0;
        v.ny = 0;
        v.nz = 0;
    }
    gpu::Frame frame;
    draw_track_preview(p, frame, false, 2048.0f);
    ASSERT_EQ(frame.vertices.size(), 3u);
    EXPECT_EQ(frame.vertices[0].colour, 0xff0d0d0du); // round(0.0501953 x 255) = 13
    EXPECT_EQ(frame.draws[0].binding.alpha_test, 1);
    EXPECT_EQ(frame.draws[0].binding.indexed_point, 1);
}

TEST(TrackPreview, RefusesFullFramesNearPlanesAndBadIndices)
{
    gpu::Frame frame;
    // Three vertices bring the frame to 65536 and the last index to 65535, the largest that 16
    // bits hold. Starting one vertex later must be refused.
    frame.vertices.resize(65533);
    draw_track_preview(preview(1, -1), frame, true, 0.0f);
    EXPECT_EQ(frame.vertices.size(), 65536u);
    frame.vertices.resize(65534);
    EXPECT_EQ(varn::test::error_text<std::runtime_error>(
                  [&] { draw_track_preview(preview(1, -1), frame, true, 0.0f); }),
              "Track preview exceeds the original 16-bit frame index range");

    TrackPreview near = preview(1, -1);
    Matrix4 const view = track_preview_view(2048.0f);
    // view[2][2] is the cosine of the 45 degree tilt, about 0.707, so the node moves to z -141.4.
    // Its depth of -100 cancels the 100 added before the division, leaving a divisor of zero.
    near.world[0][3][2] = -(100.0f + view[3][2]) / view[2][2]; // the origin lands at view depth -100
    gpu::Frame small;
    EXPECT_EQ(
        varn::test::error_text<std::runtime_error>([&] { draw_track_preview(near, small, true, 2048.0f); }),
        "Original track preview crosses its recovered near plane");

    TrackPreview bad_texture = preview(1, 3);
    gpu::Frame other;
    EXPECT_THROW(draw_track_preview(bad_texture, other, true, 0.0f), std::out_of_range);
    TrackPreview hidden = preview(1, -1);
    // The first variant decides: 0xffff means no mesh, and the valid mesh 0 behind it is not used
    // instead. The frame also went through the failed draw above, which must have added no
    // vertices either.
    hidden.model.nodes[0].variants = {0xffff, 0};
    draw_track_preview(hidden, other, true, 0.0f);
    EXPECT_TRUE(other.vertices.empty());
}

TEST(TrackPreview, NodesArePlacedUnderParentsThatComeFirst)
{
    auto const moved = [](std::int16_t parent, float x, float y) {
        ModelContainer::Node node;
        node.parent = parent;
        node.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
        return node;
    };
    // Translations add up along the chain: (1, 0), then (1, 2), then (4, 2). Parent -1 marks a
    // root.
    std::vector<ModelContainer::Node> nodes{moved(-1, 1, 0), moved(0, 0, 2), moved(1, 3, 0)};
    std::vector<Matrix4> const world = track_preview_world(nodes);
    ASSERT_EQ(world.size(), 3u);
    EXPECT_EQ(world[1][3], (std::array<float, 4>{1, 2, 0, 1}));
    EXPECT_EQ(world[2][3], (std::array<float, 4>{4, 2, 0, 1}));

    for (std::int16_t parent : {2, 3}) { // itself, and a node after it
        SCOPED_TRACE(parent);
        nodes[2].parent = parent;
        // The added node makes index 3 exist, so parent 3 is refused for its order and not for
        // being past the end.
        nodes.push_back(moved(-1, 0, 0));
        EXPECT_THROW(track_preview_world(nodes), std::out_of_range);
    }
}

TEST(TrackPreview, ModelsComeFromTheirArchiveMember)
{
    varn::test::TempDir dir;
    std::vector<varn::test::Bytes> members;
    for (int i = 0; i < 4; ++i) {
        varn::test::Kr3dSpec spec;
        spec.meshes.push_back(varn::test::kr3d_triangle("M" + std::to_string(i)));
        spec.nodes.push_back({});
        members.push_back(varn::test::write_kr3d(spec));
    }
    varn::test::write_bytes(dir / "data/liltrax.bfp", varn::test::write_bfp(members));
    AssetStore const store(dir.path(), {});
    EXPECT_EQ(load_track_preview_model(store, 3).meshes.at(0).name, "M3");
    struct Case {
        unsigned id;
        char const* message;
    } const cases[] = {{10, "Original track preview ID must be within 0..9"},
                       {5, "Track archive ended before the selected preview"},
                       {4, "Track archive does not contain the selected preview"}};
    // With four members, ID 4 is just past the last and ID 5 further on, and each has its own
    // message. ID 10 is past the end too, but the range check answers first.
    for (Case const& c : cases) {
        EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { load_track_preview_model(store, c.id); }),
                  c.message);
    }
}

} // namespace
} // namespace varn::frontend
