/*
 * Compiles menu labels from generated game tables and checks the page templates, the loose text
 * lists and the formatting helpers. The fixture writes a config file with five language tables,
 * and the compile step reads it back through an AssetStore, so a test writes tables first and
 * compiles second. Numbered entries such as "L0 TEXT 58" reveal which table entry a label was
 * taken from, while real words point to built-in texts. The tests without the fixture build their
 * small inputs by hand.
 */
#include "frontend/model/menu_labels.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "text/builtin_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::frontend {
namespace {

using test::Bytes;
using test::error_text;
using test::numbered_gstrings;
using test::write_gstrings;

// The test framework creates a new fixture for each test, so each one has its own folder and no
// tables remain from another. The folder must outlive the compile call, which is why it is a
// member.
class MenuLabelsTest : public ::testing::Test {
  protected:
    // The default 5 matches none of the languages 0 to 4, so all tables get 120 entries. A
    // matching language gets 106, numbered 0 to 105, which makes 105 its last entry; the flag
    // decides whether that last line is terminated.
    void write_tables(std::size_t short_language = 5, bool final_line_end = true)
    {
        std::array<Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            std::size_t const count = language == short_language ? 106 : 120;
            tables[language] = write_gstrings(numbered_gstrings(count, language), "\r\n",
                                              language != short_language || final_line_end);
        }
        test::write_bytes(dir / "data/config.bfp", test::write_config_bfp(tables));
    }

    MenuLabels compile()
    {
        // The store is local to the call, so the labels returned must not depend on it.
        AssetStore const store(dir.path(), {});
        return compile_menu_text(store);
    }

    test::TempDir dir;
};

TEST_F(MenuLabelsTest, TemplatesHoldTheirRowsInEveryLanguage)
{
    write_tables();
    MenuLabels const labels = compile();
    EXPECT_EQ(labels.default_player_names[0], "PLAYER 1");
    EXPECT_EQ(labels.default_player_names[3], "GIOCAT. 1");
    EXPECT_EQ(labels.panel_rect, (PanelRect{33, 60, 574, 360}));
    for (std::uint32_t language = 0; language < 5; ++language) {
        MenuPage const& language_page = labels.page(MenuPageKind::language, language);
        ASSERT_EQ(language_page.rows.size(), 3u);
        // The language page reads the same in all five languages, so a player can find the right
        // row whatever is set.
        EXPECT_EQ(language_page.rows[1].label, "FRANCAIS");
        EXPECT_EQ(language_page.rows[2].id, 10);
        EXPECT_TRUE(labels.page(MenuPageKind::controller_options, language).title.empty());
        EXPECT_EQ(labels.page(MenuPageKind::championship_options, language).title,
                  labels.page(MenuPageKind::championship_menu, language).title);
        // These template rows carry no option mark but have both arrows on; the arrows are the
        // default of a row and do not show that it holds a value.
        for (MenuRow const& row : labels.page(MenuPageKind::single_options, language).rows) {
            EXPECT_FALSE(row.option);
            EXPECT_TRUE(row.left_arrow && row.right_arrow);
        }
        // Lists the option marks of a page in row order. In the three pages checked, the closing
        // row is the one without a mark; for the network page that is CONTINUE.
        auto const options = [&](MenuPageKind kind) {
            std::vector<bool> flags;
            for (MenuRow const& row : labels.page(kind, language).rows) {
                flags.push_back(row.option);
            }
            return flags;
        };
        EXPECT_EQ(options(MenuPageKind::time_trial_options), (std::vector<bool>{true, true, false}));
        EXPECT_EQ(options(MenuPageKind::sound_options), (std::vector<bool>{true, true, true, true, false}));
        EXPECT_EQ(options(MenuPageKind::network_options), (std::vector<bool>{true, true, true, true, false}));
        EXPECT_EQ(labels.graphics[language][4].empty(), false);
    }
    // The two trailing spaces belong to the text and are kept, so a comparison has to include
    // them.
    EXPECT_EQ(labels.graphics[0][2], "HIGH DETAIL  ");
    EXPECT_EQ(labels.graphics[0][7], "SPLIT: HORIZONTAL");
    EXPECT_EQ(labels.graphics[0][8], "SPLIT: VERTICAL");
    EXPECT_EQ(labels.page(MenuPageKind::controller_players, 0).rows[1].label, "PLAYER 2 CONTROLS");
    EXPECT_EQ(labels.page(MenuPageKind::controller_players, 0).rows[1].id, 25);
    EXPECT_EQ(labels.page(MenuPageKind::main_menu, 1).rows[3].label, "QUITTER");
    EXPECT_EQ(labels.page(MenuPageKind::network_options, 0).title, "LINKUP GAME");
    EXPECT_EQ(labels.page(MenuPageKind::network_options, 0).rows[4].label, "CONTINUE");
    EXPECT_EQ(labels.showdown_row[0],
              (MenuRow{"VARN SHOWDOWN", "THE FINAL SHOWDOWN", 32, false, true, true, {}}));
    EXPECT_EQ(labels.linkup[0].texts[19], "CLOUDY");
    EXPECT_EQ(labels.linkup[2].texts[32], "LAVALAND");
    EXPECT_EQ(labels.linkup[0].host_icon, 50);
    EXPECT_EQ(labels.race_options[0][13], "STORM");
    EXPECT_EQ(labels.controller[0][14], "HIGH");
    EXPECT_EQ(labels.controller[0][23], "PLAY HORN");
    EXPECT_EQ(labels.sound[2][6], "EIN");
}

