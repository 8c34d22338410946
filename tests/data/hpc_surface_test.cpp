/*
 * Tests HpcSurface, a ground surface that finds the triangle under an x/z point and computes the
 * height there. Each surface starts as an HpcSpec, is written to bytes by test::write_hpc and read
 * back by the constructor, which either accepts the whole resource or throws. Queries then check
 * the grid, descend through the cells to a leaf and try its triangles in order. A caller may pass
 * the face it stood on before, which takes part in the choice. Expected numbers are 16.16 fixed
 * point and mostly exact.
 */
#include "data/hpc_surface.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

using test::error_text;
using test::HpcSpec;

using test::one;
// Side of a root cell: 256.0 in 16.16 fixed point.
constexpr std::int32_t root_size = 0x1000000;

// Every test surface passes through the real reader, so a spec that breaks its rules throws here.
HpcSurface surface_of(HpcSpec const& spec)
{
    return HpcSurface(test::write_hpc(spec));
}

// One root leaf holding the given triangles, in order.
HpcSpec one_leaf(std::vector<test::HpcVertexSpec> vertices, std::vector<test::HpcFaceSpec> faces)
{
    HpcSpec spec;
    spec.vertices = std::move(vertices);
    spec.faces = std::move(faces);
    // The index list names the faces in their own order, which makes the search order of the leaf
    // equal to the face order.
    for (std::uint16_t f = 0; f < spec.faces.size(); ++f)
        spec.indices.push_back(f);
    // A leaf is a pair of triangle count and start in the index list. The count is signed, because
    // -1 marks a branch.
    spec.cells[0] = {{static_cast<std::int16_t>(spec.faces.size()), 0}};
    return spec;
}

// The height is captured by value, so the returned function stays usable after this call ends.
test::HpcHeight flat(std::int32_t y)
{
    return [y](std::int32_t, std::int32_t) { return y; };
}

// A face carries two planes, one for ordinary heights and one for props. They are rounded
// differently, so their results may differ by a few units and are checked apart.
TEST(HpcSurface, ComputesBitExactPlanes)
{
    struct Case {
        std::array<test::HpcVertexSpec, 3> p;
        // Scaled so that b is 1.0, which gives height = d - a * x - c * z without a division.
        std::array<std::int32_t, 4> height_plane; // a, b, c, d
        // Here ny is not 1.0 and can be negative, as in the last case, so the height has to be
        // divided by it.
        std::array<std::int32_t, 4> normal_plane; // nx, ny, nz, w
        std::int32_t x, z, height, prop_height;
    };
    // For y = x + 2z the point (0.25, 0.5) gives 0.25 + 1.0 = 1.25, which is 81920. The normal
    // plane yields 81924 through its rounding. In the last case d is 0x59000000; adding 0x38020000
    // for x and 0x6FFC0000 for z makes 0x100FE0000, and dropping the carry leaves 0x00FE0000, or
    // 254.0.
    std::vector<Case> const cases = {
        // The flat face at 5.0.
        {{{{0, 5 * one, 0}, {0, 5 * one, one}, {one, 5 * one, 0}}},
         {0, one, 0, 5 * one},
         {0, one, 0, 5 * one},
         one / 4,
         one / 4,
         5 * one,
         5 * one},
        // y = x + 2z
        {{{{0, 0, 0}, {0, 2 * one, one}, {one, one, 0}}},
         {-one, one, -2 * one, 0},
         {-26758, 26757, -53516, 0},
         0x4000,
         0x8000,
         81920,
         81924},
        {{{{0x12345, -0x2345, 0x5432}, {0x11111, 0x3333, 0x98765}, {0x87654, 0x1000, 0x4321}}},
         {-1813, one, -2419, -11888},
         {-1812, 65466, -2417, -11877},
         0x30000,
         0x20000,
         -1611,
         -1608},
        // Far from the origin: d wraps at 32 bits, and so does the height sum, back to 254.0.
        {{{{0x70000000, 0x01000000, -0x70000000},
           {0x70100000, 0x01080000, -0x70000000},
           {0x70000000, 0x00F00000, -0x6FF00000}}},
         {-0x8000, one, one, 1493172224},
         {21846, -43694, -43695, 1868005888},
         0x70040000,
         -0x6FFC0000,
         254 * one,
         16646132},
    };
    for (Case const& c : cases) {
        HpcSurface const surface = surface_of(one_leaf({c.p[0], c.p[1], c.p[2]}, {{{0, 1, 2}, 0x0083}}));
        HpcSurface::Face const& face = surface.faces()[0];
        EXPECT_EQ((std::array{face.a, face.b, face.c, face.d}), c.height_plane);
        EXPECT_EQ((std::array{face.nx, face.ny, face.nz, face.w}), c.normal_plane);
        HpcSample const sample = surface.height_on_face(c.x, c.z, 0);
        EXPECT_EQ(sample.height, c.height);
        // The sample carries three coefficients of the plane it used; d is left out.
        EXPECT_EQ(sample.plane, (std::array{face.a, face.b, face.c}));
        // The key holds the attribute in its upper 16 bits and the face index in its lower 16
        // bits.
        EXPECT_EQ(sample.key, 0x00830000u);
        EXPECT_EQ(sample.attribute(), 0x83);
        EXPECT_EQ(sample.face(), 0);
        HpcSample const prop = surface.prop_height_on_face(c.x, c.z, 0);
        EXPECT_EQ(prop.height, c.prop_height);
        EXPECT_EQ(prop.plane, (std::array{face.nx, face.ny, face.nz}));
    }
}

