/*
 * Pins the built-in menu texts and one table of animation keyframes. The text tests look entries
 * up by id and language: some compare exact strings, one sweeps the whole table for rules that
 * hold across it, and one checks which argument is validated first. Languages 0 to 4 are English,
 * French, German, Italian and Spanish, as the expected texts show.
 */
#include "tests/support/error_text.hpp"
#include "text/builtin_text.hpp"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>

namespace varn::frontend {
namespace {

using test::error_text;

// The two argument errors have unrelated types: a bad language gives std::runtime_error and a bad
// id std::out_of_range. When both are bad, as in (159, 5), out_of_range shows that the id was
// checked first. Ids 158 and 159 lie on either side of the upper limit.
TEST(BuiltinText, IdIsCheckedBeforeLanguage)
{
    EXPECT_EQ(builtin_text(158, 4), "EN");
    EXPECT_EQ(builtin_text(0, 0), "CONTINUE");
    EXPECT_EQ(error_text<std::runtime_error>([] { builtin_text(0, 5); }),
              "Frontend language must be original ID 0..4");
    EXPECT_THROW(builtin_text(159, 0), std::out_of_range);
    EXPECT_THROW(builtin_text(159, 5), std::out_of_range);
}

// Leading and trailing spaces are part of the texts, so a lookup that trims them fails here. The
// inverted question mark is the single Latin-1 byte 0xBF, not a two-byte UTF-8 sequence.
TEST(BuiltinText, SpacesAndTheInvertedQuestionMarkAreKept)
{
    EXPECT_EQ(builtin_text(84, 0), "HIGH DETAIL  ");
    EXPECT_EQ(builtin_text(14, 2), " HIGH SCORES ANSEHEN ");
    EXPECT_EQ(builtin_text(43, 2).back(), ' ');
    EXPECT_EQ(builtin_text(144, 3).front(), ' ');
    EXPECT_EQ(builtin_text(67, 4), "\xBF"
                                   "QUIERES CORRER UNA VUELTA DE CLASIFICACION?");
    EXPECT_EQ(builtin_text(152, 1), "COURSE CHAMPIONNAT");
    EXPECT_EQ(builtin_text(21, 1), "CHAMPIONNAT");
}

TEST(BuiltinText, EveryIdHasAnUpperCaseTextInEveryLanguage)
{
    // These two ids are exempt from the translation check below; they are not required to be
    // identical.
    std::set<std::uint32_t> const same_everywhere = {1, 143};
    for (std::uint32_t id = 0; id < builtin_text_count; ++id) {
        std::set<std::string> distinct;
        for (std::uint32_t language = 0; language < language_count; ++language) {
            std::string const text = builtin_text(id, language);
            ASSERT_FALSE(text.empty()) << id << " " << language;
            // As a plain char, 0xBF can be negative, and then neither the range test nor the
            // comparison with 0xBF would work.
            for (unsigned char c : text) {
                bool const allowed = (c >= 0x20 && c < 0x7F && !(c >= 'a' && c <= 'z')) ||
                                     (c == 0xBF && language == 4 && (id == 67 || id == 68));
                EXPECT_TRUE(allowed) << id << " " << language << " " << text;
            }
            // The set drops duplicates, so its size is the number of different texts. One
            // differing language is enough to reach 2.
            distinct.insert(text);
        }
        if (!same_everywhere.contains(id)) {
            // Every text is translated somewhere: no id keeps the English words in all five.
            EXPECT_GT(distinct.size(), 1u) << id;
        }
    }
}

// A shifted row or swapped language columns would still pass the sweep above, so these rows pin
// exact words.
TEST(BuiltinText, TellingRowsOfTheFiveLanguages)
{
    struct Row {
        std::uint32_t id;
        std::array<char const*, 5> texts;
    };
    Row const rows[] = {
        {2, {"BACK", "PREC.", "ZURUECK", "INDIETRO", "RETR."}},
        {4, {"YES", "OUI", "JA", "SI'", "SI"}},
        {76, {"ON", "ON", "EIN", "ACC.", "CON"}},
        {134, {"FWD", "R.AVT", "V.-RAD", "T.A.", "R. DLTRA."}},
        {139, {"RPM", "TR/MN", "U/MIN", "GIRI/MIN", "REV/MIN"}},
        {150, {"SELECT LANGUAGE", "SEL. LANGUE", "SPRACHE WAEHLEN", "SELEZIONA LINGUA", "SELECC. IDIOMA"}},
        {12, {"QUIT", "QUITTER", "BEENDEN", "ESCI", "SALIR"}},
    };
    for (Row const& row : rows) {
        for (std::uint32_t language = 0; language < language_count; ++language) {
            EXPECT_EQ(builtin_text(row.id, language), row.texts[language]) << row.id;
        }
    }
}

TEST(BuiltinTables, RollKeyframesStartAtRestAndEndNearIt)
{
    // Spot checks at indices 0, 6 and 13 of the outer array. The values are whole numbers, which
    // float holds exactly, so plain equality works.
    MenuRollKeyframes const& frames = menu_roll_keyframes();
    EXPECT_EQ(frames[0][0][0], (std::array<float, 2>{33, 61}));
    EXPECT_EQ(frames[0][2][3], (std::array<float, 2>{591, 441}));
    EXPECT_EQ(frames[6][2][1], (std::array<float, 2>{-15, 244}));
    EXPECT_EQ(frames[13][1][3], (std::array<float, 2>{597, 16}));
}

} // namespace
} // namespace varn::frontend
