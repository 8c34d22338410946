// The Windows build's program (build/windows, the windows preset) started under wine with the
// Vulkan driver, each run on a display of its own: its first frame compared with the Linux
// references, a Time Trial lap whose record the next run reads, a LAN race that it hosts and the
// Linux program joins on loopback, and the clear error of a driver it was not built with.
#include "tests/network/linkup_process.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/trace_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::shows;

fs::path const windows_runtime = VARN_WINDOWS_RUNTIME_DIR;

// A keyed run of varn.exe on the Windows build's own sample data, with the Vulkan driver.
struct WineRun : test::KeyedRun {
    WineRun()
    {
        windows_program = windows_runtime / "varn.exe";
        data = windows_runtime / "assets" / "sample-data";
    }
    std::vector<std::string> with_driver(std::vector<std::string> extra) const
    {
        extra.insert(extra.begin(), {"--gpu-driver", "vulkan"});
        return extra;
    }
};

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
    return test::read_png_picture(test::tests_source_dir() / "app" / "references" / (std::string(name) + ".png"));
}

bool same_frame(test::Picture const& shot, test::Picture const& expected)
{
    return !expected.pixels.empty() && shot.width == expected.width && shot.height == expected.height &&
           test::differing_pixels(shot.pixels, expected.pixels, 2) <= 4;
}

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

TEST(WindowsProgram, ADriverItWasNotBuiltWithIsAClearError)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    WineRun run;
    test::ProcessResult const result = run({"--gpu-driver", "direct3d12", "--frames", "1"}, {});
    EXPECT_EQ(result.exit_code, 1);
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
        std::int64_t const cues = watch.newest().number("frontend_cues");
        run.display.press("Right");
        ASSERT_TRUE(watch.wait_for([cues](test::TraceRow const& row) { return row.number("frontend_cues") > cues; },
                                   180s));
        ASSERT_TRUE(test::press_until(run.display, watch, "Down", shows("selection", 2)));
    }
    ASSERT_TRUE(test::press_until(run.display, watch, "Return", shows("screen", "scene_loading")));
    ASSERT_TRUE(watch.wait_for(shows("screen", "scene"), 300s));
}

TEST(WindowsProgram, ATimeTrialLapDrivenThroughTheMenusKeepsItsRecordForTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(expect_the_windows_build());
    WineRun run;
    auto const launch = [&run](std::vector<std::string> extra) {
        fs::remove(run.trace);
        extra.insert(extra.end(), {"--graphics-detail", "0", "--fps-limit", "20", "--audio-offline"});
        return run.start(run.with_driver(std::move(extra)));
    };
    std::int64_t lap = 0;
    {
        auto program = launch({"--step-input"});
        test::TraceWatch watch(run.trace);
        ASSERT_NO_FATAL_FAILURE(into_a_time_trial(run, watch, false));
        auto const lap_done = [](test::TraceRow const& row) { return row.number("completed_laps") >= 1; };
        std::vector<test::TraceRow> const rows =
            test::drive_by_trace(*program, watch, lap_done, std::chrono::milliseconds(120'000));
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
    ASSERT_TRUE(watch.wait_for([](test::TraceRow const& row) { return !row.empty(); }, 180s));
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
    host.use_windows_program(windows_runtime / "varn.exe", windows_runtime / "assets" / "sample-data");
    host.start({"--gpu-driver", "vulkan"});
    guest.start();
    std::uint16_t const port = network::loopback::free_port();
    test::host_a_game(host, port);
    ASSERT_FALSE(HasFatalFailure());
    test::join_the_game(guest, port);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(host.wait_for([&] { return test::all_ready(host, 2) && test::all_ready(guest, 2); }))
        << host.network()["roster"] << " / " << guest.network()["roster"];
    host.press("Return"); // START RACE
    for (test::LinkupProcess* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->reach("scene")) << peer->name() << ' ' << peer->screen() << ' ' << peer->network()["error"];
    }
    for (test::LinkupProcess* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->wait_for([&] {
            return peer->network().number("state_publications") >= 300 && peer->network().number("state_received") >= 5;
        })) << peer->name();
    }
    EXPECT_EQ(host.network()["race_generation"], guest.network()["race_generation"]);
    EXPECT_EQ(host.network()["race_phase"], "racing");
    EXPECT_EQ(guest.network()["race_phase"], "racing");
    EXPECT_EQ(host.network()["active_humans"], "2");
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
