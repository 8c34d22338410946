// The Windows build's program (build/windows, the windows preset) started under wine with the
// Vulkan driver, each run on a display of its own: its first frame compared with the Linux
// references, a Time Trial lap whose record the next run reads, a LAN race that it hosts and the
// Linux program joins on loopback, and the clear error of a driver it was not built with.
#include "tests/app/screenshot_checks.hpp"
#include "tests/network/linkup_process.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::same_frame;
using test::shows;

fs::path const windows_runtime = VARN_WINDOWS_RUNTIME_DIR;

// A keyed run of varn.exe on the Windows build's own sample data, with the Vulkan driver.
struct WineRun : test::KeyedRun {
    // The base class is already built when this body runs, so these assignments replace whatever
    // program and data it had chosen.
    WineRun()
    {
        windows_program = windows_runtime / "varn.exe";
        data = windows_runtime / "assets" / "sample-data";
    }
    // Puts the driver choice ahead of the test's own arguments. The test of the unsupported driver
    // passes its arguments directly instead, because it names another driver.
    std::vector<std::string> with_driver(std::vector<std::string> extra) const
    {
        extra.insert(extra.begin(), {"--gpu-driver", "vulkan"});
        return extra;
    }
};

// An ASSERT returns from this function alone, so each caller wraps the call in
// ASSERT_NO_FATAL_FAILURE to stop its own test as well. The libraries use EXPECT, so one run names
// all that are missing.
void expect_the_windows_build()
{
    ASSERT_TRUE(fs::is_regular_file(windows_runtime / "varn.exe"))
        << "build the windows preset first (cmake --preset windows; cmake --build build/windows)";
    for (char const* dll : {"SDL3.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}) {
        EXPECT_TRUE(fs::is_regular_file(windows_runtime / dll)) << dll << " beside varn.exe";
    }
}

test::Picture reference(char const* name)
{
    return test::read_png_picture(test::tests_source_dir() / "app" / "references" /
                                  (std::string(name) + ".png"));
}

// Runs for a single frame with no key steps, so the screenshot can show nothing later than the
// first screen.
TEST(WindowsProgram, TheCopyrightScreenIsTheLinuxReferencesFirstFrame)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    WineRun run;
    fs::path const shot = run.temp / "shot.png";
    test::ProcessResult const result =
        run(run.with_driver({"--frames", "1", "--menu-background", "0", "--screenshot", shot.string()}), {});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    test::Picture const picture = test::read_png_picture(shot);
    EXPECT_TRUE(same_frame(picture, reference("copyright")))
        << test::differing_pixels(picture.pixels, reference("copyright").pixels, 2) << " pixels differ";
}

// Whether the newest row's menu frame was drawn after the roll into its screen ended.
bool rolled_in(test::TraceRow const& row)
{
    // The limit is half a second in nanoseconds and must be exceeded: a screen entered at 2.0 s
    // passes with a frame at 2.6 s, while one at exactly 2.5 s does not. A shot taken earlier
    // could catch the menu still moving.
    return row.number("menu_animation_ns") - row.number("menu_entered_ns") > 500'000'000;
}

