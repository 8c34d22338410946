// World projections and dynamic world lines of a frame: projection reuse, the line merge rule and
// the refusals that leave the frame unchanged; the size rule of resident world meshes.
#include "gpu/frame.hpp"
#include "gpu/world_mesh.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace varn::gpu {
namespace {

using test::error_text;

// The view is an identity matrix whose element 12 holds x, so two calls with the same x give equal
// projections and a different x gives a new one. The tests steer reuse through this one number.
WorldProjection camera(float x)
{
    WorldProjection p;
    p.view[0] = p.view[5] = p.view[10] = p.view[15] = 1.0f;
    p.view[12] = x;
    p.scale_x = p.scale_y = 1.0f;
    return p;
}

DynamicVertex end(float x, float y)
{
    DynamicVertex v;
    v.x = x;
    v.y = y;
    v.z = 2.0f;
    return v;
}

TextureBinding line_state(std::uint8_t depth_test = 0)
{
    TextureBinding binding;
    binding.lines = 1;
    binding.depth_test = depth_test;
    return binding;
}

// A new projection is compared with the last entry alone, so a repeat gets the old index and an
// older match further back is not found.
TEST(FrameWorldProjection, OnlyTheLastProjectionIsReused)
{
    Frame frame;
    EXPECT_EQ(frame.add_world_projection(camera(0)), 0u);
    EXPECT_EQ(frame.add_world_projection(camera(0)), 0u);
    EXPECT_EQ(frame.add_world_projection(camera(1)), 1u);
    EXPECT_EQ(frame.add_world_projection(camera(0)), 2u); // reappearing after another is new
    // -0.0f equals 0.0f as a float although its bits differ, so reuse here shows a comparison by
    // value, not by bytes.
    WorldProjection negative_zero = camera(0);
    negative_zero.view[12] = -0.0f;
    EXPECT_EQ(frame.add_world_projection(negative_zero), 2u);
    WorldProjection nan = camera(0);
    // NaN is unequal to itself, so even the same object added twice takes indices 3 and 4. It also
    // shows that the reserved floats take part in the comparison.
    nan.reserved[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(frame.add_world_projection(nan), 3u);
    EXPECT_EQ(frame.add_world_projection(nan), 4u);
    EXPECT_EQ(frame.projections.size(), 5u);
}

TEST(FrameWorldProjection, TheListIsFullOnceAnotherIndexWouldPass32Bits)
{
    // A list that long cannot be built here; the check the append makes is tried at its edge.
    constexpr std::size_t full = std::numeric_limits<std::uint32_t>::max();
    EXPECT_NO_THROW(check_world_projection_room(0));
    EXPECT_NO_THROW(check_world_projection_room(full - 1)); // the new index is 4,294,967,294
    // The refusal begins with 4,294,967,295 entries held, so 4,294,967,294 is the highest index
    // handed out.
    for (std::size_t held : {full, full + 1}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { check_world_projection_room(held); }),
                  "Too many world projections")
            << held;
    }
}

TEST(FrameWorldLine, ConsecutiveLinesOfOneStateMerge)
{
    Frame frame;
    DynamicVertex const a[2] = {end(0, 0), end(1, 0)};
    frame.add_dynamic_world_line(a, camera(0), line_state());
    frame.add_dynamic_world_line(a, camera(0), line_state());
    ASSERT_EQ(frame.draws.size(), 1u);
    DrawBatch const& batch = frame.draws[0];
    EXPECT_EQ(batch.first, 0u);
    // The count is in line ends, not lines: two lines of two ends each give 4. The second equal
    // camera reuses projection 0, which lets the record grow.
    EXPECT_EQ(batch.count, 4u);
    EXPECT_EQ(batch.dynamic, 1);
    EXPECT_EQ(batch.first_instance, -1);
    EXPECT_EQ(batch.instance_count, 1u);
    EXPECT_EQ(batch.mesh, nullptr);
    EXPECT_EQ(frame.line_ends.size(), 4u);
    EXPECT_EQ(frame.projections.size(), 1u);

    // Another binding in between, then the first again: three records.
    Frame mixed;
    mixed.add_dynamic_world_line(a, camera(0), line_state());
    // Only depth_test differs here. The third line matches the first record but not the last one,
    // so it opens a third record, whose ends start at 4 after two lines of two.
    mixed.add_dynamic_world_line(a, camera(0), line_state(1));
    mixed.add_dynamic_world_line(a, camera(0), line_state());
    ASSERT_EQ(mixed.draws.size(), 3u);
    EXPECT_EQ(mixed.draws[2].first, 4u);
    EXPECT_EQ(mixed.draws[2].count, 2u);

    // Another projection starts a new record.
    Frame moved;
    moved.add_dynamic_world_line(a, camera(0), line_state());
    // The state is equal, but camera(1) gets index 1, and a record holds a single projection
    // index.
    moved.add_dynamic_world_line(a, camera(1), line_state());
    ASSERT_EQ(moved.draws.size(), 2u);
    EXPECT_EQ(moved.draws[1].projection, 1u);
}

