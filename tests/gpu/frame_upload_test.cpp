// Staging layout, buffer growth and model instances multiplied out per projection.
#include "gpu/frame_upload.hpp"
#include "gpu/world_mesh.hpp"

#include <gtest/gtest.h>

namespace varn::gpu {
namespace {

// Checks the arithmetic behind a frame's upload: buffer growth, the place of each section in the
// staging layout, and the pairing of model instances with projections. Frames are built in memory
// and no GPU device is needed. Growth adds half but gives at least 256, so 100 becomes 256 and not
// 150, and a result beyond 32 bits is held at 0xFFFFFFFF.
TEST(FrameUpload, GrowthByHalfWithAFloor)
{
    EXPECT_EQ(grown_capacity(1000), 1500u);
    EXPECT_EQ(grown_capacity(100), 256u);
    EXPECT_EQ(grown_capacity(0xFFFFFFE0u), 0xFFFFFFFFu);
}

TEST(FrameUpload, SectionsAfterTheIndicesStartOn16Bytes)
{
    Frame frame;
    frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, {});
    frame.triangle_corners.resize(3);
    frame.line_ends.resize(2);
    Frame background;
    background.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, {});
    // Each quad's four vertices take 128 bytes, so the indices start at 256; two sets of six
    // 16-bit indices add 24 and end at 280.
    UploadLayout const l = plan_frame_upload(frame, background, 1);
    EXPECT_EQ(l.vertex_bytes, 128u);
    EXPECT_EQ(l.background_vertex_bytes, 128u);
    EXPECT_EQ(l.index_offset, 256u);
    EXPECT_EQ(l.index_bytes + l.background_index_bytes, 24u);
    EXPECT_EQ(l.instance_offset, 288u); // 280 rounded up
    // One instance takes 176 bytes, three corners 96 and two line ends 64. All are multiples of
    // 16, so no further padding appears.
    EXPECT_EQ(l.corner_offset, 288u + 176u);
    EXPECT_EQ(l.line_offset, 288u + 176u + 96u);
    EXPECT_EQ(l.total, 288u + 176u + 96u + 64u);
}

TEST(FrameUpload, InstancesArePreparedOncePerUsedProjection)
{
    Frame frame;
    frame.projections.resize(3);
    frame.projections[2].scale_x = 2.0f;
    frame.projections[2].scale_y = 3.0f;
    frame.projections[2].depth_scale = 1.0f;
    frame.projections[2].depth_offset = -0.25f;
    for (int i = 0; i < 4; ++i) {
        // Elements 0, 5, 10 and 15 are the diagonal, which makes this an identity matrix.
        frame.projections[2].view[i * 5] = 1.0f;
    }
    frame.instances.resize(2);
    for (ModelInstance& instance : frame.instances) {
        for (int i = 0; i < 4; ++i) {
            instance.transform[i * 5] = 1.0f;
        }
    }
    frame.instances[1].transform[12] = 5.0f; // translation x
    auto mesh = std::make_shared<WorldMesh>(nullptr, nullptr, std::vector<DynamicVertex>(3),
                                            std::vector<MeshAttribute>(3));
    // Projection 2 is met first and used twice, projection 0 once and projection 1 not at all. Two
    // instances under two projections give four entries: projection 2 starts at 0, projection 0 at
    // 2, and 0xFFFFFFFF marks the unused one.
    for (std::uint32_t projection : {2u, 0u, 2u}) {
        DrawBatch batch;
        batch.mesh = mesh;
        batch.count = 6;
        batch.projection = projection;
        batch.first_instance = 0;
        frame.draws.push_back(batch);
    }
    std::vector<PreparedInstance> prepared;
    std::vector<std::uint32_t> base;
    prepare_model_instances(frame, prepared, base);
    ASSERT_EQ(prepared.size(), 4u);
    EXPECT_EQ(base, (std::vector<std::uint32_t>{2, 0xFFFFFFFFu, 0}));
    // Instance 1 under projection 2: clip x = 2 (x + 5), clip z = z - 0.25 w, clip w = z.
    std::array<float, 16> const& clip = prepared[1].clip;
    EXPECT_EQ(clip[0], 2.0f);
    EXPECT_EQ(clip[5], 3.0f);
    EXPECT_EQ(clip[10], 1.0f);
    EXPECT_EQ(clip[11], 1.0f);
    EXPECT_EQ(clip[12], 10.0f);
    EXPECT_EQ(clip[14], -0.25f);
    EXPECT_EQ(clip[15], 0.0f);
}

} // namespace
} // namespace varn::gpu
