// --trace of the running program: the per-frame rows of the front end, the closing row and the
// per-step file, which stays at its header outside a race; and a scripted race reached through the
// menus, one per-step row for every step it ran.
#include "app/trace/diagnostic_trace.hpp"
#include "tests/support/csv_file.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/oval_track.hpp"
#include "tests/support/process.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(fs::path const& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> split(std::string const& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
        cells.push_back(cell);
    }
    if (!line.empty() && line.back() == ',') {
        cells.emplace_back();
    }
    return cells;
}

TEST(TraceRun, EveryPassAndTheShutdownWriteOneFullRow)
{
    test::TempDir const temp;
    fs::path const trace = temp / "deep" / "t.csv";
    test::ProcessRequest request;
    request.program = test::varn_executable();
    request.arguments = {"--fullscreen",
                         "off",
                         "--data-root",
                         test::sample_data_root().string(),
                         "--config",
                         (temp / "prefs.cfg").string(),
                         "--state-dir",
                         (temp / "state").string(),
                         "--audio-offline",
                         "--frames",
                         "4",
                         "--trace",
                         trace.string()};
    request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}};
    auto const result = test::run_process(request);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    auto const frames = lines_of(trace);
    ASSERT_GE(frames.size(), 6u); // header, four presented passes, the closing row
    auto const header = split(frames[0]);
    ASSERT_EQ(header, test::header_row(frame_trace_columns()));
    auto column = [&](std::string const& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    std::uint64_t previous_poll = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        auto const row = split(frames[i]);
        ASSERT_EQ(row.size(), header.size()) << frames[i];
        std::uint64_t const poll = std::stoull(row[column("poll")]);
        EXPECT_EQ(poll, previous_poll + 1);
        previous_poll = poll;
        EXPECT_EQ(row[column("scene_detail")], "-1");
        EXPECT_EQ(row[column("local_players")], "1");
        if (i + 1 < frames.size()) { // the closing row follows the audio shutdown
            EXPECT_EQ(row[column("audio_active")], "1");
        }
    }
    auto const last = split(frames.back());
    EXPECT_EQ(last[column("presented")], "0");
    EXPECT_EQ(last[column("frame")], "4");
    EXPECT_EQ(last[column("frame_prepare_ns")], "0");

    fs::path steps = trace;
    steps += ".simulation.csv";
    auto const step_lines = lines_of(steps);
    ASSERT_EQ(step_lines.size(), 1u);
    EXPECT_EQ(split(step_lines[0]), test::header_row(step_trace_columns()));

    // One resources row per frame row, of the same frame and time.
    fs::path resources = trace;
    resources += ".resources.csv";
    auto const resource_lines = lines_of(resources);
    ASSERT_EQ(resource_lines.size(), frames.size());
    auto const resource_header = split(resource_lines[0]);
    ASSERT_EQ(resource_header, test::header_row(resources_trace_columns()));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        auto const frame = split(frames[i]);
        auto const row = split(resource_lines[i]);
        ASSERT_EQ(row.size(), resource_header.size()) << resource_lines[i];
        EXPECT_EQ(row[0], frame[column("frame")]);
        EXPECT_EQ(row[1], frame[column("timestamp_ns")]);
        EXPECT_GT(std::stoll(row[test::csv_column(resource_header, "gpu_live_textures")]), 0)
            << resource_lines[i];
        EXPECT_GT(std::stoll(row[test::csv_column(resource_header, "resident_kb")]), 0) << resource_lines[i];
    }
}

// The counts of the readiness lines on standard output, in order.
std::vector<std::uint64_t> readiness_counts(std::string const& out)
{
    std::vector<std::uint64_t> counts;
    for (std::size_t at = out.find("VARN_STEP "); at != std::string::npos;
         at = out.find("VARN_STEP ", at + 1)) {
        counts.push_back(std::stoull(out.substr(at + 10)));
    }
    return counts;
}

