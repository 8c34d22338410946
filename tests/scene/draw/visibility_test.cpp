// Sector-grid visibility: the grid, root placement with neighbours at edges and corners, the spiral
// query with its bands and the listing of roots.
#include "scene/draw/visibility.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::one;
// Sixty-four units in fixed point. With 65536 steps to the unit this is 2^22, which is why the
// grid can find a column or row with a shift by 22 and why other spacings are refused.
constexpr std::int32_t sector = 64 * one;
constexpr std::uint16_t none = Visibility::none;

// A grid of `columns` x `rows` sector centres, row 0 at the greatest z (row 0 centred at z = 0),
// columns from x = 0 towards greater x; with `chunks`, one terrain chunk per sector covering it.
Terrain grid(std::uint32_t columns, std::uint32_t rows, bool chunks = false)
{
    // Sectors are appended row by row, so the index of a sector is column + row * columns. In a
    // grid four wide, column 1 of row 1 is sector 5; the expected numbers in the tests below are
    // worked out this way.
    Terrain t;
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            t.sectors.push_back(
                {static_cast<std::int32_t>(c) * sector, -static_cast<std::int32_t>(r) * sector});
        }
    }
    if (chunks) {
        for (std::uint32_t n = 0; n < t.sectors.size(); ++n) {
            TerrainChunk chunk;
            // Nodes count from 1, so chunk node n + 1 belongs to sector n.
            chunk.node = n + 1;
            float const x = static_cast<float>(t.sectors[n].x) / one;
            float const z = static_cast<float>(t.sectors[n].z) / one;
            // Two opposite corners, 32 units either side of the centre, are enough to give the
            // chunk bounds that fill its 64-unit sector.
            chunk.vertices.push_back({x - 32, 0, z - 32, 0, 1, 0, 0, 0});
            chunk.vertices.push_back({x + 32, 0, z + 32, 0, 1, 0, 0, 0});
            t.chunks.push_back(chunk);
        }
    }
    return t;
}

// The sector centre (column, row) of grid() in units.
std::array<float, 3> centre(std::uint32_t column, std::uint32_t row, float dx = 0, float dz = 0)
{
    // Rows advance towards lesser z, hence the minus sign. `dx` and `dz` shift the point from the
    // centre, and up to 32 units either way stays within the same sector.
    return {64.0f * static_cast<float>(column) + dx, 0.0f, -64.0f * static_cast<float>(row) + dz};
}

// A camera at `eye` looking towards +z, x to the right; a 0.5 x scale widens the view.
Visibility::View looking_forward(std::array<float, 3> eye, float far = 500.0f, float x_scale = 0.5f)
{
    CameraView camera;
    // The rotation part is the identity, so the translation row is simply the negated eye.
    // make_visibility_view has to invert this to get the eye back, which ViewTestAndCameraPosition
    // checks.
    camera.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -eye[0], -eye[1], -eye[2], 1};
    camera.projection = {x_scale, 1.0f, 0.25f, far, 1.0f, 0.0f, 640, 480};
    return make_visibility_view(camera);
}

TEST(Visibility, GridSizesAndSpacing)
{
    // Two sectors and 32 * 64 = 2048 sectors are the two ends of the accepted range; 1 and 2049
    // fall just outside it.
    EXPECT_NO_THROW(Visibility{grid(2, 1)});
    EXPECT_NO_THROW(Visibility{grid(32, 64)});
    EXPECT_EQ(test::error_text([] { Visibility{grid(1, 1)}; }),
              "Visibility requires the original2..2048 sector grid");
    Terrain too_many;
    // These sectors all share one position, yet the error is the one about the count, so the count
    // is checked ahead of the layout.
    too_many.sectors.resize(2049);
    EXPECT_EQ(test::error_text([&] { Visibility{too_many}; }),
              "Visibility requires the original2..2048 sector grid");
    // Cutting eight sectors down to six leaves the second row with two of its four columns.
    Terrain ragged = grid(4, 2);
    ragged.sectors.resize(6);
    EXPECT_EQ(test::error_text([&] { Visibility{ragged}; }),
              "Visibility requires complete original sector rows");
    // The row is complete and evenly spaced, but at 48 units, so the spacing check is the one that
    // refuses it.
    Terrain narrow = grid(3, 1);
    narrow.sectors[1].x = 48 * one;
    narrow.sectors[2].x = 96 * one;
    EXPECT_EQ(test::error_text([&] { Visibility{narrow}; }),
              "Visibility shift22 requires original64-unit sectors");
    // With two sectors the valid nodes are 1 and 2, so node 3 is the first one past the end.
    Terrain stray = grid(2, 1);
    stray.chunks.push_back({});
    stray.chunks.back().node = 3;
    EXPECT_THROW(Visibility{stray}, std::out_of_range);
}

