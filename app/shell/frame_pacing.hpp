#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace varn {

// The timing of a running race (its session active) or championship finale, in application-clock
// nanoseconds; the loop hands it over only while the window is not minimised.
struct ScenePacing {
    std::uint64_t now_ns = 0;               // the application clock at pacing time
    std::uint64_t next_step_ns = 0;         // when the next 40 ms step is due
    std::uint64_t next_presentation_ns = 0; // when the next frame is due
};

// What the pacing of one loop pass depends on.
struct PacingInput {
    std::uint64_t frame_start_ns = 0; // SDL ticks at the start of the pass
    std::uint32_t fps_limit = 120;    // 0: no cap
    bool presented = false;           // this pass presented a frame
    bool focused = true;
    bool window_hidden = false; // the window's flags show it hidden or minimised
    bool lan_active = false;    // the LAN session is not idle
    std::optional<ScenePacing> scene;
};

// How a pass ends: no wait, a sleep of `ns`, a sleep until SDL ticks reach `ns`, or the LAN
// driver pumping its session until SDL ticks reach `ns`.
struct PacingStep {
    enum class Kind { none, sleep, sleep_until, lan_wait_until };
    Kind kind = Kind::none;
    std::uint64_t ns = 0;

    friend bool operator==(PacingStep const&, PacingStep const&) = default;
};

// What pacing may do to the world; SDL's tick clock and delay in the program, fakes in tests.
struct PacingClock {
    std::function<std::uint64_t()> ticks_ns;
    std::function<void(std::uint64_t)> sleep_ns;
    std::function<void(std::uint64_t)> lan_wait_until;
};

// The first pacing rule that applies: a scene's next step or presentation; 50 ms (5 ms in a LAN
// session) after a pass that presented nothing or while unfocused; the LAN driver's wait for the
// frame period; else the window's frame period (frame_period_ns) from the frame start.
PacingStep decide_pacing(PacingInput const& input) noexcept;

// Carries out decide_pacing; a frame that overran its period is not made up for.
void pace_frame(PacingInput const& input, PacingClock const& clock);

} // namespace varn
