#pragma once

#include "simulation/simulation_schedule.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::race {

// The part of a credits cycle a page is shown in, named by what the camera watches.
enum class FinaleCreditsPhase : std::uint32_t {
    orbit = 0,       // the orbit camera round the transporter
    transporter = 1, // the finish camera on the transporter
    pace_car = 2,    // the finish camera on the pace car
};

// The number a trace or a finish camera key holds for `phase`.
constexpr std::uint32_t finale_credits_phase_number(FinaleCreditsPhase phase) noexcept
{
    return static_cast<std::uint32_t>(phase);
}

// One line of the credit page on screen.
struct FinaleCreditLine {
    std::string text;     // as stored, without its CR LF; a leading '.' is kept
    bool heading = false; // drawn in the large credit font

    friend bool operator==(FinaleCreditLine const&, FinaleCreditLine const&) = default;
};

// The credits that roll during the championship finale: CR LF lines cut into pages of at most seven
// lines by "PAGE" lines and ended by "END", shown one page per phase of a 12,080 ms cycle of the
// finale's active time (phase 0 orbit camera, 1 and 2 the finish camera). The cycle also decides when
// the player may leave. Main thread only.
class FinaleCredits {
  public:
    static constexpr std::size_t page_lines = 7;

    // Copies the text and checks it whole, so that a broken text fails while the finale loads.
    // Throws std::runtime_error "Finale credits require the original terminated CRLF stream" unless
    // it ends with "END" CR LF, "Finale credit line exceeds the original forty-byte buffer" for a
    // line without CR LF or longer than 39 bytes, and "Finale credit page has no PAGE delimiter" for
    // a page that reaches the end of the text before its "PAGE".
    explicit FinaleCredits(std::string_view text);

    // Adds active time and runs every 40 ms step it completes. Throws std::runtime_error "Finale
    // active clock overflow" when the clock would wrap; nothing changes then.
    void advance(std::uint64_t ns);

    std::uint64_t active_ms() const noexcept { return steps_ * simulation::step_ms; }
    FinaleCreditsPhase phase() const noexcept { return phase_; }
    std::uint64_t page_number() const noexcept { return page_number_; }
    std::vector<FinaleCreditLine> const& lines() const noexcept { return lines_; }
    // False for the first 4,000 ms of every cycle.
    bool can_exit() const noexcept;

  private:
    std::string next_line();
    void load_page();

    std::string text_;
    std::uint64_t cursor_ = 0;
    std::uint64_t clock_ns_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t cycle_start_ms_ = 0;
    std::uint64_t page_number_ = 0;
    FinaleCreditsPhase phase_ = FinaleCreditsPhase::orbit;
    std::vector<FinaleCreditLine> lines_;
};

} // namespace varn::race