TEST(Visibility, SectorOfPositionAtTheGridEdges)
{
    Visibility const v(grid(4, 3));
    Visibility::Source const& s = v.source();
    EXPECT_EQ(s.sectors_per_row, 4u);
    EXPECT_EQ(s.rows, 3u);
    // The left border of column 0. Positions up to 63 fixed-point steps beyond it still count as
    // column 0, and the 64th step is the first outside, so the border is not exact to the step.
    std::int32_t const left = s.min_x - s.half;
    EXPECT_EQ(s.sector_at(left, 0), 0);
    EXPECT_EQ(s.sector_at(left - 1, 0), 0);
    EXPECT_EQ(s.sector_at(left - 63, 0), 0);
    EXPECT_EQ(s.sector_at(left - 64, 0), -1);
    // Column 3 of row 2 is the last sector: 3 + 2 * 4 = 11. One column or one row further is off
    // the grid and gives -1 rather than a wrapped index.
    EXPECT_EQ(s.sector_at(3 * sector, -2 * sector), 11);
    EXPECT_EQ(s.sector_at(4 * sector, 0), -1);
    EXPECT_EQ(s.sector_at(0, -3 * sector), -1);
    EXPECT_EQ(s.sector_at(0, s.max_z + s.half + 64), -1);
}

// Neighbours by where a root stands in its cell; beyond the grid they are none.
TEST(Visibility, NeighboursInsideAndAtTheEdges)
{
    Visibility const v(grid(4, 3));
    Visibility::Source const& s = v.source();
    // `dx` and `dz` are offsets from the cell centre. At 28 units a root is 4 units from the
    // border at 32, near enough to take in the neighbour. The slots hold the own sector, the x
    // neighbour, the z neighbour and the diagonal one. When both offsets are near a border the
    // slots keep these places even if a neighbour is missing, as in {8, none, 4, none}; with just
    // one near offset its neighbour moves up to slot 1.
    struct Case {
        std::uint32_t column, row;
        float dx, dz;
        std::array<std::uint16_t, 4> expected;
    };
    Case const cases[] = {
        {1, 1, 0, 0, {5, none, none, none}},     // middle of a cell
        {1, 1, -28, 28, {5, 4, 1, 0}},           // near the left and top edges
        {1, 1, 28, -28, {5, 6, 9, 10}},          // near the right and bottom edges
        {1, 1, -28, 0, {5, 4, none, none}},      // lone x neighbour goes to slot 1
        {1, 1, 0, -28, {5, 9, none, none}},      // lone z neighbour goes to slot 1
        {0, 0, -28, 28, {0, none, none, none}},  // top-left corner of the grid
        {3, 2, 28, -28, {11, none, none, none}}, // bottom-right corner
        {0, 1, -28, 0, {4, none, none, none}},   // left edge: no wrap into row 0
        {3, 1, 28, 0, {7, none, none, none}},    // right edge: no wrap into row 2
        {0, 2, -28, 28, {8, none, 4, none}},     // left edge with a row above
        {2, 0, 28, 28, {2, 3, none, none}},      // top edge with a column to the right
    };
    for (Case const& c : cases) {
        // `place` works on a set that already has a sector, so `locate` supplies one from the cell
        // centre before the shifted position is applied.
        Visibility::SectorSet set = s.locate(centre(c.column, c.row));
        s.place(set, centre(c.column, c.row, c.dx, c.dz), true);
        EXPECT_EQ(set.sectors, c.expected) << c.column << "," << c.row << " " << c.dx << "," << c.dz;
    }
    // Column 9 does not exist in a grid four wide. Leaving the grid clears the whole set, not just
    // the neighbours.
    Visibility::SectorSet set = s.locate(centre(1, 1));
    s.place(set, centre(9, 1), true);
    EXPECT_EQ(set, Visibility::SectorSet{});
    // With the last argument false the set is left as it was: the new position lies in sector 6,
    // but the main sector remains 5.
    Visibility::SectorSet disabled = s.locate(centre(1, 1));
    s.place(disabled, centre(2, 1), false);
    EXPECT_EQ(disabled.main(), 5);
}

