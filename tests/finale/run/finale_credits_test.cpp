/*
 * Exercises the credit text parser and the clock that turns its pages. The tests build small CRLF
 * texts, feed nanoseconds to advance() and read back the phase, the page number and the visible
 * lines. A cycle lasts 12,080 ms: orbit up to 4,080, transporter up to 8,080, pace car up to the
 * end. Each phase change takes the next page, and the text starts over after END, so page numbers
 * keep growing while the pages repeat.
 */
#include "finale/run/finale_credits.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::race {
namespace {

using test::error_text;

using test::ms;

std::string crlf(std::vector<std::string> const& lines)
{
    // Every line gets its terminator, the last one too, because a text whose END lacks the full CR
    // LF is refused.
    std::string out;
    for (std::string const& line : lines) {
        out += line + "\r\n";
    }
    return out;
}

std::vector<std::string> texts(FinaleCredits const& credits)
{
    std::vector<std::string> out;
    for (FinaleCreditLine const& line : credits.lines()) {
        out.push_back(line.text);
    }
    return out;
}

TEST(FinaleCredits, RefusesBrokenTextsAtConstruction)
{
    std::string const terminated = "Finale credits require the original terminated CRLF stream";
    std::string const too_long = "Finale credit line exceeds the original forty-byte buffer";
    std::string const no_page = "Finale credit page has no PAGE delimiter";
    struct Case {
        char const* name;
        std::string text;
        std::string message;
    };
    std::vector<Case> const cases{
        {"line feed alone", "A\r\nPAGE\r\nEND\n", terminated},
        {"byte after the end", crlf({"A", "PAGE", "END"}) + "x", terminated},
        {"too short", "END\r", terminated},
        {"forty bytes", crlf({std::string(40, 'x'), "PAGE", "END"}), too_long},
        {"bare line feed and CR inside a line", "A\nB\rC\r\nPAGE\r\nEND\r\n", "(no exception)"},
        {"page runs into the end", crlf({"A", "PAGE", "B", "END"}), no_page},
        {"no page at all", crlf({"A", "END"}), no_page},
        {"thirty-nine bytes", crlf({std::string(39, 'x'), "PAGE", "END"}), "(no exception)"},
        {"only the end", crlf({"END"}), "(no exception)"},
    };
    for (Case const& c : cases) {
        // Each text is parsed in the constructor, so building the object is the whole test. Rows
        // that expect "(no exception)" mark the accepted side of a limit: 39 bytes pass where 40
        // fail, and END may follow a PAGE directly but not an unfinished page.
        EXPECT_EQ(error_text<std::runtime_error>([&] { FinaleCredits credits(c.text); }), c.message)
            << c.name;
    }
}

TEST(FinaleCredits, ShowsOnePagePerPhaseAndLoops)
{
    FinaleCredits credits(crlf({"A", "PAGE", "END"}));
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::orbit);
    EXPECT_TRUE(credits.lines().empty()); // the first phase 0 shows no page
    // The steps stop one 40 ms tick before each boundary and then cross it, so a phase that
    // changes a tick early or late fails. The first boundary is 4,080 ms and not 4,000, while the
    // next two follow 4,000 ms apart.
    credits.advance(4040 * ms);
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::orbit);
    EXPECT_EQ(credits.page_number(), 0u);
    credits.advance(40 * ms); // 4,080 ms
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::transporter);
    EXPECT_EQ(credits.page_number(), 1u);
    ASSERT_EQ(credits.lines().size(), 1u);
    EXPECT_EQ(credits.lines()[0], (FinaleCreditLine{"A", true}));
    credits.advance(3960 * ms); // 8,040 ms
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::transporter);
    credits.advance(40 * ms); // 8,080 ms: END, an empty page, the text starts again
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::pace_car);
    EXPECT_EQ(credits.page_number(), 2u);
    EXPECT_TRUE(credits.lines().empty());
    credits.advance(3960 * ms); // 12,040 ms
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::pace_car);
    credits.advance(40 * ms); // 12,080 ms: the next cycle
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::orbit);
    EXPECT_EQ(credits.page_number(), 3u);
    EXPECT_EQ(texts(credits), std::vector<std::string>{"A"});
    credits.advance(4080 * ms); // 16,160 ms = 4,080 into the second cycle
    EXPECT_EQ(credits.phase(), FinaleCreditsPhase::transporter);
    EXPECT_EQ(credits.page_number(), 4u);
    EXPECT_EQ(credits.active_ms(), 16160u);
}

TEST(FinaleCredits, KeepsSevenLinesAndMarksHeadings)
{
    FinaleCredits credits(crlf({"TITLE", "one", ".lead", "", "four", "five", "six", "eight", "nine", "PAGE",
                                "NEXT", "PAGE", "END"}));
    credits.advance(4080 * ms);
    // Nine lines stand before PAGE and seven are kept. A heading is the first line of the page or
    // one that starts with a dot, and the dot stays in the text. The empty line counts towards the
    // seven.
    EXPECT_EQ(texts(credits), (std::vector<std::string>{"TITLE", "one", ".lead", "", "four", "five", "six"}));
    std::vector<bool> headings;
    for (FinaleCreditLine const& line : credits.lines()) {
        headings.push_back(line.heading);
    }
    EXPECT_EQ(headings, (std::vector<bool>{true, false, true, false, false, false, false}));
    credits.advance(4000 * ms); // the eighth and ninth were consumed: the next page is NEXT
    EXPECT_EQ(texts(credits), std::vector<std::string>{"NEXT"});
}

TEST(FinaleCredits, LetsThePlayerLeaveAfterFourSecondsOfEachCycle)
{
    FinaleCredits credits(crlf({"A", "PAGE", "END"}));
    // Times are absolute and the loop advances by the difference. Leaving is allowed from 4,000 ms
    // of a cycle to its end: 12,040 is still in the first cycle, 12,080 starts the second at zero,
    // 16,040 is 3,960 into it and 16,080 is 4,000 into it.
    std::vector<std::pair<std::uint64_t, bool>> const checks{{3960, false},  {4000, true},   {12040, true},
                                                             {12080, false}, {16040, false}, {16080, true}};
    std::uint64_t at = 0;
    for (auto const& [time, expected] : checks) {
        credits.advance((time - at) * ms);
        at = time;
        EXPECT_EQ(credits.can_exit(), expected) << time;
    }
}

TEST(FinaleCredits, ClockOverflowChangesNothing)
{
    FinaleCredits credits(crlf({"A", "PAGE", "END"}));
    credits.advance(4080 * ms + 7);
    // Seven nanoseconds are already held, so adding the largest 64-bit value cannot fit. The check
    // has to come before any state changes; otherwise the time and page read below would have
    // moved despite the exception.
    EXPECT_EQ(error_text<std::runtime_error>([&] { credits.advance(~std::uint64_t{0}); }),
              "Finale active clock overflow");
    EXPECT_EQ(credits.active_ms(), 4080u);
    EXPECT_EQ(credits.page_number(), 1u);
    credits.advance(40 * ms - 7); // the 7 ns were kept
    EXPECT_EQ(credits.active_ms(), 4120u);
}

} // namespace
} // namespace varn::race