TEST(HpcSurface, AcceptsOneWindingWithEdgesAndCorners)
{
    HpcSurface const surface =
        surface_of(one_leaf({{0, 0, 0}, {0, 0, one}, {one, 0, 0}}, {{{0, 1, 2}}, {{0, 2, 1}}}));
    // Both faces cover the same triangle with opposite winding, so exactly one may accept these
    // points: one inside, the three corners, and the middle of the diagonal.
    for (auto [x, z] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {one / 4, one / 4}, {0, 0}, {0, one}, {one, 0}, {one / 2, one / 2}}) {
        EXPECT_TRUE(surface.face_contains(0, x, z)) << x << "," << z;
        EXPECT_FALSE(surface.face_contains(1, x, z)) << x << "," << z;
    }
    // One unit, 1/65536, beyond the diagonal is already outside.
    EXPECT_FALSE(surface.face_contains(0, one / 2 + 1, one / 2));
    EXPECT_FALSE(surface.face_contains(0, -1, 0));
}

TEST(HpcSurface, SharedEdgeGoesToTheFirstFaceUnlessCached)
{
    // Two triangles of one square; the diagonal from (0, 1) to (1, 0) belongs to both.
    HpcSpec spec;
    // Adds two triangles with attribute 7 to the spec and returns the leaf that holds them.
    spec.cells[0] = {test::add_hpc_square(spec, 0, 0, one, flat(2 * one), 7)};
    HpcSurface const surface = surface_of(spec);
    std::int32_t const x = one / 2, z = one / 2;
    EXPECT_EQ(surface.find_face(x, z), 0);
    EXPECT_EQ(surface.query_height(x, z, std::nullopt)->face(), 0);
    // The middle of the diagonal lies in both triangles. The cached face is tried first and wins
    // if it contains the point, which keeps a caller on its triangle along an edge.
    EXPECT_EQ(surface.query_height(x, z, 1)->face(), 1);
    EXPECT_EQ(surface.query_height(x, z, 1)->key, 0x00070001u);
    EXPECT_EQ(surface.query_prop_height(x, z, 1)->face(), 1);
    EXPECT_EQ(surface.query_height(x, z, 0)->height, 2 * one);
    // A cached face that does not hold the point is passed over.
    EXPECT_EQ(surface.query_height(one / 4, one / 4, 1)->face(), 0);
}