TEST(FrameWorldLine, NeverMergesIntoATriangleRecord)
{
    Frame frame;
    // With this projection already present the line reuses index 0, so a new projection cannot be
    // what keeps the records apart.
    frame.projections.push_back(camera(0));
    DrawBatch triangles;
    triangles.dynamic = 1;
    // An empty triangle record ends at 0, just where the first line's ends begin. Its binding
    // without the lines flag is what must prevent the merge.
    triangles.count = 0;
    frame.draws.push_back(triangles);
    DynamicVertex const a[2] = {end(0, 0), end(1, 0)};
    frame.add_dynamic_world_line(a, camera(0), line_state());
    EXPECT_EQ(frame.draws.size(), 2u);
}

TEST(FrameWorldLine, RefusalsLeaveTheFrameUnchanged)
{
    std::string const message =
        "Dynamic world line requires finite endpoints, line state and GPU byte capacity";
    DynamicVertex const good[2] = {end(0, 0), end(1, 0)};
    DynamicVertex bad[2] = {end(0, 0), end(1, 0)};
    // The position stays finite and only a texture coordinate is infinite, so the check has to
    // cover more than x, y and z.
    bad[1].v = std::numeric_limits<float>::infinity();

    Frame frame;
    EXPECT_EQ(error_text([&] { frame.add_dynamic_world_line(bad, camera(0), line_state()); }), message);
    EXPECT_EQ(error_text([&] { frame.add_dynamic_world_line(good, camera(0), TextureBinding{}); }), message);
    // Ends are stored in pairs, so a list holding one end is refused even for a good line.
    frame.line_ends.push_back(end(0, 0)); // an odd end list
    EXPECT_EQ(error_text([&] { frame.add_dynamic_world_line(good, camera(0), line_state()); }), message);
    EXPECT_EQ(frame.line_ends.size(), 1u);
    EXPECT_TRUE(frame.draws.empty());
    // An empty projection list shows that the refusals come before the camera is added, not only
    // before the ends and the record.
    EXPECT_TRUE(frame.projections.empty());
}

TEST(WorldMeshStreams, WholeTrianglesWithinAddressCapacity)
{
    struct Case {
        std::uint64_t vertices;
        std::uint64_t attributes;
        bool fits;
    };
    // This is a multiple of 3, so adding 3 keeps whole triangles and fails on size alone. Without
    // attributes the same larger count still fits.
    std::uint64_t const with_attributes = 0x7FFFFFE0u / 32; // 67,108,863 vertices
    // Vertices must be a nonzero multiple of 3, and attributes either none or one for each vertex,
    // hence the refusal of 6 with 3.
    Case const cases[] = {
        {3, 0, true},
        {3, 3, true},
        {0, 0, false},
        {4, 0, false},
        {6, 3, false},
        {with_attributes, with_attributes, true},
        {with_attributes + 3, with_attributes + 3, false},
        {with_attributes + 3, 0, true},
        {0xFFFFFFE0u / 32 - 1, 0, true}, // the most whole triangles within 0xFFFFFFE0 bytes
        {0xFFFFFFE0u / 32 + 2, 0, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(world_mesh_streams_fit(c.vertices, c.attributes), c.fits)
            << c.vertices << " " << c.attributes;
    }
}

} // namespace
} // namespace varn::gpu
