// The per-track verge tables and their lookups.
#include "scene/terrain/verge_tables.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

TEST(VergeTables, RowsPerTrack)
{
    struct Case {
        unsigned track;
        bool blend_row;
        bool strip_row;
    };
    // One flag covers both blend lookups, because a track has textures and a table together or
    // neither. Strip rows are independent: track 2 has only a strip, track 0 only a blend. Track
    // 10 lies past the last track and must give empty results, not an error.
    for (Case const c :
         {Case{0, true, false}, Case{1, true, true}, Case{2, false, true}, Case{3, true, true},
          Case{4, true, false}, Case{5, true, false}, Case{6, false, false}, Case{7, true, false},
          Case{8, true, false}, Case{9, false, false}, Case{10, false, false}}) {
        SCOPED_TRACE(c.track);
        EXPECT_EQ(find_verge_textures(c.track).has_value(), c.blend_row);
        EXPECT_EQ(find_verge_table(c.track) != nullptr, c.blend_row);
        EXPECT_EQ(find_verge_strip_textures(c.track).has_value(), c.strip_row);
    }
}

TEST(VergeTables, TrackThreeIsTheOnlyTransposedRowWithInfluences)
{
    for (unsigned track = 0; track < 10; ++track) {
        // Tracks 2, 6 and 9 have no row and are skipped.
        VergeTable const* row = find_verge_table(track);
        if (row == nullptr) {
            continue;
        }
        SCOPED_TRACE(track);
        // Comparing two conditions checks both directions: track 3 must have the value, and the
        // other rows must not.
        EXPECT_EQ(row->influence_width != 0.0f, track == 3);
        EXPECT_EQ(row->transposed != 0, track == 3);
        EXPECT_EQ(row->value_scale, track == 3 ? 16.0f : 32.0f);
        // Profile positions run from 0 to 63 and strictly rise, so no two neighbours share a
        // position.
        EXPECT_EQ(row->profile.front().position, 0);
        EXPECT_EQ(row->profile.back().position, 63);
        for (std::size_t i = 1; i < row->profile.size(); ++i) {
            EXPECT_LT(row->profile[i - 1].position, row->profile[i].position);
        }
    }
    // Comparing data pointers requires tracks 0 and 5 to share one profile, not just hold equal
    // copies.
    EXPECT_EQ(find_verge_table(0)->profile.data(), find_verge_table(5)->profile.data());
    EXPECT_EQ(find_verge_table(8)->profile.size(), 23u);
    EXPECT_EQ(find_verge_textures(1)->band_half_width, 0.065f);
    EXPECT_EQ(find_verge_textures(3)->influence_width, 0.3f);
    EXPECT_EQ(find_verge_strip_textures(2)->grass, "NUGRASS");
    EXPECT_EQ(find_verge_strip_textures(3)->gravel, "NLSAND");
}

TEST(VergeTables, BlendTextureNeedsTheExactNameAndTheUpgradedImage)
{
    struct Case {
        unsigned track;
        char const* name;
        bool webp;
        bool blend;
    };
    // Each refusal breaks one condition: an image that isn't webp, the wrong case, another track's
    // name, a track without a row (2), or a trailing space, which isn't trimmed.
    for (Case const c :
         {Case{0, "G&G", true, true}, Case{0, "G&G", false, false}, Case{0, "g&g", true, false},
          Case{7, "g&g", true, true}, Case{7, "G&G", true, false}, Case{4, "g&g", true, false},
          Case{5, "G&G", true, true}, Case{8, "G&G2", true, true}, Case{8, "G&G", true, false},
          Case{2, "G&G", true, false}, Case{3, "NGG", true, true}, Case{1, "GG ", true, false}}) {
        SCOPED_TRACE(std::to_string(c.track) + " " + c.name);
        ModelContainer::Texture texture;
        texture.name = c.name;
        texture.webp = c.webp;
        EXPECT_EQ(is_verge_blend_texture(c.track, texture), c.blend);
    }
}

} // namespace
} // namespace varn::scene
