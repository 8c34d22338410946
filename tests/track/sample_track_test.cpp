// The sample track must yield everything the track readers take from a track's archives.
#include "data/terrain.hpp"
#include "tests/support/bundled_store.hpp"
#include "track/barrier_data.hpp"
#include "track/lighting.hpp"
#include "track/prop_resources.hpp"
#include "track/scene_selection.hpp"
#include "track/track_records.hpp"
#include "track/track_table.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace varn::scene {
namespace {

using ::testing::Contains;

// Opens the two archives of track 0 before a test body runs, so the tests can index their members
// directly.
class SampleTrack : public test::BundledStore {
  protected:
    void SetUp() override
    {
        BundledStore::SetUp();
        // A fatal assertion in the base set-up leaves only that function, so this check keeps the
        // store from being used after a failed opening.
        if (HasFatalFailure()) {
            return;
        }
        // Entry 0 has the prefix "data/donl", so the names become "data/donlkeep.bfp" and
        // "data/donlfree.bfp".
        std::string const prefix(track_table_entry(0).archive_prefix);
        keep = store->archive(prefix + "keep.bfp");
        free = store->archive(prefix + "free.bfp");
    }

    BfpArchive keep;
    BfpArchive free;
};

TEST_F(SampleTrack, KeepArchiveYieldsGridPitsAndRoute)
{
    ASSERT_EQ(keep.size(), 4u);
    auto const grid = parse_sgrid(keep.member(3).bytes());
    // A set drops duplicates, so a size of 32 proves that no two grid slots share the same x1 and
    // z1.
    std::set<std::pair<std::int32_t, std::int32_t>> slots;
    for (SgridRecord const& slot : grid) {
        slots.emplace(slot.x1, slot.z1);
    }
    EXPECT_EQ(slots.size(), 32u);

    PitRoute const pits = parse_pits(keep.member(2).bytes());
    ASSERT_GE(pits.segments.size(), 2u);
    for (PitSegment const& segment : pits.segments) {
        EXPECT_NE(segment.point_a(), segment.point_d());
    }

    // The route points of the keep archive and those of the free archive's low-detail copy agree.
    auto const keep_points = keep.member(1).bytes();
    // The four-iterator form of std::equal compares lengths as well, so a copy that is merely a
    // prefix of the other fails.
    auto const free_points = free.member(0).bytes();
    EXPECT_TRUE(std::equal(keep_points.begin(), keep_points.end(), free_points.begin(), free_points.end()));
}

TEST_F(SampleTrack, BarrierLinesAreFoundThroughTheirSectors)
{
    Terrain const terrain = read_terrain(free.member(1).bytes());
    BarrierData const barriers(keep.member(1).bytes(), terrain.sectors);
    // Without this the loop below would pass over an empty list and prove nothing.
    ASSERT_FALSE(barriers.segments().empty());
    EXPECT_EQ(barriers.columns(), 16u);
    EXPECT_EQ(barriers.rows(), 16u);
    for (BarrierSegment const& segment : barriers.segments()) {
        // The lookup goes from a point to its sector and must return the segment for both of its
        // ends, which may lie in different sectors.
        EXPECT_THAT(barriers.sector_segments(segment.start), Contains(segment.index)) << segment.index;
        EXPECT_THAT(barriers.sector_segments(segment.end), Contains(segment.index)) << segment.index;
        EXPECT_EQ(segment.normal[1], 0);
        // Unit normals, to the precision of the shared square root.
        std::int64_t const length_squared = std::int64_t{segment.normal[0]} * segment.normal[0] +
                                            std::int64_t{segment.normal[2]} * segment.normal[2];
        // Normals are 16.16 fixed point, so the squared length carries a factor of 65536 * 65536:
        // {65536, 0, 0} gives exactly 1.0. The 64-bit products are needed because 65536 squared no
        // longer fits in 32 bits.
        EXPECT_NEAR(static_cast<double>(length_squared) / (65536.0 * 65536.0), 1.0, 0.002) << segment.index;
    }
}

TEST_F(SampleTrack, FreeArchiveYieldsCamerasAndProps)
{
    ASSERT_EQ(free.size(), 12u);
    EXPECT_EQ(parse_finish_cameras(free.member(4).bytes()).size(), 2u);
    // The second argument runs from 0 to 3 in step with members 8 to 11.
    PropResources const cones(free.member(8).bytes(), 0);
    PropResources const posts(free.member(9).bytes(), 1);
    PropResources const signs(free.member(10).bytes(), 2);
    PropResources const flags(free.member(11).bytes(), 3);
    EXPECT_EQ(cones.instances.size(), 6u);
    EXPECT_EQ(cones.actors.size(), 6u); // the static patch is no prop
    EXPECT_FALSE(cones.prepared.chunks.empty());
    EXPECT_EQ(posts.instances.size(), 4u);
    EXPECT_EQ(signs.instances.size(), 3u);
    EXPECT_EQ(signs.actors.size(), 9u);
    ASSERT_EQ(flags.instances.size(), 2u);
    for (auto const& [root, cloth] : flags.instances) {
        // The cloth must exist before it serves as an index into the actors on the next line.
        ASSERT_NE(cloth, PropResources::no_actor);
        EXPECT_EQ(flags.actors[cloth].parent, static_cast<std::int16_t>(root));
    }
    SourceRandom random{2024};
    FlagAnimation animation(flags, random);
    EXPECT_EQ(animation.flag_count(), 2u);
    EXPECT_EQ(animation.node_variants().size(), flags.actors.size());
    // Members 5 to 7 are the objects at falling detail; here they need only parse as props without
    // throwing.
    for (std::size_t detail = 5; detail <= 7; ++detail) {
        EXPECT_NO_THROW(PropResources(free.member(detail).bytes(), 0)) << detail;
    }
}

TEST_F(SampleTrack, TerrainLightsUnderEveryWeather)
{
    Terrain const terrain = read_terrain(free.member(1).bytes());
    // Weather 0 is left out because it asks for the track's usual weather, which for track 0 is 2
    // and so is covered.
    for (std::uint32_t weather = 1; weather <= 5; ++weather) {
        SceneSelection request;
        request.weather = weather;
        request.track = 0;
        ResolvedSceneSelection const selection = resolve_scene_selection(request);
        Lighting const lighting = make_lighting(selection);
        std::vector<std::uint32_t> colours;
        for (TerrainChunk const& chunk : terrain.chunks) {
            light_terrain_chunk(chunk, lighting, colours, {});
            // The vector is reused from chunk to chunk, so its size must follow the current chunk
            // with no colours left from a larger one.
            ASSERT_EQ(colours.size(), chunk.vertices.size());
            // Just the low byte is compared, and strictly: a vertex lit at exactly the ambient
            // level fails.
            for (std::uint32_t colour : colours) {
                // Rolling ground faces the sun: brighter than the weather's ambient level.
                EXPECT_GT(colour & 0xff, lighting.ambient[0]) << weather;
            }
        }
    }
}

} // namespace
} // namespace varn::scene
