/*
 * Checks how text tables are cut into numbered entries. Tables built in memory go either through a
 * reader, which keeps chosen entry numbers and throws its own failure text when the table is too
 * short or broken, or through a collecting split that returns the entries as a list. The last
 * tests write five tables, one for each language, into an archive on disk and read them back
 * through an asset store, so that a wrong member or an altered error shows up.
 */
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "text/game_text.hpp"

#include <array>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::frontend {
namespace {

using test::Bytes;
using test::bytes_of;
using test::error_text;
using test::numbered_gstrings;
using test::write_gstrings;

std::vector<GameTextReader> const sequential_readers = {menu_label_text, loading_text, result_text,
                                                        pause_text};

TEST(GameText, EveryReaderKeepsItsEntriesWhateverTheLineEnds)
{
    // 126 entries are numbered 0 to 125, the least that the pause reader accepts; with 125 entries
    // it fails further below.
    std::vector<std::string> entries = numbered_gstrings(126);
    entries[50] = "  SPACED %s %d ";
    // The last case is a run of several line ends, which must separate two entries just as a
    // single one does.
    for (char const* line_end : {"\r\n", "\n", "\r", "\n\n\r\n"}) {
        Bytes const table = write_gstrings(entries, line_end);
        for (GameTextReader const& reader : sequential_readers) {
            std::map<std::uint32_t, std::string> const kept = scan_game_text(table, reader);
            ASSERT_EQ(kept.size(), reader.kept.size()) << reader.failure;
            for (std::uint32_t k : reader.kept) {
                EXPECT_EQ(kept.at(k), entries[k]) << reader.failure << " " << k;
            }
        }
    }
}

TEST(GameText, BlankLinesDoNotShiftEntryNumbers)
{
    Bytes const table = bytes_of("A\r\n\r\n\r\nB\n\nC\r\rD\n");
    std::uint32_t const kept[] = {0, 1, 2, 3};
    auto const entries = scan_game_text(table, GameTextReader{3, kept, "failed"});
    EXPECT_EQ(entries, (std::map<std::uint32_t, std::string>{{0, "A"}, {1, "B"}, {2, "C"}, {3, "D"}}));
    EXPECT_EQ(split_game_text(table), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(GameText, BytesAreCopiedUnchanged)
{
    // The length of 10 is passed because the text holds a zero byte, where construction from a
    // plain C string would stop.
    std::string const odd = std::string("\xBF"
                                        "QUE?\t%s\0Z ",
                                        10);
    Bytes const table = write_gstrings({odd, "END"});
    std::uint32_t const kept[] = {0};
    EXPECT_EQ(scan_game_text(table, GameTextReader{1, kept, "failed"}).at(0), odd);
}

TEST(GameText, SequentialReadersRefuseShortOrBrokenTables)
{
    struct Case {
        char const* name;
        Bytes table;
        GameTextReader reader;
    };
    std::vector<Case> const cases = {
        {"empty table", {}, loading_text},
        {"leading line end", write_gstrings([] {
             auto e = numbered_gstrings(82);
             // With entry 0 empty the table begins with a line end, which the scan refuses
             // although the collecting split skips it.
             e[0] = "";
             return e;
         }()),
         loading_text},
        {"one entry short", write_gstrings(numbered_gstrings(81)), loading_text},
        {"last entry unterminated", write_gstrings(numbered_gstrings(106), "\r\n", false), menu_label_text},
        {"pause needs entry 125", write_gstrings(numbered_gstrings(125)), pause_text},
        {"result needs entry 56", write_gstrings(numbered_gstrings(56)), result_text},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { scan_game_text(c.table, c.reader); }),
                  c.reader.failure)
            << c.name;
    }
    // Exactly enough, and entries past the last are not looked at.
    EXPECT_NO_THROW(scan_game_text(write_gstrings(numbered_gstrings(106)), menu_label_text));
    // Entry 106 has no line end, but the menu reader stops at 105. With 106 entries the
    // unterminated one is 105 itself, and that case above fails.
    EXPECT_NO_THROW(scan_game_text(write_gstrings(numbered_gstrings(107), "\n", false), menu_label_text));
}

TEST(GameText, CollectingSplitTakesLeadingAndUnterminatedEntries)
{
    EXPECT_EQ(split_game_text(bytes_of("\r\nFIRST\r\nLAST")), (std::vector<std::string>{"FIRST", "LAST"}));
    EXPECT_TRUE(split_game_text({}).empty());
}

class GameTextStore : public ::testing::Test {
  protected:
    void write_tables(std::array<Bytes, 5> const& tables)
    {
        // The name on disk is in upper case while the store reports data/config.bfp, so reading
        // back also depends on a lookup that ignores case.
        test::write_bytes(dir / "data/CONFIG.BFP", test::write_config_bfp(tables));
    }

    std::array<Bytes, 5> full_tables() const
    {
        std::array<Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            // The language number goes into the text, so entry 113 of language 4 reads L4 TEXT 113
            // and a mix-up of members becomes visible.
            tables[language] = write_gstrings(numbered_gstrings(126, language));
        }
        return tables;
    }

    test::TempDir dir;
};

TEST_F(GameTextStore, ReadsTheMemberOfEachLanguage)
{
    auto tables = full_tables();
    tables[3] = write_gstrings(numbered_gstrings(100, 3)); // too short for the pause and honors labels
    write_tables(tables);
    AssetStore const store(dir.path(), {});
    for (std::uint32_t language = 0; language < 5; ++language) {
        EXPECT_EQ(read_game_text(store, language, loading_text).at(80), numbered_gstrings(81, language)[80]);
    }
    EXPECT_EQ(read_honors_game_text(store, 4).at(113), "L4 TEXT 113");
    EXPECT_EQ(error_text<std::runtime_error>([&] { read_honors_game_text(store, 3); }), honors_text_failure);
    EXPECT_EQ(error_text<std::runtime_error>([&] { read_game_text(store, 3, pause_text); }),
              pause_text.failure);
}

TEST_F(GameTextStore, PassesArchiveErrorsOn)
{
    // An unrelated file makes the data directory exist without the archive, so the error is about
    // the missing archive alone.
    test::write_bytes(dir / "data/other.bfp", Bytes{1});
    AssetStore const store(dir.path(), {});
    EXPECT_EQ(error_text<std::runtime_error>([&] { read_game_text(store, 0, loading_text); }),
              "Asset not found: data/config.bfp");
    write_tables(full_tables());
    // Members run from 0 to 4. The store built before the archive was written finds it now, and
    // the index error arrives as out_of_range, not as a reader failure.
    EXPECT_EQ(error_text<std::out_of_range>([&] { read_game_text(store, 5, loading_text); }),
              "BFP member index is outside the archive");
}

} // namespace
} // namespace varn::frontend