TEST(HpcSurface, PointsOutsideTheGridOrOffTheFaces)
{
    // A root leaf whose single triangle covers only a corner of the cell.
    HpcSpec spec = one_leaf({{0, one, 0}, {0, one, one}, {one, one, 0}}, {{{0, 1, 2}}});
    // The grid now runs from -1.0 to 255.0 in x and from -2.0 to 254.0 in z, with the upper ends
    // excluded.
    spec.origin_x = -one;
    spec.origin_z = -2 * one;
    HpcSurface const surface = surface_of(spec);

    std::int32_t const off_face = 8 * one;
    EXPECT_TRUE(surface.covers(off_face, off_face));
    EXPECT_FALSE(surface.query_height(off_face, off_face, 0));
    EXPECT_FALSE(surface.query_prop_height(off_face, off_face, 0));
    // Inside the grid but off every triangle, the plain queries find nothing, even with a cached
    // face. The "or_cached" queries extend the plane of the cached face, and return nothing if
    // there is none.
    EXPECT_FALSE(surface.query_height_or_cached(off_face, off_face, std::nullopt));
    ASSERT_TRUE(surface.query_height_or_cached(off_face, off_face, 0));
    EXPECT_EQ(surface.query_height_or_cached(off_face, off_face, 0)->height, one); // plane extended
    EXPECT_EQ(surface.query_prop_height_or_cached(off_face, off_face, 0)->face(), 0);

    // Each point is the first one outside on one of the four sides. Here the cached face does not
    // help either.
    for (auto [x, z] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {-one - 1, 0}, {0, -2 * one - 1}, {-one + root_size, 0}, {0, -2 * one + root_size}}) {
        EXPECT_FALSE(surface.covers(x, z));
        EXPECT_FALSE(surface.find_face(x, z));
        EXPECT_FALSE(surface.query_height(x, z, std::nullopt));
        EXPECT_FALSE(surface.query_prop_height(x, z, std::nullopt));
        EXPECT_FALSE(surface.query_height_or_cached(x, z, 0));
        EXPECT_FALSE(surface.query_prop_height_or_cached(x, z, 0));
    }
    EXPECT_TRUE(surface.covers(-one, -2 * one));
    EXPECT_TRUE(surface.covers(-one + root_size - 1, -2 * one + root_size - 1));
}

TEST(HpcSurface, FarPointsNeverWrapIntoTheGrid)
{
    // With 32-bit offsets, x = -2^31 - origin x would wrap to 2^23, inside root cell 0.
    HpcSpec spec = one_leaf({{0x7F800000, 0, 0}, {0x7F800000, 0, one}, {0x7F810000, 0, 0}}, {{{0, 1, 2}}});
    // The grid ends at 0x80800000, past the largest 32-bit value, so comparing against its far
    // edge needs more than 32 bits as well.
    spec.origin_x = 0x7F800000;
    HpcSurface const surface = surface_of(spec);
    std::int32_t const far = std::numeric_limits<std::int32_t>::min();
    EXPECT_FALSE(surface.covers(far, one / 4));
    EXPECT_FALSE(surface.find_face(far, one / 4));
    EXPECT_FALSE(surface.query_height_or_cached(far, one / 4, 0));
    EXPECT_FALSE(surface.query_prop_height_or_cached(far, one / 4, 0));
    // The same grid still answers for a point that really lies in it.
    EXPECT_TRUE(surface.query_height_or_cached(0x7F800000 + one / 4, one / 4, std::nullopt));
}

TEST(HpcSurface, CachedFaceMustBeInTheTable)
{
    HpcSurface const surface = surface_of(one_leaf({{0, 0, 0}, {0, 0, one}, {one, 0, 0}}, {{{0, 1, 2}}}));
    // These points are outside the grid, where a valid cached face would just give no result. An
    // exception here shows that the cached index is checked before the position. With one face in
    // the table, 1 is the first bad index.
    std::int32_t const outside = -5 * one;
    EXPECT_EQ(error_text<std::runtime_error>([&] { surface.query_height(outside, outside, 1); }),
              "HPC: cached triangle outside face table");
    EXPECT_EQ(error_text<std::runtime_error>([&] { surface.query_height_or_cached(outside, outside, 1); }),
              "HPC: cached triangle outside face table");
    EXPECT_EQ(error_text<std::runtime_error>([&] { surface.query_prop_height(outside, outside, 1); }),
              "HPC: cached prop triangle outside face table");
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { surface.query_prop_height_or_cached(outside, outside, 0xFFFF); }),
              "HPC: cached prop triangle outside face table");
}

TEST(HpcSurface, FaceWithoutPlanesIsRefusedWhenSelected)
{
    // Upright: its x/z projection is a segment, which still contains points on it.
    HpcSurface const surface =
        surface_of(one_leaf({{0, 0, 0}, {0, one, one}, {0, 2 * one, one / 2}}, {{{0, 1, 2}}}));
    // All three corners have x = 0, so the projection has no area and no height can be solved from
    // it. Building the surface still succeeds; the error waits until a query selects this face.
    EXPECT_TRUE(surface.face_contains(0, 0, one / 4));
    EXPECT_EQ(error_text<std::runtime_error>([&] { surface.query_height(0, one / 4, std::nullopt); }),
              "HPC: selected triangle has no height plane");
    EXPECT_EQ(error_text<std::runtime_error>([&] { surface.query_prop_height(0, one / 4, std::nullopt); }),
              "HPC: selected prop triangle has no height plane");
    // No triangle holds this point, so the query falls back on the cached face and throws over its
    // missing plane instead of returning nothing.
    EXPECT_EQ(error_text<std::runtime_error>([&] { surface.query_height_or_cached(one / 2, one / 2, 0); }),
              "HPC: selected triangle has no height plane");
}