TEST(Visibility, RootsFollowMovesUntilTheyLeaveTheGrid)
{
    Visibility v(grid(4, 3));
    // Root IDs are handed out in order of registration, starting from 0.
    std::uint32_t const a = v.register_root(centre(0, 0), 0, 15);
    std::uint32_t const b = v.register_root(centre(1, 0), 0, 15);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    // Column 2 of row 2 is sector 2 + 2 * 4 = 10.
    v.update_root(a, centre(2, 2), 15);
    EXPECT_EQ(v.root_sector(a), 10);
    v.update_root(a, centre(9, 9), 15);
    EXPECT_EQ(v.root_sector(a), -1);
    // Leaving the grid is final for update_root: a later position inside it does not bring the
    // root back. The call to set_initial_positions below does place it again.
    v.update_root(a, centre(1, 1), 15);
    EXPECT_EQ(v.root_sector(a), -1);
    // One position per registered root, in ID order. A list of another length is refused, since
    // the positions could not be matched to IDs.
    std::array<std::array<float, 3>, 2> const again{centre(3, 0), centre(3, 1)};
    v.set_initial_positions(again);
    EXPECT_EQ(v.root_sector(a), 3);
    EXPECT_EQ(v.root_sector(b), 7);
    EXPECT_EQ(test::error_text([&] { v.set_initial_positions(std::span(again).first(1)); }),
              "Visibility initial positions must match registered root IDs");
    EXPECT_THROW(v.update_root(2, centre(0, 0), 15), std::out_of_range);
    EXPECT_THROW((void)v.root_sector(2), std::out_of_range);
    EXPECT_EQ(test::error_text([&] {
                  // 400000 units cannot be held in 32 bits with 16 fraction bits, which end just
                  // below 32768 units, so the conversion has to be refused instead of overflowing.
                  v.update_root(a, {4.0e5f, 0, 0}, 15);
              }),
              "Visibility position exceeds original fixed coordinates");
}

TEST(Visibility, WithoutAGridEverythingIsListed)
{
    // An empty terrain is accepted and means that there is no grid, unlike a terrain with a single
    // sector, which is refused.
    Visibility v(Terrain{});
    Terrain set;
    set.chunks.resize(3);
    set.chunks[0].node = 1;
    set.chunks[1].node = 1;
    set.chunks[2].node = 2;
    // The result has one value per chunk. Chunks 0 and 1 share node 1: the first gets 0xFFFFFFFF
    // and the second gets index 0, so a node is listed once however many chunks it has.
    EXPECT_EQ(v.register_scenery(set), (std::vector<std::uint32_t>{0xFFFFFFFFu, 0, 1}));
    // The last argument is the root's mask. Of 15, 0 and 2 just the first root gets an entry,
    // while root_masks keeps all three values.
    v.register_root({}, 0, 15);
    v.register_root({}, 0, 0);
    v.register_root({}, 0, 2);
    Visibility::Result const& r = v.query(looking_forward({}), 0);
    // An entry holds an index, a sector and a kind, where 0 is scenery and 1 is a root. Scenery
    // comes first, and the sector is -1 as there is no grid to place anything in.
    std::vector<Visibility::Entry> const expected{{0, -1, 0}, {1, -1, 0}, {0, -1, 1}};
    EXPECT_EQ(r.entries, expected);
    // Without a grid an arbitrary sector number counts as visible, but `none` still does not.
    EXPECT_TRUE(r.is_sector_visible(7));
    EXPECT_FALSE(r.is_sector_visible(none));
    EXPECT_EQ(r.root_masks, (std::vector<std::uint8_t>{15, 0, 2}));
}

