/*
 * Checks the rules HudSnapshot applies to the values it is given: what it limits, what it refuses
 * and what it derives for display. Gauges go in through update_gauges and lap data through
 * set_lap_info, and the accessors show what was kept. The RPM depends on earlier updates as well
 * as on the latest one, so some tests call update_gauges repeatedly before they look at it.
 */
#include "overlay/hud_snapshot.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::race {
namespace {

using test::error_text;

constexpr char const* gauge_error =
    "HUD requires original nonnegative speed, RPM2000..8500, gear0..7 and start phase0..4";

TEST(HudSnapshot, RpmMovesAtMost500AndSpeedIsCapped)
{
    HudSnapshot snapshot;
    EXPECT_EQ(snapshot.rpm(), 2000);
    // The needle starts at 2000 and takes one step of 500 towards 8500 per update, so three calls
    // reach 3500.
    for (int shown : {2500, 3000, 3500}) {
        snapshot.update_gauges(300, 8500, 7, StartLights::done);
        EXPECT_EQ(snapshot.rpm(), shown);
    }
    EXPECT_EQ(snapshot.speed(), 260);
    EXPECT_EQ(snapshot.gear(), 7u);
    EXPECT_EQ(snapshot.start_phase(), StartLights::done);
    // From 3500 the target is just 200 away, less than one step, so the value lands on it exactly.
    // This also covers the downward direction.
    snapshot.update_gauges(0, 3300, 0, StartLights::dark);
    EXPECT_EQ(snapshot.rpm(), 3300);
}

TEST(HudSnapshot, GaugesOutOfRangeThrowAndChangeNothing)
{
    HudSnapshot snapshot;
    snapshot.update_gauges(10, 2000, 1, StartLights::dark);
    // One step towards 8500 leaves 2500, which with speed 10 differs from both the starting state
    // and the refused values below. A partly applied update would therefore show.
    snapshot.update_gauges(10, 8500, 1, StartLights::dark);
    struct Case {
        int speed, rpm;
        unsigned gear;
        StartLights phase;
    };
    using enum StartLights;
    // Each case breaks a single limit, mostly by one: -1, 1999, 8501, gear 8 and phase 5.
    for (Case const c : {Case{-1, 3000, 1, dark}, Case{0, 1999, 1, dark}, Case{0, 8501, 1, dark},
                         Case{0, 3000, 8, dark}, Case{0, 3000, 1, static_cast<StartLights>(5)}}) {
        EXPECT_EQ(
            error_text<std::runtime_error>([&] { snapshot.update_gauges(c.speed, c.rpm, c.gear, c.phase); }),
            gauge_error);
        EXPECT_EQ(snapshot.rpm(), 2500);
        EXPECT_EQ(snapshot.speed(), 10);
    }
}

TEST(HudSnapshot, LapInfoIsNormalisedOutsideTimeTrial)
{
    HudSnapshot snapshot;
    EXPECT_EQ(snapshot.lap_info(), HudLapInfo{});
    HudLapInfo info;
    info.qualifying = true;
    info.lap = 5;
    info.lap_limit = 10;
    snapshot.set_lap_info(info);
    // Qualifying fixes the limit at 3 whatever was passed, and the lap is then held to it: 5 of 10
    // becomes 3 of 3.
    EXPECT_EQ(snapshot.lap_info().lap, 3u);
    EXPECT_EQ(snapshot.lap_info().lap_limit, 3u);

    info = {};
    info.lap = 7;
    info.lap_limit = 5;
    info.split_text = "-0:02.50";
    info.split_shown = 1;
    snapshot.set_lap_info(info);
    // A race keeps its own limit and holds the lap to it, so 7 of 5 becomes 5 of 5.
    EXPECT_EQ(snapshot.lap_info().lap, 5u);
    EXPECT_EQ(snapshot.lap_info().split_text, "-0:02.50");

    info.race_mode = RaceMode::time_trial;
    info.lap = 12;
    info.lap_limit = 0;
    snapshot.set_lap_info(info);
    // In time trial neither value is touched, and a limit of 0 is valid.
    EXPECT_EQ(snapshot.lap_info().lap, 12u);
    EXPECT_EQ(snapshot.lap_info().lap_limit, 0u);
}

TEST(HudSnapshot, LapInfoOutOfRangeThrows)
{
    // Applies one change to a default HudLapInfo and returns the resulting error text. Each call
    // uses a new snapshot, so the cases can't affect one another.
    auto const fails = [](auto change) {
        HudSnapshot snapshot;
        HudLapInfo info;
        change(info);
        return error_text<std::runtime_error>([&] { snapshot.set_lap_info(info); });
    };
    std::string const lap_error = "HUD requires lap0..99 and lap limit1..99";
    std::string const split_error = "HUD split text requires the bounded original time glyphs";
    EXPECT_EQ(fails([](HudLapInfo& i) { i.lap = 100; }), lap_error);
    EXPECT_EQ(fails([](HudLapInfo& i) { i.lap_limit = 100; }), lap_error);
    EXPECT_EQ(fails([](HudLapInfo& i) { i.lap_limit = 0; }), lap_error);
    EXPECT_EQ(fails([](HudLapInfo& i) { i.position = 17; }), lap_error);
    // Fifteen characters are accepted; the sixteen tried below are not.
    EXPECT_EQ(fails([](HudLapInfo& i) { i.split_text = "0123456789:+-.0"; }), "(no exception)");
    EXPECT_EQ(fails([](HudLapInfo& i) { i.split_text = "+1.23"; }), "(no exception)");
    EXPECT_EQ(fails([](HudLapInfo& i) { i.split_text = "0123456789:+-.01"; }), split_error);
    EXPECT_EQ(fails([](HudLapInfo& i) { i.split_text = "1 2"; }), split_error);
    // The explicit length keeps the zero byte in the string. Without it the text would end as "1",
    // which holds only a permitted glyph.
    EXPECT_EQ(fails([](HudLapInfo& i) { i.split_text = std::string("1\0", 2); }), split_error);
}

TEST(HudSnapshot, ShownSpeedSegmentsAndTimeText)
{
    struct Case {
        int speed;
        bool km;
        unsigned shown;
    };
    // Very low speeds show as 0, and where that stops depends on the unit: 3 reads 3 in kilometres
    // but 0 in miles, where 4 is shown as 2.
    for (Case const c :
         {Case{2, true, 0}, Case{3, true, 3}, Case{260, false, 161}, Case{3, false, 0}, Case{4, false, 2}}) {
        HudSnapshot snapshot;
        snapshot.update_gauges(c.speed, 2000, 0, StartLights::dark);
        EXPECT_EQ(snapshot.display_speed(c.km), c.shown) << c.speed;
    }
    // The first segment lights at 2800 and another follows every 500: (7800 - 2800) / 500 + 1 =
    // 11.
    for (auto const& [rpm, segments] :
         {std::pair{2799, 0u}, {2800, 1u}, {3299, 1u}, {7800, 11u}, {8300, 12u}, {8500, 12u}}) {
        HudSnapshot snapshot;
        // Going from 2000 to 8500 takes 13 steps of 500, so 20 updates settle every case.
        for (int i = 0; i < 20; ++i) {
            snapshot.update_gauges(0, rpm, 0, StartLights::dark);
        }
        EXPECT_EQ(snapshot.rpm_segments(), segments) << rpm;
    }
    EXPECT_EQ(format_hud_time(0), "00:00.00");
    // Milliseconds are cut, not rounded: 83456 is 1:23.456 and reads .45. The next value, over 83
    // minutes, is held at the largest time the format shows.
    EXPECT_EQ(format_hud_time(83456), "01:23.45");
    EXPECT_EQ(format_hud_time(5000000), "59:59.99");
}

} // namespace
} // namespace varn::race
