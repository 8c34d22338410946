/*
 * Writes a CONFIG.BFP of five language tables into a temporary directory, loads PauseLabels from
 * it and compares the text pause_page_text picks for each page with the entries written. The menu
 * reaches a page through input snapshots, so the results rest on PauseMenu's item order and
 * wrapping as well as on the labels. The tables are on disk before an AssetStore is made. Volume
 * formatting is checked separately, without files.
 */
#include "overlay/pause_labels.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::race {
namespace {

using test::error_text;

// Tables of every language whose volume entries hold their placeholder.
std::vector<std::string> pause_entries(std::uint32_t language, std::size_t count = 126)
{
    std::vector<std::string> entries = test::numbered_gstrings(count, language);
    // Entries 31 and 33 are replaced only when both exist. The first carries the language number,
    // so text from the wrong table is noticed; the second has words after its placeholder, which
    // formatting has to keep.
    if (count > 33) {
        entries[31] = "EFFECTS " + std::to_string(language) + " %d";
        entries[33] = "MUSIC %d VOL";
    }
    return entries;
}

class PauseLabelsStore : public ::testing::Test {
  protected:
    void write(std::array<test::Bytes, 5> const& tables)
    {
        test::write_bytes(dir.path() / "data/CONFIG.BFP", test::write_config_bfp(tables));
    }
    void write_all()
    {
        std::array<test::Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            tables[language] = test::write_gstrings(pause_entries(language));
        }
        write(tables);
    }
    test::TempDir dir;
};

// Rebuilds the expected text with the generator that filled the files. A volume entry comes back
// with its %d still in it, so the sound page's volume lines are spelled out in the test instead.
std::string label(unsigned entry, unsigned language)
{
    return pause_entries(language)[entry];
}

TEST_F(PauseLabelsStore, EveryPageReadsItsEntriesInEveryLanguage)
{
    write_all();
    AssetStore const store(dir.path(), {});
    for (unsigned language = 0; language < 5; ++language) {
        PauseLabels const labels(store, language);
        auto const l = [&](unsigned entry) { return label(entry, language); };

        PauseMenu menu;
        // With end qualifying allowed, a championship has four items. The quit text comes last and
        // depends on the context: entry 29 here, 30 or 28 in the loop below.
        menu.open(true, {}, RaceMode::championship);
        PausePage page = pause_page_text(labels, menu);
        EXPECT_EQ(page.title, l(24));
        EXPECT_EQ(page.items, (std::vector<std::string>{l(25), l(26), l(27), l(29)}));
        for (auto const& [context, quit] : {std::pair<RaceMode, unsigned>{RaceMode::single_race, 30u},
                                            {RaceMode::time_trial, 28u},
                                            {RaceMode::linkup, 30u}}) {
            menu.open(true, {}, context);
            EXPECT_EQ(pause_page_text(labels, menu).items.back(), l(quit)) << race_mode_number(context);
        }

        audio::Settings settings;
        settings.effects_volume = 50;
        settings.music_volume = 0;
        settings.game_music = false;
        menu.open(false, settings, RaceMode::single_race);
        menu.handle_input([] {
            InputSnapshot s;
            s.pressed = 0x08;
            return s;
        }());
        menu.handle_input([] {
            InputSnapshot s;
            s.pressed = 0x10;
            return s;
        }());
        page = pause_page_text(labels, menu);
        EXPECT_EQ(page.title, l(26));
        EXPECT_EQ(page.items, (std::vector<std::string>{"EFFECTS " + std::to_string(language) + " 50",
                                                        "MUSIC 0 VOL", l(34), l(35)}));
        // Effects at zero swap the whole line for entry 32, whereas music at zero above still
        // prints its number. Game music shows entry 82 when on and 34 when off.
        settings.effects_volume = 0;
        settings.game_music = true;
        menu.open(false, settings, RaceMode::single_race);
        menu.handle_input([] {
            InputSnapshot s;
            s.pressed = 0x08;
            return s;
        }());
        menu.handle_input([] {
            InputSnapshot s;
            s.pressed = 0x10;
            return s;
        }());
        page = pause_page_text(labels, menu);
        EXPECT_EQ(page.items[0], l(32));
        EXPECT_EQ(page.items[2], l(82));

        for (auto const& [context, title] : {std::pair<RaceMode, unsigned>{RaceMode::single_race, 38u},
                                             {RaceMode::time_trial, 123u},
                                             {RaceMode::championship, 125u}}) {
            menu.open(false, {}, context);
            // With three items, 0x04 wraps from the first to the quit item and 0x10 then opens
            // this context's question. Linkup is left out because its quit item has no question.
            menu.handle_input([] {
                InputSnapshot s;
                s.pressed = 0x04;
                return s;
            }());
            menu.handle_input([] {
                InputSnapshot s;
                s.pressed = 0x10;
                return s;
            }());
            page = pause_page_text(labels, menu);
            EXPECT_EQ(page.title, l(title)) << race_mode_number(context);
            EXPECT_EQ(page.items, (std::vector<std::string>{l(36), l(37)}));
        }
    }
}

TEST_F(PauseLabelsStore, RefusesOtherLanguagesAndShortTables)
{
    write_all();
    EXPECT_EQ(error_text<std::runtime_error>([&] { PauseLabels(AssetStore(dir.path(), {}), 5); }),
              "Pause view requires original language0..4");

    std::array<test::Bytes, 5> tables;
    for (std::uint32_t language = 0; language < 5; ++language) {
        tables[language] = test::write_gstrings(pause_entries(language));
    }
    // The pages use entries up to index 125, so a table of 125 entries is one short. Table 2 has
    // all 126 but is written with false as the last argument, and is refused with the same
    // message.
    tables[1] = test::write_gstrings(pause_entries(1, 125));
    tables[2] = test::write_gstrings(pause_entries(2, 126), "\r\n", false);
    write(tables);
    AssetStore const store(dir.path(), {});
    for (unsigned language : {1u, 2u}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { PauseLabels(store, language); }),
                  "Pause labels are missing from original GSTRINGS");
    }
    // The bad tables 1 and 2 don't matter here: only the language asked for has to be complete.
    EXPECT_NO_THROW(PauseLabels(store, 0));
}

TEST(PauseVolume, ReplacesTheFirstPlaceholderAndRefusesOthers)
{
    EXPECT_EQ(format_pause_volume("VOL %d", 0), "VOL 0");
    EXPECT_EQ(format_pause_volume("%d", 100), "100");
    // A % not followed by d is plain text when it stands before the placeholder. There is no
    // printf escape: in %%d the first % is kept and the second starts the placeholder.
    EXPECT_EQ(format_pause_volume("50% %d!", 50), "50% 50!");
    EXPECT_EQ(format_pause_volume("%%d", 7), "%7");
    // One %d is required, and a further % after it is refused, as in "%d %" and "%d%d".
    for (char const* bad : {"", "%", "VOL", "VOL %s", "%d %", "%d%d"}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { format_pause_volume(bad, 1); }),
                  "Invalid original pause volume format")
            << bad;
    }
}

} // namespace
} // namespace varn::race