TEST(Visibility, BandsFollowTheFarDistance)
{
    Visibility v(grid(16, 16, true));
    std::array<float, 3> const eye = centre(8, 15);
    // The second argument is the sector the search starts from, here the camera's own: column 8 of
    // row 15.
    Visibility::Result const& r = v.query(looking_forward(eye, 500.0f), 8 + 15 * 16);
    // Bands for the sectors straight ahead, k * 64 units from the camera. With a far distance of
    // 500, band 1 begins at the fourth (256 units) and band 2 at the sixth (384 units).
    std::uint8_t const expected[8] = {0, 0, 0, 0, 1, 1, 2, 2};
    for (std::uint32_t k = 0; k < 8; ++k) {
        std::uint16_t const s = static_cast<std::uint16_t>(8 + (15 - k) * 16);
        EXPECT_TRUE(r.is_sector_visible(s)) << k;
        EXPECT_EQ(r.bands[s], expected[k]) << k;
    }
    // Behind the camera nothing is visible.
    EXPECT_FALSE(r.is_sector_visible(15 * 16 + 0));
    // Near sectors are the visible ones with terrain up to band 2, in the order found.
    for (std::uint16_t s : r.near_sectors) {
        EXPECT_LE(r.bands[s], 2);
    }
    // The two lists can start with the same sector because grid() was asked for chunks: the first
    // sector found has terrain and a low band, so it is also the first near one.
    EXPECT_EQ(r.near_sectors.front(), r.visible_sectors.front());

    // A shorter far distance pulls the bands in. The sector 128 units ahead goes from band 0 to 1,
    // and the one at 192 units, now beyond the far distance, from 0 to 3.
    Visibility::Result const& close = v.query(looking_forward(eye, 150.0f), 8 + 15 * 16);
    std::uint8_t const expected_close[5] = {0, 0, 1, 3, 4};
    for (std::uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(close.bands[8 + (15 - k) * 16], expected_close[k]) << k;
    }
}

TEST(Visibility, RootsListedByBandLimitAndScenery)
{
    Visibility v(grid(16, 16, true));
    Terrain set;
    TerrainChunk far_tree;
    far_tree.node = 1;
    far_tree.x = 8 * sector;
    far_tree.z = -9 * sector; // six sectors ahead of the camera: band 2
    set.chunks.push_back(far_tree);
    EXPECT_EQ(v.register_scenery(set), (std::vector<std::uint32_t>{0}));
    std::array<float, 3> const ahead = centre(8, 9);
    // Five roots in one sector that differ in flags or mask. Their band limits are 1, 2, 3, 4 and
    // 3, and a root is listed when the sector's band is below its limit. In band 2 that drops the
    // first two; a limit of 2 is not enough. The fifth would pass by its limit but its mask of 2
    // keeps it out.
    std::uint32_t const ids[5] = {v.register_root(ahead, 0x4000000, 15),
                                  v.register_root(ahead, 0x2000000, 15), v.register_root(ahead, 0, 15),
                                  v.register_root(ahead, 0x1000000, 15), v.register_root(ahead, 0, 2)};
    Visibility::Result const& r = v.query(looking_forward(centre(8, 15), 500.0f), 8 + 15 * 16);
    // The expected list holds for band 2 alone, so the test stops here if the sector lands in
    // another band.
    ASSERT_EQ(r.bands[8 + 9 * 16], 2);
    std::vector<Visibility::Entry> listed;
    for (Visibility::Entry const& e : r.entries) {
        if (e.sector == 8 + 9 * 16) {
            listed.push_back(e);
        }
    }
    // Scenery precedes roots, and the roots follow in order of registration.
    std::vector<Visibility::Entry> const expected{
        {0, 8 + 9 * 16, 0}, {ids[2], 8 + 9 * 16, 1}, {ids[3], 8 + 9 * 16, 1}};
    EXPECT_EQ(listed, expected);
    // A root that was not listed can still be asked for its mask. IDs run from 0 to 4, so 5 is
    // refused.
    EXPECT_EQ(r.root_mask(ids[4]), 2);
    EXPECT_THROW((void)r.root_mask(5), std::out_of_range);
}