// Return leads to the main menu, and the window is closed on the condition that rolled_in holds,
// so the picture shows the menu at rest.
TEST(WindowsProgram, TheMainMenuIsTheLinuxReferences)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    WineRun run;
    fs::path const shot = run.temp / "shot.png";
    test::ProcessResult const result =
        run(run.with_driver({"--menu-background", "0", "--screenshot", shot.string()}),
            {{1500ms, "Return", "main_menu"}, {.after = 0ms, .close_window = true, .settled = rolled_in}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    test::Picture picture = test::read_png_picture(shot);
    test::Picture expected = reference("main_menu");
    // The selected row's label blinks between yellow and white: both are compared as yellow.
    for (test::Picture* p : {&picture, &expected}) {
        // The rectangle covers x 190 to 599 and y 90 to 121, positions that fit a 640-pixel-wide
        // frame. A picture of another width is left as it is, and the comparison below judges it
        // unchanged.
        for (std::uint32_t y = 90; y < 122 && p->width == 640; ++y) {
            for (std::uint32_t x = 190; x < 600; ++x) {
                std::uint32_t& pixel = p->pixels[static_cast<std::size_t>(y) * p->width + x];
                // The mask ignores the top byte for the test, and the replacement keeps it:
                // 0xFFF0F0F0 becomes 0xFFFFDC00. Pixels of other colours, such as blended edges,
                // stay untouched. Both pictures go through this, as either may hold either blink
                // state.
                pixel = (pixel & 0xFFFFFF) == 0xF0F0F0 ? 0xFFDC00 | (pixel & 0xFF000000) : pixel;
            }
        }
    }
    EXPECT_TRUE(same_frame(picture, expected)) << test::differing_pixels(picture.pixels, expected.pixels, 2);
}

// A race through the menus onto the grid of a one-lap single race, its wall clock stopped as the
// Linux reference's was (so that the same rivals stand in the same slots), under the start lights'
// second phase: compared as the Linux program's own frame is, down to the horizon, the gauges and
// what differs with its neighbours below.
TEST(WindowsProgram, ARaceThroughTheMenusIsTheLinuxReferencesFrameOnTheGrid)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    WineRun run;
    fs::path const shot = run.temp / "shot.png";
    test::ProcessRequest request = run.request(
        run.with_driver({"--audio-offline", "--menu-background", "0", "--screenshot", shot.string()}));
    // The clock setting goes into the request, so it has to come before the process is started
    // from it.
    test::stop_wall_clock(request, VARN_FAKETIME_LIBRARY, "1970-01-01 01:06:34");
    test::InteractiveProcess program(request);
    test::TraceWatch trace(run.trace);
    for (test::Press const& step : test::into_a_single_race(1)) {
        ASSERT_TRUE(test::press_until(run.display, trace, step.keysym, shows(step.column, step.value)))
            << step.keysym << " until " << step.column << " " << step.value;
    }
    // The streamed text is evaluated on failure alone, so finish does not end a program that
    // reached the phase in time.
    ASSERT_TRUE(trace.wait_for(shows("start_phase", 2), 300s)) << program.finish(10s).err;
    run.display.close_windows();
    test::ProcessResult const result = program.finish(120s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const presented = test::trace_column(run.trace, "presented");
    std::vector<std::string> const phases = test::trace_column(run.trace, "start_phase");
    std::size_t last = std::min(presented.size(), phases.size());
    // Rows without a presented frame, such as the closing one, say nothing about the screenshot,
    // so the search walks back to the last row marked 1. With presented 1, 1, 0 it stops at last =
    // 2, and the phase is read from index 1.
    while (last > 0 && presented[last - 1] != "1") {
        --last;
    }
    ASSERT_GT(last, 0u);
    // The lights may move on between the row that ended the wait and the closing of the window.
    // This check reports that case as a wrong phase instead of as a puzzling picture difference.
    ASSERT_EQ(phases[last - 1], "2") << "the last frame is of another phase";
    test::Picture const picture = test::read_png_picture(shot);
    test::Picture const expected = reference("race");
    // The frame is judged in three parts. The top 180 rows may differ in up to 4 pixels, the
    // gauges in the bottom right corner (x 440 to 639, y 420 to 479) must match as a frame does,
    // and the whole picture may show up to 4 solid differences.
    std::size_t const sky = test::differing_pixels(test::crop(picture, 0, 0, 640, 180).pixels,
                                                   test::crop(expected, 0, 0, 640, 180).pixels, 2);
    bool const gauges =
        same_frame(test::crop(picture, 440, 420, 200, 60), test::crop(expected, 440, 420, 200, 60));
    std::size_t const solid = test::solid_differences(picture, expected, 12);
    EXPECT_TRUE(sky <= 4 && gauges && solid <= 4)
        << sky << " pixels differ down to the horizon, gauges " << gauges << ", " << solid << " below";
}

TEST(WindowsProgram, ADriverItWasNotBuiltWithIsAClearError)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    WineRun run;
    test::ProcessResult const result = run({"--gpu-driver", "direct3d12", "--frames", "1"}, {});
    EXPECT_EQ(result.exit_code, 1);
    // rfind with start position 0 can match at the very beginning only, so this demands the prefix
    // and not just its presence somewhere in the output.
    EXPECT_EQ(result.err.rfind("VARN: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("direct3d12"), std::string::npos) << result.err;
}

// From the title through the race menu into a Time Trial on the sample track; with `ghost`, the
// best lap's ghost on.
void into_a_time_trial(WineRun& run, test::TraceWatch& watch, bool ghost)
{
    ASSERT_TRUE(test::press_until(run.display, watch, "Return", shows("screen", "race_menu")));
    ASSERT_TRUE(test::press_until(run.display, watch, "Down", shows("selection", 2)));
    ASSERT_TRUE(test::press_until(run.display, watch, "Return", shows("screen", "time_trial_options")));
    if (ghost) {
        ASSERT_TRUE(test::press_until(run.display, watch, "Up", shows("selection", 1)));
        // The wait after Right looks at neither screen nor selection but at the cue count. It must
        // be read before the key goes out: from 7, a row with 8 confirms the press, while a count
        // read afterwards might already include it and the wait would run out.
        std::int64_t const cues = watch.newest().number("frontend_cues");
        run.display.press("Right");
        ASSERT_TRUE(watch.wait_for(
            [cues](test::TraceRow const& row) { return row.number("frontend_cues") > cues; }, 180s));
        // Moves back to the entry selected before the detour, so the Return below starts the trial
        // with or without the ghost.
        ASSERT_TRUE(test::press_until(run.display, watch, "Down", shows("selection", 2)));
    }
    ASSERT_TRUE(test::press_until(run.display, watch, "Return", shows("screen", "scene_loading")));
    ASSERT_TRUE(watch.wait_for(shows("screen", "scene"), 300s));
}

// Both launches share one WineRun and so one state directory; that is how the second run can find
// the first one's record.
TEST(WindowsProgram, ATimeTrialLapDrivenThroughTheMenusKeepsItsRecordForTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    WineRun run;
    auto const launch = [&run](std::vector<std::string> extra) {
        // A trace left by the previous launch would let a new TraceWatch read old rows and confirm
        // screens that the new program has not reached.
        fs::remove(run.trace);
        extra.insert(extra.end(), {"--graphics-detail", "0", "--fps-limit", "20", "--audio-offline"});
        return run.start(run.with_driver(std::move(extra)));
    };
    std::int64_t lap = 0;
    {
        // The inner block ends the first program and its watch before the second launch removes
        // the trace file. Only the lap time is carried out of it.
        auto program = launch({"--step-input"});
        test::TraceWatch watch(run.trace);
        ASSERT_NO_FATAL_FAILURE(into_a_time_trial(run, watch, false));
        auto const lap_done = [](test::TraceRow const& row) { return row.number("completed_laps") >= 1; };
        std::vector<test::TraceRow> const rows =
            test::drive_by_trace(*program, watch, lap_done, std::chrono::milliseconds(120'000));
        // back() needs at least one row, and the last row then tells whether the drive ended with
        // a lap or ran out of time.
        ASSERT_FALSE(rows.empty());
        ASSERT_TRUE(lap_done(rows.back())) << "no lap within " << rows.size() << " steps";
        lap = rows.back().number("best_lap_ms");
        ASSERT_GT(lap, 0);
        EXPECT_TRUE(program->write("live\n"));
        run.display.close_windows(); // shutdown saves the pending result
        test::ProcessResult const result = program->finish(180s);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    EXPECT_TRUE(fs::is_regular_file(run.state / "time-trial" / "records.dat"));
    EXPECT_TRUE(fs::is_regular_file(run.state / "time-trial" / "track-0.ghost"));

    auto program = launch({});
    test::TraceWatch watch(run.trace);
    // newest() is read right after this, so the wait makes sure that a row exists.
    ASSERT_TRUE(watch.wait_for([](test::TraceRow const& row) { return !row.empty(); }, 180s));
    // No race has been entered in this run yet, so a matching time can only come from the saved
    // state.
    EXPECT_EQ(watch.newest().number("record_lap_ms"), lap) << "read at start-up";
    ASSERT_NO_FATAL_FAILURE(into_a_time_trial(run, watch, true));
    EXPECT_TRUE(watch.wait_for(shows("ghost_visible", 1), 300s)) << "the ghost drives once the lap starts";
    EXPECT_EQ(watch.newest().number("ghost_best_ms"), lap);
    run.display.close_windows();
    test::ProcessResult const result = program->finish(180s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(WindowsProgram, HostsALanRaceThatTheLinuxProgramJoinsOnLoopback)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    test::LinkupProcess host("windows host");
    test::LinkupProcess guest("linux guest");
    // Only the host is switched to the Windows program; the guest keeps the one LinkupProcess
    // starts by default.
    host.use_windows_program(windows_runtime / "varn.exe", windows_runtime / "assets" / "sample-data");
    host.start({"--gpu-driver", "vulkan"});
    guest.start();
    std::uint16_t const port = network::loopback::free_port();
    test::host_a_game(host, port);
    // A fatal failure inside a helper returns from that helper only, so the test checks for one
    // itself before it goes on.
    ASSERT_FALSE(HasFatalFailure());
    test::join_the_game(guest, port);
    ASSERT_FALSE(HasFatalFailure());
    // Both sides must list two ready players before Return is pressed; the host's own view could
    // be ahead of the guest's.
    ASSERT_TRUE(host.wait_for([&] { return test::all_ready(host, 2) && test::all_ready(guest, 2); }))
        << host.network()["roster"] << " / " << guest.network()["roster"];
    host.press("Return"); // START RACE
    for (test::LinkupProcess* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->reach("scene"))
            << peer->name() << ' ' << peer->screen() << ' ' << peer->network()["error"];
    }
    for (test::LinkupProcess* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->wait_for([&] {
            // Each side must have published at least 300 states and received at least 5, so the
            // wait passes only once traffic has arrived in both directions. The comparisons below
            // then look at a race that is under way.
            return peer->network().number("state_publications") >= 300 &&
                   peer->network().number("state_received") >= 5;
        })) << peer->name();
    }
    EXPECT_EQ(host.network()["race_generation"], guest.network()["race_generation"]);
    EXPECT_EQ(host.network()["race_phase"], "racing");
    EXPECT_EQ(guest.network()["race_phase"], "racing");
    EXPECT_EQ(host.network()["active_humans"], "2");
    // The guest leaves the race and the program while the host is still up, so its clean exit does
    // not hang on how it handles a lost host.
    test::quit_the_race(guest);
    test::quit_the_program(guest);
    test::quit_the_race(host);
    test::quit_the_program(host);
    for (test::LinkupProcess* peer : {&host, &guest}) {
        test::ProcessResult const result = peer->finish();
        EXPECT_EQ(result.exit_code, 0) << peer->name() << ": " << result.err;
    }
}

} // namespace
} // namespace varn
