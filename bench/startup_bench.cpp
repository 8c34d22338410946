// Start-up of the program on the sample data, on an X display of its own: each iteration is one
// whole run of `varn --frames 1` (start-up, the copyright screen's first presented frame, the
// front end's loading that the copyright screen starts after it, and the shutdown). The counter
// first_pass_ms is the time from SDL's start to the first pass of the main loop, the one that
// presents the first frame. Argument 1 runs fullscreen: a bare X server has no window manager to
// confirm the switch, and SDL waits for it.
//
// startup_against_baseline runs, turn about on one display, `varn --frames 1 --fullscreen off
// --audio-offline` and startup_baseline (a bare SDL3 program: a 1280x720 window, a GPU device, one
// cleared frame), and reports each one's mean wall time and peak resident set, and varn's ratios
// to the baseline (time_ratio, memory_ratio).
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The timestamp_ns of the first data row of a frame trace, in ms; negative when there is none.
double first_pass_ms(fs::path const& trace)
{
    std::ifstream file(trace);
    std::string header;
    std::string row;
    if (!std::getline(file, header) || !std::getline(file, row)) {
        return -1.0;
    }
    std::stringstream names(header);
    std::stringstream cells(row);
    std::string name;
    std::string cell;
    while (std::getline(names, name, ',') && std::getline(cells, cell, ',')) {
        if (name == "timestamp_ns") {
            return static_cast<double>(std::stoull(cell)) / 1e6;
        }
    }
    return -1.0;
}

void startup_to_first_frame(benchmark::State& state)
{
    bool const fullscreen = state.range(0) != 0;
    varn::test::PrivateDisplay display;
    varn::test::TempDir temp;
    varn::test::ProcessRequest request;
    request.program = varn::test::varn_executable();
    request.arguments = {
        "--fullscreen", fullscreen ? "on" : "off",     "--frames",    "1",
        "--config",     (temp / "prefs.cfg").string(), "--state-dir", (temp / "state").string(),
        "--trace",      (temp / "t.csv").string()};
    request.environment = {
        {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", std::nullopt}};
    double first_pass = 0.0;
    for (auto _ : state) {
        auto const begin = std::chrono::steady_clock::now();
        varn::test::ProcessResult const result = varn::test::run_process(request);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (result.exit_code != 0) {
            state.SkipWithError(("varn failed: " + result.err).c_str());
            break;
        }
        first_pass += first_pass_ms(temp / "t.csv");
    }
    state.counters["first_pass_ms"] = benchmark::Counter(first_pass, benchmark::Counter::kAvgIterations);
}

struct RunCost {
    double seconds = 0.0;
    double peak_mib = 0.0;
    int exit_code = -1;
};

// One run of a program on `display`. Its peak resident set is the larger of its own and this
// process's (the child starts as a copy of it), and this process stays far below either program.
RunCost timed_run(std::vector<std::string> const& arguments, std::string const& display)
{
    varn::test::ProcessRequest request;
    request.program = arguments.front();
    request.arguments.assign(arguments.begin() + 1, arguments.end());
    request.environment = {
        {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}};
    auto const begin = std::chrono::steady_clock::now();
    varn::test::ProcessResult const result = varn::test::run_process(request);
    RunCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    cost.peak_mib = static_cast<double>(result.peak_memory_kb) / 1024.0;
    cost.exit_code = result.exit_code;
    return cost;
}

void startup_against_baseline(benchmark::State& state)
{
    varn::test::PrivateDisplay display;
    varn::test::TempDir temp;
    std::vector<std::string> const varn = {varn::test::varn_executable().string(),
                                           "--frames",
                                           "1",
                                           "--fullscreen",
                                           "off",
                                           "--audio-offline",
                                           "--config",
                                           (temp / "prefs.cfg").string(),
                                           "--state-dir",
                                           (temp / "state").string()};
    std::vector<std::string> const baseline = {VARN_STARTUP_BASELINE, "1"};
    RunCost ours_total;
    RunCost floor_total;
    for (auto _ : state) {
        RunCost const floor = timed_run(baseline, display.name());
        RunCost const ours = timed_run(varn, display.name());
        if (floor.exit_code != 0 || ours.exit_code != 0) {
            state.SkipWithError(floor.exit_code != 0 ? "startup_baseline failed" : "varn failed");
            break;
        }
        state.SetIterationTime(ours.seconds);
        ours_total.seconds += ours.seconds;
        floor_total.seconds += floor.seconds;
        ours_total.peak_mib = std::max(ours_total.peak_mib, ours.peak_mib);
        floor_total.peak_mib = std::max(floor_total.peak_mib, floor.peak_mib);
    }
    if (floor_total.seconds > 0.0 && floor_total.peak_mib > 0.0) {
        auto const average = benchmark::Counter::kAvgIterations;
        state.counters["varn_ms"] = benchmark::Counter(ours_total.seconds * 1e3, average);
        state.counters["baseline_ms"] = benchmark::Counter(floor_total.seconds * 1e3, average);
        state.counters["time_ratio"] = ours_total.seconds / floor_total.seconds;
        state.counters["varn_peak_mib"] = ours_total.peak_mib;
        state.counters["baseline_peak_mib"] = floor_total.peak_mib;
        state.counters["memory_ratio"] = ours_total.peak_mib / floor_total.peak_mib;
    }
}

} // namespace

BENCHMARK(startup_against_baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK(startup_to_first_frame)
    ->ArgName("fullscreen")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