TEST(TraceRun, AScriptedRaceThroughTheMenusWritesOneStepRowPerStep)
{
    using namespace std::chrono_literals;
    constexpr std::uint64_t step_ns = 40'000'000;
    test::KeyedRun run;
    auto program = run.start({"--step-input", "--audio-offline", "--fps-limit", "10"});
    test::TraceWatch watch(run.trace);
    ASSERT_TRUE(test::press_until(run.display, watch, "Return", test::shows("screen", "scene_loading")))
        << test::joined(test::screen_stretches(test::trace_column(run.trace, "screen")));
    ASSERT_TRUE(watch.wait_for(test::shows("screen", "scene"), 180s));

    // The qualifying lap, steered by the frame trace: the computer's approach to the line differs
    // with the race's random stream, so keys made in advance would not keep the car on the track.
    // The script stops short of the line, since a session that leaves its driving states under a
    // frozen clock ends the run; the keyboard then drives the car across it on the live clock.
    auto const to_the_line = [](test::TraceRow const& row) {
        return test::oval_lap_length() -
               test::oval_position(row.number("body_x") / 65536.0, row.number("body_z") / 65536.0).distance;
    };
    // The lap starts just past the line: its clock tells the far side of the line from the near one.
    auto const near_the_line = [&](test::TraceRow const& row) {
        return row.number("lap_time_ms") > 10'000 && to_the_line(row) < 30.0;
    };
    std::vector<std::uint32_t> sent;
    std::vector<test::TraceRow> const driven_rows =
        test::drive_by_trace(*program, watch, near_the_line, 120s, &sent);
    ASSERT_FALSE(driven_rows.empty()) << "no scripted step";
    ASSERT_LT(to_the_line(driven_rows.back()), 30.0)
        << "the script did not reach the line in " << sent.size() << " steps";
    ASSERT_TRUE(program->write("live\n"));
    run.display.set_key("Up", true);
    bool const crossed =
        watch.wait_for([](test::TraceRow const& row) { return row.number("best_lap_ms") > 0; }, 120s);
    run.display.set_key("Up", false);
    EXPECT_TRUE(crossed) << "the lap was driven";
    program->terminate();
    test::ProcessResult const result = program->finish(120s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::uint64_t> const ready = readiness_counts(result.out);
    ASSERT_EQ(ready.size(), sent.size() + 1) // the last one was answered "live"
        << test::joined(test::screen_stretches(test::trace_column(run.trace, "screen")));

    fs::path steps_file = run.trace;
    steps_file += ".simulation.csv";
    auto const rows = test::read_csv(steps_file);
    ASSERT_GE(rows.size(), 2u);
    auto const& header = rows[0];
    ASSERT_EQ(header, test::header_row(step_trace_columns()));
    auto const at = [&](std::string const& name) { return test::csv_column(header, name); };

    // Rows 1, 2, 3, ... each 40 ms of simulated time on; the scripted ones with the script's keys.
    std::uint64_t previous_timestamp = 0;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        auto const& row = rows[k];
        ASSERT_EQ(row.size(), header.size()) << "row " << k;
        ASSERT_EQ(row[at("step")], std::to_string(k));
        EXPECT_EQ(row[at("simulation_ns")], std::to_string(k * step_ns));
        std::uint64_t const timestamp = std::stoull(row[at("timestamp_ns")]);
        if (k > 1) {
            EXPECT_EQ(timestamp, previous_timestamp + step_ns) << "row " << k;
        }
        previous_timestamp = timestamp;
        EXPECT_EQ(row[at("game_mode")], "0");
    }
    // Each readiness line is followed by the step it let run, whose row carries the script's
    // driving keys (the keyboard may hold others).
    ASSERT_GE(rows.size(), ready.back() + 2);
    for (std::size_t i = 0; i + 1 < ready.size(); ++i) {
        std::uint32_t const held = static_cast<std::uint32_t>(std::stoul(rows[ready[i] + 1][at("held")]));
        ASSERT_EQ(held & 0x30fu, sent[i]) << "step " << ready[i] + 1;
    }
    EXPECT_EQ(rows[ready.front() + 1][at("qualifying_phase")], "1")
        << "the menus' race starts with qualifying";
    EXPECT_NE(rows.back()[at("best_lap_ms")], "0") << "the lap's time was kept";

    // The HUD follows the car step by step: its lap clock runs on, its tachometer leaves the idle
    // mark and its speedometer leaves zero.
    std::int64_t most_hud_rpm = 0;
    std::int64_t hud_lap_ms = 0;
    std::size_t running_rows = 0;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        auto const& row = rows[k];
        most_hud_rpm = std::max<std::int64_t>(most_hud_rpm, std::stoll(row[at("hud_rpm")]));
        std::int64_t const lap_ms = std::stoll(row[at("hud_lap_time_ms")]);
        running_rows += lap_ms > hud_lap_ms ? 1 : 0;
        hud_lap_ms = lap_ms;
    }
    EXPECT_GT(running_rows, 100u) << "the HUD's lap clock";
    EXPECT_GT(most_hud_rpm, 4000);
    std::vector<std::string> const hud_speeds = test::trace_column(run.trace, "hud_speed");
    EXPECT_TRUE(
        std::any_of(hud_speeds.begin(), hud_speeds.end(), [](std::string const& v) { return v != "0"; }));

    // No step went unrecorded: the last race frame had run as many steps as there are rows.
    std::vector<std::string> const frame_steps = test::trace_column(run.trace, "simulation_steps");
    std::uint64_t most = 0;
    for (std::string const& steps : frame_steps) {
        most = std::max<std::uint64_t>(most, std::stoull(steps));
    }
    EXPECT_EQ(most, rows.size() - 1);
}

} // namespace
} // namespace varn