TEST(Visibility, NothingInViewListsOnlyTheSeed)
{
    Visibility v(grid(4, 3, true));
    v.register_root(centre(1, 1), 0, 15);
    // A camera far outside the grid, looking away from it.
    Visibility::Result const& r = v.query(looking_forward({5000.0f, 0.0f, 5000.0f}), 5);
    // The starting sector is kept even though the view test would reject it, so the root standing
    // in sector 5 is still listed.
    EXPECT_EQ(r.visible_sectors, (std::vector<std::uint16_t>{5}));
    EXPECT_FALSE(r.is_sector_visible(6));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0], (Visibility::Entry{0, 5, 1}));

    // Without a starting sector the search finds nothing and every list is empty, yet
    // is_sector_visible answers true, as it does without a grid. Callers must not take that answer
    // to mean the sector is in visible_sectors.
    Visibility::Result const& outside = v.query(looking_forward({5000.0f, 0.0f, 5000.0f}), none);
    EXPECT_TRUE(outside.visible_sectors.empty());
    EXPECT_TRUE(outside.is_sector_visible(6));
    EXPECT_TRUE(outside.entries.empty());
    EXPECT_TRUE(outside.near_sectors.empty());
}

TEST(Visibility, CopiesShareTheGridUntilTheyRegister)
{
    Visibility master(grid(4, 3));
    master.register_root(centre(0, 0), 0, 15);
    Visibility copy = master;
    EXPECT_EQ(copy.shared_source(), master.shared_source());
    // Moving a root changes state held by each copy, so the grid stays shared and the master's
    // root does not move.
    copy.update_root(0, centre(1, 0), 15);
    EXPECT_EQ(copy.shared_source(), master.shared_source());
    EXPECT_EQ(master.root_sector(0), 0);
    // Registering adds a band limit to the source, so the copy first takes a source of its own.
    // Otherwise the master would gain a limit for a root it does not have.
    copy.register_root(centre(2, 0), 0, 15);
    EXPECT_NE(copy.shared_source(), master.shared_source());
    EXPECT_EQ(master.source().band_limits.size(), 1u);
    EXPECT_EQ(copy.source().band_limits.size(), 2u);
}

TEST(Visibility, ViewTestAndCameraPosition)
{
    // With an x scale of 1 the view is as wide to each side as it is deep. The box given to `sees`
    // is least x, least z, greatest x, greatest z. The last box starts 30 units to the right and
    // reaches just 15 ahead, so it is missed.
    Visibility::View const view = looking_forward({10.0f, 2.0f, -5.0f}, 500.0f, 1.0f);
    EXPECT_FLOAT_EQ(view.position[0], 10.0f);
    EXPECT_FLOAT_EQ(view.position[1], 2.0f);
    EXPECT_FLOAT_EQ(view.position[2], -5.0f);
    EXPECT_TRUE(view.sees({5.0f, 0.0f, 15.0f, 10.0f}));     // a corner inside
    EXPECT_FALSE(view.sees({5.0f, -50.0f, 15.0f, -10.0f})); // behind
    EXPECT_TRUE(
        view.sees({-100.0f, 20.0f, 200.0f, 30.0f}));      // wider than the view: an edge crosses both sides
    EXPECT_FALSE(view.sees({40.0f, 0.0f, 50.0f, 10.0f})); // beside
    // Setting the corner element alone leaves the three basis rows at zero, which no inverse can
    // undo.
    CameraView flat;
    flat.matrix[15] = 1.0f;
    EXPECT_EQ(test::error_text([&] { make_visibility_view(flat); }),
              "Visibility requires an invertible camera basis");
    // When several flags are set, 0x4000000 wins over 0x1000000: the limit is 1, not 4.
    EXPECT_EQ(visibility_band_limit(0x4000000 | 0x1000000), 1);
    EXPECT_EQ(visibility_band_limit(0x2000000), 2);
    EXPECT_EQ(visibility_band_limit(0x1000000), 4);
    EXPECT_EQ(visibility_band_limit(0), 3);
}

} // namespace
} // namespace varn::scene
