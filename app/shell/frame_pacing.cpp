/*
 * Chooses the wait after a frame, then carries it out. decide_pacing returns a kind with either a
 * duration or a deadline, and pace_frame turns that into calls on the clock. A scene is decided
 * first and does not reach the idle, LAN and frame-limit rules.
 */
#include "app/shell/frame_pacing.hpp"

#include "app/shell/window.hpp"

#include <algorithm>

namespace varn {

namespace {
constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;
constexpr std::uint64_t idle_sleep_ns = 50'000'000;
constexpr std::uint64_t lan_idle_sleep_ns = 5'000'000;
} // namespace

PacingStep decide_pacing(PacingInput const& input) noexcept
{
    using Kind = PacingStep::Kind;
    if (input.scene) {
        ScenePacing const& scene = *input.scene;
        if (input.fps_limit == 0) {
            return {};
        }
        // The step deadline bounds the wait, so 40 ms steps run on time at any frame rate.
        std::uint64_t const target = std::min(scene.next_step_ns, scene.next_presentation_ns);
        // At time 100 with a step due at 130 and a presentation at 116, the sleep is 16.
        if (scene.now_ns < target) {
            return {Kind::sleep, target - scene.now_ns};
        }
        return {};
    }
    // Comes before the frame limit, so an unfocused or unpresented loop sleeps even with no limit
    // set.
    if (!input.presented || !input.focused) {
        return {Kind::sleep, input.lan_active ? lan_idle_sleep_ns : idle_sleep_ns};
    }
    if (input.lan_active && input.fps_limit != 0) {
        // Counted from the frame's start, so time spent on the frame shortens the wait; a limit of
        // 60 gives 16,666,666 ns.
        return {Kind::lan_wait_until, input.frame_start_ns + nanoseconds_per_second / input.fps_limit};
    }
    if (auto const period = frame_period_ns(input.fps_limit, input.window_hidden)) {
        return {Kind::sleep_until, input.frame_start_ns + *period};
    }
    return {};
}

void pace_frame(PacingInput const& input, PacingClock const& clock)
{
    PacingStep const step = decide_pacing(input);
    switch (step.kind) {
    case PacingStep::Kind::none:
        return;
    case PacingStep::Kind::sleep:
        clock.sleep_ns(step.ns);
        return;
    case PacingStep::Kind::sleep_until: {
        std::uint64_t const now = clock.ticks_ns();
        // A deadline already passed needs no sleep, and the subtraction would wrap.
        if (now < step.ns) {
            clock.sleep_ns(step.ns - now);
        }
        return;
    }
    case PacingStep::Kind::lan_wait_until:
        clock.lan_wait_until(step.ns);
        return;
    }
}

} // namespace varn
