// Start-up of the program on the sample data, on an X display of its own: each iteration is one
// whole run of `varn --frames 1` (start-up, the copyright screen's first presented frame, the
// front end's loading that the copyright screen starts after it, and the shutdown). The counter
// first_pass_ms is the time from SDL's start to the first pass of the main loop, the one that
// presents the first frame. Argument 1 runs fullscreen: a bare X server has no window manager to
// confirm the switch, and SDL waits for it.
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace

BENCHMARK(startup_to_first_frame)
    ->ArgName("fullscreen")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
