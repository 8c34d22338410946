// The sample track must open through the same readers the game's own data goes through.
#include "data/hpc_surface.hpp"
#include "data/static_model.hpp"
#include "data/terrain.hpp"
#include "tests/support/bundled_store.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn {
namespace {

constexpr float fixed_scale = 1.0f / 65536.0f;

// Assembles a little-endian number without checking bounds, so at + 3 must lie inside the span.
// The bytes 00 00 FF FF give 0xFFFF0000, which is -65536, or -1.0 after fixed_scale.
std::int32_t read_i32(std::span<std::uint8_t const> bytes, std::size_t at)
{
    // The top byte is widened to unsigned first, because a byte of 0x80 or more shifted by 24 does
    // not fit a signed int.
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     std::uint32_t{bytes[at + 3]} << 24);
}

using SampleTrack = test::BundledStore;

TEST_F(SampleTrack, KeepArchiveHoldsASurfaceUnderTheRoute)
{
    BfpArchive const keep = store->archive("DATA/DONLKEEP.BFP");
    ASSERT_EQ(keep.size(), 4u);
    HpcSurface const surface(keep.member(0).bytes());
    std::span<std::uint8_t const> const points = keep.member(1).bytes();
    std::uint32_t const count = static_cast<std::uint32_t>(read_i32(points, 0));
    ASSERT_GE(count, 3u);
    // The walk starts from face 0 and then hands each query the face found by the one before.
    std::optional<std::uint16_t> cached = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
        for (std::size_t p = 0; p < 4; ++p) {
            // Records follow the four-byte count, 64 bytes apart, and their points take 12 bytes
            // each. Point 1 of record 2 is at 4 + 128 + 12 = 144.
            std::size_t const at = 4 + 64 * r + 12 * p;
            std::int32_t const x = read_i32(points, at), y = read_i32(points, at + 4),
                               z = read_i32(points, at + 8);
            std::optional<HpcSample> const sample = surface.query_prop_height(x, z, cached);
            ASSERT_TRUE(sample) << "record " << r << " point " << p;
            cached = sample->face();
            EXPECT_NEAR(sample->height * fixed_scale, y * fixed_scale, 0.5f);
        }
    }
    std::span<std::uint8_t const> const grid = keep.member(3).bytes();
    // 32 slots of 20 bytes make 640. Only the first two numbers of a slot are used, as x and z.
    ASSERT_EQ(grid.size(), 640u);
    for (std::size_t slot = 0; slot < 32; ++slot)
        EXPECT_TRUE(
            surface.query_height(read_i32(grid, 20 * slot), read_i32(grid, 20 * slot + 4), std::nullopt));
}

TEST_F(SampleTrack, TerrainFollowsTheHeightSurface)
{
    // This spelling is lower case and the test above uses upper case, so the store must find the
    // archive under both.
    HpcSurface const surface(store->archive("data/donlkeep.bfp").member(0).bytes());
    BfpArchive const free = store->archive("data/donlfree.bfp");
    ASSERT_GE(free.size(), 5u);
    Terrain const terrain = read_terrain(free.member(1).bytes());
    EXPECT_EQ(terrain.sectors.size(), 256u);
    EXPECT_EQ(terrain.chunks.size(), 256u);
    ASSERT_EQ(terrain.textures.size(), 1u);
    EXPECT_EQ(terrain.textures[0].bytes[0], 'B');
    for (TerrainChunk const& chunk : terrain.chunks)
        for (ModelContainer::Vertex const& vertex : chunk.vertices) {
            // Turns the float back into raw 16.16 units for the query: 1.5 becomes 98304.
            auto const x = static_cast<std::int32_t>(std::lround(vertex.x * 65536.0));
            auto const z = static_cast<std::int32_t>(std::lround(vertex.z * 65536.0));
            // Inside the grid: a vertex on the far edges lies just outside it.
            if (!surface.covers(x, z))
                continue;
            // Vertices come in no useful face order, so each query starts without a face.
            std::optional<HpcSample> const sample = surface.query_height(x, z, std::nullopt);
            ASSERT_TRUE(sample);
            EXPECT_NEAR(sample->height * fixed_scale, vertex.y, 0.01f);
        }
    EXPECT_FALSE(read_static_model(free.member(2).bytes()).geometry.chunks.empty());
    EXPECT_FALSE(read_static_model(free.member(3).bytes()).geometry.chunks.empty());
}

} // namespace
} // namespace varn