TEST(HpcSurface, DescendsThroughAllFiveLevels)
{
    // Every leaf carries its level as the attribute; branches continue in their first child only.
    auto const ground = [](std::int32_t x, std::int32_t z) { return (x >> 4) - (z >> 5); };
    HpcSpec const spec = test::hpc_layered_surface(2, 3, 5, -3 * root_size / 2, 0x40000, ground);
    HpcSurface const surface = surface_of(spec);
    // Each of the 2 * 3 roots has one branch leading down, and a branch has 4 by 4 children, which
    // gives 6 * 16 cells on the last level.
    EXPECT_EQ(surface.cells(4).size(), 6u * 16u);
    struct Case {
        std::int64_t dx, dz; // from the origin
        std::uint16_t level;
    };
    // Cell sides are 256, 64, 16, 4 and 1 from level 0 to 4. The third offset, 0.5 and 3.33, stays
    // in the first child down to level 3 and lands in column 0, row 3 of level 4. The fourth, 5.5
    // and 1.5, leaves the chain at level 3, where column 1 is a leaf.
    for (Case const& c : std::vector<Case>{
             {root_size / 2, root_size / 8, 1}, // root 0, level-1 child 2 of row 0
             {root_size / 16 + 5, 3 * root_size / 32, 2},
             {one / 2, 3 * one + one / 3, 4}, // inside the deepest leaf
             {11 * one / 2, 3 * one / 2, 3},
             {root_size + one / 2, 2 * root_size + one / 2, 4}, // last root
         }) {
        // The sum is formed in 64 bits and narrowed afterwards.
        auto const x = static_cast<std::int32_t>(spec.origin_x + c.dx);
        auto const z = static_cast<std::int32_t>(spec.origin_z + c.dz);
        std::optional<std::uint16_t> const face = surface.find_face(x, z);
        ASSERT_TRUE(face) << c.dx << "," << c.dz;
        EXPECT_TRUE(surface.face_contains(*face, x, z));
        std::optional<HpcSample> const sample = surface.query_height(x, z, std::nullopt);
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->attribute(), c.level) << c.dx << "," << c.dz;
        // The shifts in ground drop fractions and the planes are rounded, so a few units of
        // difference are allowed.
        EXPECT_NEAR(sample->height, ground(x, z), 4);
    }
}

