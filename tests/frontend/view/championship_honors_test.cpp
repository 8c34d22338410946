/*
 * Covers the championship honors screen from number templates to finished captions, and the
 * loading of its backdrops and labels. The caption tests build labels and a record by hand and
 * compare texts, heights and flags. The loader tests first write an archive into a temporary
 * folder and then open a store on it. Members and text entries carry their own index, so a wrong
 * lookup shows up in the value read.
 */
#include "frontend/view/championship_honors.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

TEST(ChampionshipHonors, NumberCaptions)
{
    EXPECT_EQ(format_number_caption("%d", 12), "12");
    EXPECT_EQ(format_number_caption("100% FOR %d", 7), "100% FOR 7");
    // The number does not fit a signed 32-bit integer, so `%d` has to be filled in as unsigned.
    EXPECT_EQ(format_number_caption("ROUND %d OF", 4000000000u), "ROUND 4000000000 OF");
    // A template needs exactly one `%d` and must not end in a lone percent sign. The percent
    // before a space in "100% FOR" above counts as plain text.
    for (char const* bad : {"%d AND %d", "%", "", "NONE", "%d%"}) {
        EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { format_number_caption(bad, 1); }),
                  "Championship honors: invalid original number caption")
            << bad;
    }
}

HonorsLabels labels()
{
    HonorsLabels l;
    // Only language 1 is filled, and nearly every slot has a text of its own, so a caption shows
    // which language and slot it was taken from.
    l.languages[1] = {"Q%d",      "A%d",    "B%d",   "C%d", "NONE", "",   "BRONZE%d",
                      "SILVER%d", "GOLD%d", "ALT%d", "NEW", "OPEN", "WON"};
    return l;
}

std::vector<std::string> texts(std::vector<HonorsCaption> const& captions)
{
    std::vector<std::string> out;
    for (HonorsCaption const& c : captions) {
        out.push_back(c.text);
    }
    return out;
}

TEST(ChampionshipHonors, CaptionsOfMedalsAndRewards)
{
    HonorsRecord record;
    // The quarter counts from 0, so the captions print 3. Medal 1 selects the bronze template,
    // which gets the same number.
    record.quarter = 2;
    record.medal = 1;
    record.values = {5, 6, 7};
    using race::RewardKind;
    record.rewards = {{"CAR", RewardKind::player_code},
                      {"TRACK", RewardKind::bonus_car},
                      {"MODE", static_cast<RewardKind>(7)}, // an unknown kind reads as the bonus track
                      {"FOURTH", RewardKind::bonus_track}};
    // Five captions come before the rewards and only three rewards follow, so "FOURTH" is dropped.
    // The `player_code` word goes in front of the name, the other words after it.
    std::vector<HonorsCaption> const captions = build_honors_captions(labels(), record, 1);
    EXPECT_EQ(texts(captions), (std::vector<std::string>{"Q3", "A5", "B6", "C7", "BRONZE3", "- NEW CAR",
                                                         "- TRACK WON", "- MODE OPEN"}));
    ASSERT_EQ(captions.size(), 8u);
    EXPECT_EQ(captions[0], (HonorsCaption{"Q3", 3932, true}));
    EXPECT_EQ(captions[4], (HonorsCaption{"BRONZE3", 29491, true}));
    EXPECT_EQ(captions[5].y, 34679 + 3932);
    EXPECT_EQ(captions[7], (HonorsCaption{"- MODE OPEN", 34679 + 14416, false}));

    // The alternate flag replaces the gold template with the alternate one; the number in it stays
    // the quarter's.
    record.medal = 3;
    record.alternate_medal = true;
    EXPECT_EQ(texts(build_honors_captions(labels(), record, 1))[4], "ALT3");
    // The alternate flag is still set. Together with medal 2 it yields the "NONE" caption and no
    // reward lines, although the record still holds four rewards.
    record.medal = 2;
    std::vector<HonorsCaption> const none = build_honors_captions(labels(), record, 1);
    ASSERT_EQ(none.size(), 5u);
    EXPECT_EQ(none[4], (HonorsCaption{"NONE", 40960, false}));
    record.medal = 0;
    record.alternate_medal = false;
    EXPECT_EQ(build_honors_captions(labels(), record, 1).size(), 5u);
}