TEST_F(MenuLabelsTest, ChampionshipTextsMixBuiltinAndGameEntries)
{
    write_tables();
    MenuLabels const labels = compile();
    ChampionshipTexts const& english = labels.championship[0];
    // Positions in this list are not entry numbers: position 7 holds entry 58, position 16 entry
    // 105 and position 21 entry 68. Positions 9 and 28 hold built-in texts instead, which follow
    // the language too.
    EXPECT_EQ(english[7], "L0 TEXT 58");
    EXPECT_EQ(english[16], "L0 TEXT 105");
    EXPECT_EQ(english[21], "L0 TEXT 68");
    EXPECT_EQ(english[9], "CHAMPIONSHIP FILE ERROR");
    EXPECT_EQ(english[28], "LOAD GAME FROM SLOT 5");
    EXPECT_EQ(labels.championship[4][9], "ERROR ARCHIVO CAMPEONATO");
    EXPECT_EQ(labels.championship[2][13], "L2 TEXT 41");
}

TEST_F(MenuLabelsTest, AnyLanguageWithoutEntry105TerminatedFails)
{
    // Entry 105 is used by the championship texts, and here it is the last line of table 3.
    // Without a line end it does not count as present, and the whole compile fails although the
    // other four tables are complete. The second run, with the line end, shows that the length of
    // 106 is enough.
    write_tables(3, false);
    EXPECT_EQ(error_text<std::runtime_error>([&] { compile(); }),
              "Championship labels are missing from original GSTRINGS");
    write_tables(3, true);
    EXPECT_NO_THROW(compile());
}

TEST(MenuLabelFormats, PlaceholdersAreFilledInOrder)
{
    using Args = std::vector<std::string_view>;
    EXPECT_EQ(format_menu_label("%s : %d", Args{"PLAYERS", "1"}), "PLAYERS : 1");
    EXPECT_EQ(format_menu_label("", Args{}), "");
    // Four ways to fail with one error: an unsupported letter, a lone percent sign at the end,
    // more placeholders than values, and a doubled percent sign, which is not accepted as an
    // escape.
    for (auto const& [format, args] : std::vector<std::pair<char const*, Args>>{
             {"%s : %x", {"A", "B"}}, {"100%", {}}, {"%s%s", {"A"}}, {"%%", {"A"}}}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { format_menu_label(format, args); }),
                  "Invalid compiled menu label format")
            << format;
    }
    // A value left over after the last placeholder is an error of its own, so a translation that
    // drops a placeholder does not go unnoticed.
    EXPECT_EQ(error_text<std::runtime_error>([] {
                  format_menu_label("%s", Args{"A", "B"});
              }),
              "Missing compiled menu label substitution");
    EXPECT_EQ(format_colon_pair({"SPLIT", "VERTICAL"}), "SPLIT: VERTICAL");
    // Bytes outside ASCII pass through unchanged: E9 stays as it is between the raised letters.
    EXPECT_EQ(to_upper_ascii("abc\xE9z"), "ABC\xE9Z");
}

TEST(MenuLabelFormats, SoundLevels)
{
    // Two formats and two texts are enough here, so nothing is compiled. Level 0 joins the name
    // and OFF with the pair format; levels 7 and 10 go through the three-part format with the word
    // VOLUME and the number.
    MenuLabels labels;
    labels.format_level = "%s %s %d";
    labels.format_pair = "%s %s";
    SoundTexts sound;
    sound[2] = "VOLUME";
    sound[7] = "OFF";
    EXPECT_EQ(format_sound_level(labels, sound, "EFFECTS", 0), "EFFECTS OFF");
    EXPECT_EQ(format_sound_level(labels, sound, "CD MUSIC", 7), "CD MUSIC VOLUME 7");
    EXPECT_EQ(format_sound_level(labels, sound, "EFFECTS", 10), "EFFECTS VOLUME 10");
}

TEST(MenuPageRecord, DefaultsAndAddRow)
{
    MenuPage page;
    EXPECT_TRUE(page.title.empty() && page.rows.empty() && page.items.empty() && page.lines.empty());
    EXPECT_FALSE(page.text_rows || page.item_rows);
    page.add_row("A", "HELP", 16);
    page.add_row("B", "", 0);
    // A row added with three values is not an option and has both arrows on, so a builder must
    // switch an arrow off where a value has reached its end.
    EXPECT_EQ(page.rows[0], (MenuRow{"A", "HELP", 16, false, true, true, {}}));
    // Rows travel with the moved page; the source is not read again afterwards.
    MenuPage const moved = std::move(page);
    ASSERT_EQ(moved.rows.size(), 2u);
    EXPECT_EQ(moved.rows[1].label, "B");
}

} // namespace
} // namespace varn::frontend
