/*
 * Checks the credit text once, then pages through it in fixed steps of active time. The
 * constructor walks the same route through next_line that load_page takes later, so a text that
 * passes cannot run out of lines during the finale. advance turns time into whole steps, and each
 * change of phase loads one page. No page is loaded at construction, so the first orbit phase has
 * no lines and page number 0.
 */
#include "finale/run/finale_credits.hpp"

#include "race/lap_clock.hpp"

#include <stdexcept>

namespace varn::race {
namespace {

constexpr char const* no_delimiter = "Finale credit page has no PAGE delimiter";

// The offset of the first CR followed by LF at or after `from`, or npos.
std::size_t line_end(std::string_view text, std::size_t from) noexcept
{
    for (std::size_t i = from; i + 1 < text.size(); ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Cycle time is compared as 16.16 seconds, so 0x40000 stands for 4, 0x80000 for 8 and 0xC0000 for
// 12.
std::uint32_t cycle_q16(std::uint64_t ms) noexcept
{
    return milliseconds_to_q16_seconds(static_cast<std::uint32_t>(ms));
}

} // namespace

FinaleCredits::FinaleCredits(std::string_view text) : text_(text)
{
    // The size test must come first: with fewer than five bytes, size() - 5 would wrap to a huge
    // offset.
    if (text.size() <= 4 || text.substr(text.size() - 5) != "END\r\n") {
        throw std::runtime_error("Finale credits require the original terminated CRLF stream");
    }
    // The text is known to end in CR LF, so the last step lands exactly on size(): for "END" CR
    // LF, end is 3 and start becomes 5.
    std::size_t start = 0;
    while (start != text.size()) {
        std::size_t const end = line_end(text, start);
        if (end == std::string_view::npos || end - start > 39) {
            throw std::runtime_error("Finale credit line exceeds the original forty-byte buffer");
        }
        start = end + 2;
    }
    // Walk the pages once from the start: every page must reach its "PAGE" before the text ends,
    // up to the page that reads "END" (where the credits start again).
    for (;;) {
        // "END" counts only where a page would begin. In "A", "END" the second line is taken as
        // part of the page, and the next read throws.
        std::string line = next_line();
        if (line == "END") {
            break;
        }
        while (line != "PAGE") {
            line = next_line();
        }
    }
    cursor_ = 0;
}

std::string FinaleCredits::next_line()
{
    if (cursor_ >= text_.size()) {
        throw std::runtime_error(no_delimiter);
    }
    std::size_t const end = line_end(text_, static_cast<std::size_t>(cursor_));
    if (end == std::string_view::npos) {
        throw std::runtime_error(no_delimiter);
    }
    std::string line =
        text_.substr(static_cast<std::size_t>(cursor_), end - static_cast<std::size_t>(cursor_));
    cursor_ = end + 2;
    return line;
}

// Reaching "END" still counts as a page: it stays blank, and the following call starts again at
// the first page. The page number keeps growing across such restarts.
void FinaleCredits::load_page()
{
    ++page_number_;
    lines_.clear();
    std::string line = next_line();
    if (line == "END") {
        cursor_ = 0;
        return;
    }
    // Lines beyond the seventh are read but dropped, since the cursor has to pass "PAGE" for the
    // next call to start on a new page.
    while (line != "PAGE") {
        if (lines_.size() < page_lines) {
            bool const heading = lines_.empty() || (!line.empty() && line.front() == '.');
            lines_.push_back({std::move(line), heading});
        }
        line = next_line();
    }
}

void FinaleCredits::advance(std::uint64_t ns)
{
    if (clock_ns_ + ns < clock_ns_) {
        throw std::runtime_error("Finale active clock overflow");
    }
    clock_ns_ += ns;
    // The step count is derived from the total clock, so a part step carries over to the next
    // call. A long interval is run step by step, which keeps phases and pages in order.
    while (steps_ < clock_ns_ / simulation::step_ns) {
        std::uint64_t const c = steps_;
        steps_ = c + 1;
        std::uint32_t const q = cycle_q16((c + 1) * simulation::step_ms - cycle_start_ms_);
        if (q >= 0x40001 && q < 0x80000) {
            if (phase_ == FinaleCreditsPhase::orbit) {
                phase_ = FinaleCreditsPhase::transporter;
                load_page();
            }
        } else if (q > 0x80000) {
            // At exactly 0x80000 neither branch runs, so the change waits for the next step.
            if (phase_ == FinaleCreditsPhase::transporter) {
                phase_ = FinaleCreditsPhase::pace_car;
                load_page();
            }
            if (q > 0xC0000) {
                // The new cycle is measured from this step, which also makes can_exit false again.
                cycle_start_ms_ = (c + 1) * simulation::step_ms;
                phase_ = FinaleCreditsPhase::orbit;
                load_page();
            }
        }
    }
}

bool FinaleCredits::can_exit() const noexcept
{
    return cycle_q16(steps_ * simulation::step_ms - cycle_start_ms_) > 0x3FFFF;
}

} // namespace varn::race
