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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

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
    request.arguments = {"--fullscreen", fullscreen ? "on" : "off", "--frames", "1",
                         "--config", (temp / "prefs.cfg").string(), "--state-dir", (temp / "state").string(),
                         "--trace", (temp / "t.csv").string()};
    request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", std::nullopt}};
    double first_pass = 0.0;
    for (auto _ : state) {
        auto const begin = std::chrono::steady_clock::now();
        varn::test::ProcessResult const result = varn::test::run_process(request);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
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
    double peak_mib = 0.0; // ru_maxrss of the program alone
    int exit_code = -1;
};

// Runs a program on `display` with its output discarded. posix_spawn copies none of this process's
// memory into the child, so the child's peak is its own.
RunCost timed_run(std::vector<std::string> const& arguments, std::string const& display)
{
    std::vector<std::string> environment = {"DISPLAY=" + display, "SDL_AUDIO_DRIVER=dummy"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string const text = *variable;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind("SDL_AUDIO_DRIVER=", 0) != 0) {
            environment.push_back(text);
        }
    }
    std::vector<char*> argv;
    for (std::string const& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string const& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    RunCost cost;
    auto const begin = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int const spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("Cannot start process");
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    cost.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
