/*
 * Checks how long the main loop waits after a pass, given the fps limit, window state, LAN session
 * and scene timing. decide_pacing() is tested alone through a table of inputs and expected steps.
 * pace_frame() is tested with a fake clock, which shows that the chosen step reaches the right
 * service and that pass starts keep an even period.
 */
#include "app/shell/frame_pacing.hpp"
#include "tests/support/clock_values.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varn {
namespace {

using Kind = PacingStep::Kind;
using test::ms;

PacingInput shown(std::uint32_t fps)
{
    // Fields not set here keep their defaults, and the table needs those to mean a focused,
    // visible window with no LAN session and no scene.
    PacingInput input;
    input.frame_start_ns = 1000 * ms;
    input.fps_limit = fps;
    input.presented = true;
    return input;
}

PacingInput with_scene(std::uint32_t fps, std::uint64_t now, std::uint64_t step, std::uint64_t present)
{
    PacingInput input = shown(fps);
    input.scene = ScenePacing{now, step, present};
    return input;
}

TEST(FramePacing, TheFirstMatchingRuleDecides)
{
    struct Case {
        char const* what;
        PacingInput input;
        PacingStep expected;
    };
    PacingInput unfocused = shown(60);
    unfocused.focused = false;
    PacingInput not_presented = shown(60);
    not_presented.presented = false;
    PacingInput lan_not_presented = not_presented;
    lan_not_presented.lan_active = true;
    PacingInput lan = shown(60);
    lan.lan_active = true;
    PacingInput lan_uncapped = shown(0);
    lan_uncapped.lan_active = true;
    PacingInput hidden_uncapped = shown(0);
    hidden_uncapped.window_hidden = true;
    PacingInput hidden_120 = shown(120);
    hidden_120.window_hidden = true;
    PacingInput hidden_5 = shown(5);
    hidden_5.window_hidden = true;
    // Neither focused nor presented, yet the scene's own 110 - 100 = 10 ms must win over the 50 ms
    // wait those two would give.
    PacingInput unfocused_scene = with_scene(60, 100 * ms, 130 * ms, 110 * ms);
    unfocused_scene.focused = false;
    unfocused_scene.presented = false;

    // A capped scene waits for the earlier of presentation and step: min(116, 140) - 100 = 16 ms,
    // and min(200, 120) - 100 = 20 ms. Elsewhere a cap gives the pass start plus 1'000'000'000 /
    // fps, rounded down. A hidden window waits at least 100 ms, so 120 fps becomes 100 ms while 5
    // fps keeps its longer 200 ms. Empty braces mean no wait.
    Case const cases[] = {
        {"scene without a cap", with_scene(0, 100 * ms, 140 * ms, 0), {}},
        {"scene: presentation first", with_scene(60, 100 * ms, 140 * ms, 116 * ms), {Kind::sleep, 16 * ms}},
        {"scene: the step bounds the wait",
         with_scene(10, 100 * ms, 120 * ms, 200 * ms),
         {Kind::sleep, 20 * ms}},
        {"scene already late", with_scene(60, 150 * ms, 140 * ms, 150 * ms), {}},
        {"scene ahead of an unfocused window", unfocused_scene, {Kind::sleep, 10 * ms}},
        {"unfocused", unfocused, {Kind::sleep, 50 * ms}},
        {"nothing presented", not_presented, {Kind::sleep, 50 * ms}},
        {"nothing presented in a LAN session", lan_not_presented, {Kind::sleep, 5 * ms}},
        {"LAN session", lan, {Kind::lan_wait_until, 1000 * ms + 16'666'666}},
        {"LAN session without a cap", lan_uncapped, {}},
        {"front end at 60", shown(60), {Kind::sleep_until, 1000 * ms + 16'666'666}},
        {"front end at 120", shown(120), {Kind::sleep_until, 1000 * ms + 8'333'333}},
        {"front end without a cap", shown(0), {}},
        {"hidden without a cap", hidden_uncapped, {Kind::sleep_until, 1100 * ms}},
        {"hidden at 120", hidden_120, {Kind::sleep_until, 1100 * ms}},
        {"5 fps shown", shown(5), {Kind::sleep_until, 1200 * ms}},
        {"5 fps hidden", hidden_5, {Kind::sleep_until, 1200 * ms}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(decide_pacing(c.input), c.expected) << c.what;
    }
}

// A clock that only moves when the loop works or sleeps.
struct FakeTime {
    std::uint64_t now = 0;
    std::vector<std::uint64_t> sleeps;
    std::vector<std::uint64_t> lan_waits;

    PacingClock clock()
    {
        // The callbacks hold this, so the FakeTime must outlive the clock it hands out.
        return {[this] { return now; },
                [this](std::uint64_t ns) {
                    sleeps.push_back(ns);
                    now += ns;
                },
                [this](std::uint64_t deadline) {
                    lan_waits.push_back(deadline);
                    // A deadline already past must not turn the clock back.
                    now = std::max(now, deadline);
                }};
    }
};

TEST(FramePacing, PassStartsFollowTheFpsLimitAndLatePassesAreNotMadeUp)
{
    FakeTime time;
    time.now = 5 * ms;
    std::vector<std::uint64_t> starts;
    std::uint64_t const work[] = {1 * ms, 3 * ms, 20 * ms, 2 * ms};
    for (std::uint64_t const w : work) {
        PacingInput input = shown(60);
        input.frame_start_ns = time.now;
        starts.push_back(time.now);
        // The work is added after the start is noted, so the pacing has to subtract it: 1 ms of
        // work leaves a sleep of 15'666'666 ns.
        time.now += w;
        pace_frame(input, time.clock());
    }
    // Four passes need a fifth start to measure the last gap.
    starts.push_back(time.now);
    std::uint64_t const period = 16'666'666;
    EXPECT_EQ(starts[1] - starts[0], period);
    EXPECT_EQ(starts[2] - starts[1], period);
    EXPECT_EQ(starts[3] - starts[2], 20 * ms); // overran: no sleep, the next pass starts later
    EXPECT_EQ(starts[4] - starts[3], period);
    EXPECT_EQ(time.sleeps.size(), 3u);
}

TEST(FramePacing, SleepsAndLanWaitsGoToTheirServices)
{
    FakeTime time;
    PacingInput minimised = shown(120);
    minimised.presented = false; // a minimised window presents nothing
    pace_frame(minimised, time.clock());
    pace_frame(shown(0), time.clock());
    PacingInput lan = shown(100);
    lan.frame_start_ns = 0;
    lan.lan_active = true;
    pace_frame(lan, time.clock());
    EXPECT_THAT(time.sleeps, ::testing::ElementsAre(50 * ms));
    // The first sleep has already moved the clock to 50 ms, yet the LAN service is still handed
    // the 10 ms deadline.
    EXPECT_THAT(time.lan_waits, ::testing::ElementsAre(10 * ms));
}

} // namespace
} // namespace varn