TEST(ChampionshipHonors, RefusesBadLanguageQuarterOrMedal)
{
    // Each record has one field just past its range (medals end at 3, quarters at 3) and the last
    // case only a bad language, so every refusal has a single cause.
    HonorsRecord medal;
    medal.medal = 4;
    HonorsRecord quarter;
    quarter.quarter = 4;
    for (auto const& [record, language] :
         {std::pair{medal, 0u}, std::pair{quarter, 0u}, std::pair{HonorsRecord{}, 5u}}) {
        EXPECT_EQ(varn::test::error_text<std::runtime_error>(
                      [&] { build_honors_captions(labels(), record, language); }),
                  "Championship honors: invalid language, quarter or medal");
    }
}

class HonorsData : public ::testing::Test {
  protected:
    varn::test::TempDir dir;
};

TEST_F(HonorsData, BackdropMembersAndSizes)
{
    std::vector<varn::test::Bytes> members;
    for (int i = 0; i < 12; ++i) {
        // Each quarter has three members in the order 640, 512, 320, so the member index is
        // quarter x 3 plus the place of the width. Each image is filled with its index: quarter 2
        // at 640 reads 6, quarter 0 at 512 reads 1.
        int const width = i % 3 == 0 ? 640 : i % 3 == 1 ? 512 : 320;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * width * 3 / 4),
                                         static_cast<std::uint8_t>(i));
        members.push_back(varn::test::kit_image(width, width * 3 / 4, pixels));
    }
    // Member 3 is quarter 1 at width 640. Its 400 rows instead of 480 must be refused although the
    // width is right.
    members[3] = varn::test::kit_image(640, 400, std::vector<std::uint8_t>(640 * 400, 3));
    varn::test::write_bytes(dir / "data/cscreens.bfp", varn::test::write_bfp(members));
    AssetStore const store(dir.path(), {});
    SurfacePtr const six = load_honors_backdrop(store, 2, 640);
    EXPECT_EQ(static_cast<std::uint8_t const*>(six->pixels)[0], 6);
    SurfacePtr const one = load_honors_backdrop(store, 0, 512);
    EXPECT_EQ(one->w, 512);
    EXPECT_EQ(static_cast<std::uint8_t const*>(one->pixels)[0], 1);
    EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { load_honors_backdrop(store, 1, 640); }),
              "Championship honors: original background size mismatch");
    // One value of each pair is valid: 480 is not an authored width, and quarter 4 is one past the
    // last.
    for (auto const& [quarter, width] : {std::pair{0u, 480u}, std::pair{4u, 640u}}) {
        EXPECT_EQ(
            varn::test::error_text<std::runtime_error>([&] { load_honors_backdrop(store, quarter, width); }),
            "Championship honors: invalid quarter or authored width");
    }
}

TEST_F(HonorsData, LabelsFromTheTextTables)
{
    std::array<varn::test::Bytes, 5> tables;
    for (std::uint32_t language = 0; language < 5; ++language) {
        // An entry's text names its language and index, so "L3 TEXT 69" proves that slot 6 is read
        // from entry 69 of table 3.
        std::vector<std::string> entries = varn::test::numbered_gstrings(114, language);
        entries[109] = "Q%d";
        tables[language] = varn::test::write_gstrings(entries, "\r\n\r\n");
    }
    varn::test::write_bytes(dir / "data/config.bfp", varn::test::write_config_bfp(tables));
    AssetStore const store(dir.path(), {});
    HonorsLabels const l = load_honors_labels(store);
    EXPECT_EQ(l.languages[3][0], "Q%d");
    EXPECT_EQ(l.languages[3][6], "L3 TEXT 69");
    EXPECT_EQ(l.languages[3][9], "L3 TEXT 70");
    EXPECT_EQ(l.languages[3][12], "L3 TEXT 75");
    // Slot 5 has no table entry behind it and stays empty.
    EXPECT_EQ(l.languages[3][5], "");

    // With 113 entries the last index is 112, one short of the tables above. A single short
    // language makes the whole load fail.
    tables[2] = varn::test::write_gstrings(varn::test::numbered_gstrings(113, 2));
    varn::test::write_bytes(dir / "data/config.bfp", varn::test::write_config_bfp(tables));
    // A new store is opened after the archive has been rewritten, so the load reads the new
    // tables.
    AssetStore const shorter(dir.path(), {});
    EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { load_honors_labels(shorter); }),
              "Championship honors: original GSTRINGS labels missing");
}

} // namespace
} // namespace varn::frontend