TEST(HpcSurface, RefusesBrokenResources)
{
    auto valid = [] {
        HpcSpec spec;
        spec.width = 2;
        // Root 0 is a branch whose 16 children start at cell 0 of level 1; root 1 is an empty
        // leaf. Of the children, number 5 holds the two triangles.
        spec.cells[0] = {{-1, 0}, {}};
        spec.cells[1].resize(16);
        spec.cells[1][5] = test::add_hpc_square(spec, 0, 0, one, flat(0));
        return spec;
    };
    // Applies one change to a new valid spec, so that exactly one rule is broken per row.
    auto broken = [&](std::function<void(HpcSpec&)> const& change) {
        HpcSpec spec = valid();
        change(spec);
        return test::write_hpc(spec);
    };
    auto cut = [](test::Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    test::Bytes const whole = test::write_hpc(valid());
    test::Bytes negative_head = cut(whole, 19);
    // These bytes make a cell count negative while the head also lacks its last byte. The expected
    // message shows that the count is checked before the missing byte is noticed.
    negative_head[12] = 0xFF;
    negative_head[13] = 0xFF;

    struct Case {
        char const* what;
        test::Bytes bytes;
        std::string message;
    };
    // The head takes 20 bytes and the 18 cells, 2 roots and 16 children, take 4 bytes each; one
    // byte less cuts the last cell. The square has 4 vertices and 2 faces, so vertex 4 and face 2
    // are the first bad indices. A branch needs 16 cells from its start, so starting at 1 runs
    // past the 16 of level 1.
    std::vector<Case> const cases = {
        {"valid", whole, "(no exception)"},
        {"empty", {}, "HPC: truncated field"},
        {"19 bytes", cut(whole, 19), "HPC: truncated field"},
        {"19 bytes with a negative count", negative_head, "HPC: negative cell count"},
        {"count -1", broken([](HpcSpec& s) { s.cell_counts[3] = -1; }), "HPC: negative cell count"},
        {"cells cut", cut(whole, 20 + 4 * 18 - 1), "HPC: truncated field"},
        {"vertices cut", broken([](HpcSpec& s) { s.vertex_count = 5; }), "HPC: truncated field"},
        {"faces cut", broken([](HpcSpec& s) { s.face_count = 9; }), "HPC: truncated field"},
        {"face count 32769", broken([](HpcSpec& s) { s.face_count = 32769; }),
         "HPC: face identity exceeds signed query index"},
        {"face vertex = V", broken([](HpcSpec& s) { s.faces[1].vertex[2] = 4; }),
         "HPC: face vertex outside vertex table"},
        {"index = F", broken([](HpcSpec& s) { s.indices[1] = 2; }), "HPC: leaf triangle outside face table"},
        {"indices cut", cut(whole, whole.size() - 5), "HPC: truncated field"},
        {"root height missing", cut(whole, whole.size() - 1), "HPC: truncated field"},
        {"width 0", broken([](HpcSpec& s) { s.width = 0; }),
         "HPC: invalid root dimensions or trailing bytes"},
        {"height 0", broken([](HpcSpec& s) { s.height = 0; }),
         "HPC: invalid root dimensions or trailing bytes"},
        {"trailing byte", broken([](HpcSpec& s) { s.trailing = {0}; }),
         "HPC: invalid root dimensions or trailing bytes"},
        {"W*H differs", broken([](HpcSpec& s) { s.height = 2; }),
         "HPC: invalid root dimensions or trailing bytes"},
        {"branch past next level", broken([](HpcSpec& s) { s.cells[0][0].second = 1; }),
         "HPC: branch outside next cell level"},
        {"branch at level 4", broken([](HpcSpec& s) {
             // Level 4 is the last, so a branch there has nowhere to lead. No other cell points to
             // this one, so cells are checked whether or not they can be reached.
             s.cells[4] = {{-1, 0}};
         }),
         "HPC: branch outside next cell level"},
        {"cell first -2", broken([](HpcSpec& s) {
             // Only -1 marks a branch; any other negative count is treated as a bad leaf.
             s.cells[1][3] = {-2, 0};
         }),
         "HPC: leaf outside triangle index list"},
        {"leaf past index list", broken([](HpcSpec& s) {
             // Two triangles from position 1 would end at 3, but the index list has two entries.
             s.cells[1][5] = {2, 1};
         }),
         "HPC: leaf outside triangle index list"},
        {"empty leaf anywhere", broken([](HpcSpec& s) {
             // A leaf without triangles may start at 2, the very end of the list, since it reads
             // nothing.
             s.cells[2] = {{0, 2}};
         }),
         "(no exception)"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(error_text<std::runtime_error>([&] { HpcSurface{c.bytes}; }), c.message) << c.what;
}

TEST(HpcSurface, FaceTableLimit)
{
    HpcSpec spec;
    // The default faces need a vertex table that holds the indices they name; no geometry is
    // required.
    spec.vertices = {{0, 0, 0}};
    spec.faces.resize(0x8000);
    spec.cells[0] = {{0, 0}};
    // 0x8000 faces have the indices 0 to 32767, which just fit a signed 16-bit number. One more
    // face would need 32768.
    EXPECT_EQ(surface_of(spec).face_count(), 0x8000u);
    spec.faces.resize(0x8001);
    EXPECT_EQ(error_text<std::runtime_error>([&] { surface_of(spec); }),
              "HPC: face identity exceeds signed query index");
}

TEST(HpcSurface, EmptyLeavesHoldNoGround)
{
    HpcSpec spec;
    // A surface without any vertex or face is still valid: its root cell covers the point but has
    // no triangle to offer, and there is no cached face to fall back on.
    spec.cells[0] = {{0, 0}};
    HpcSurface const surface = surface_of(spec);
    EXPECT_TRUE(surface.covers(one, one));
    EXPECT_FALSE(surface.find_face(one, one));
    EXPECT_FALSE(surface.query_height_or_cached(one, one, std::nullopt));
}

} // namespace
} // namespace varn
