// The resident memory of the program running a 16-car single race on the sample track (detail 4,
// 1280x720 windowed, on an X display of its own): the menus are passed with key presses
// (qualifying off, so that the whole field starts), the race runs live, and the counters take the
// process's resident set (VmRSS) after 10 s and after 120 s of racing, their difference, and the
// peak (VmHWM), in MB. A race's resident set swings by a few MB from frame to frame (the driver's
// and the frame's short-lived memory), so each reading is the median of 21 samples over the two
// seconds around it. The time measured is the run itself, which says little.
//
// race_live_frames enters the same race and reads the program's frame trace over its first 20 s
// of racing, while the field is bunched from the grid: the frames presented in each 5-second
// window (min_window_fps, median_window_fps) and the median and 90th percentile of gpu_submit_ns
// (submit_ms, submit_p90_ms). Pin it with taskset: the program and its X server take its cores.
#include "tests/support/csv_file.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
double status_kb(pid_t pid, std::string const& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1));
        }
    }
    return 0.0;
}

pid_t spawn(std::vector<std::string> const& arguments, std::string const& display, fs::path const& log)
{
    std::vector<std::string> environment = {"SDL_AUDIO_DRIVER=dummy", "DISPLAY=" + display};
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
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int const failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Waits up to `limit` for the process to end; kills it past that. Returns its exit code, or -1.
int finish(pid_t pid, std::chrono::seconds limit)
{
    auto const give_up = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(50ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The median resident set, in MB, of samples every 100 ms from a second before `at` to a second after.
double median_rss_mb(pid_t pid, std::chrono::steady_clock::time_point at)
{
    std::vector<double> samples;
    for (int i = -10; i <= 10; ++i) {
        std::this_thread::sleep_until(at + i * 100ms);
        samples.push_back(status_kb(pid, "VmRSS"));
    }
    std::nth_element(samples.begin(), samples.begin() + 10, samples.end());
    return samples[10] / 1024.0;
}

// Through the menus to the single race's options, qualifying off, then on into the race.
bool enter_single_race(varn::test::PrivateDisplay& display, varn::test::TraceWatch& watch)
{
    using varn::test::shows;
    return varn::test::press_until(display, watch, "Return", shows("screen", "single_options")) &&
           varn::test::press_until(display, watch, "Up", shows("selection", 3)) &&
           varn::test::press_until(display, watch, "Up", shows("selection", 2)) &&
           varn::test::press_until(display, watch, "Right", shows("qualifying", 0)) &&
           varn::test::press_until(display, watch, "Down", shows("selection", 3)) &&
           varn::test::press_until(display, watch, "Down", shows("selection", 4)) &&
           varn::test::press_until(display, watch, "Return", shows("screen", "scene"));
}

std::vector<std::string> race_arguments(fs::path const& temp, fs::path const& trace)
{
    return {varn::test::varn_executable().string(),
            "--fullscreen",
            "off",
            "--resolution",
            "1280x720",
            "--graphics-detail",
            "4",
            "--config",
            (temp / "prefs.cfg").string(),
            "--state-dir",
            (temp / "state").string(),
            "--trace",
            trace.string()};
}

void race_resident_memory(benchmark::State& state)
{
    varn::test::PrivateDisplay display;
    varn::test::TempDir temp;
    fs::path const trace = temp / "t.csv";
    double rss_10s_mb = 0.0;
    double rss_120s_mb = 0.0;
    double peak_mb = 0.0;
    for (auto _ : state) {
        std::vector<std::string> const arguments = race_arguments(temp.path(), trace);
        fs::remove(trace);
        pid_t const pid = spawn(arguments, display.name(), temp / "log.txt");
        if (pid < 0) {
            state.SkipWithError("cannot start varn");
            break;
        }
        varn::test::TraceWatch watch(trace);
        bool const entered = enter_single_race(display, watch);
        bool const racing = entered && varn::test::newest_screen(trace) == "scene";
        if (racing) {
            auto const start = std::chrono::steady_clock::now();
            rss_10s_mb = median_rss_mb(pid, start + 10s);
            rss_120s_mb = median_rss_mb(pid, start + 120s);
            peak_mb = status_kb(pid, "VmHWM") / 1024.0;
            display.close_windows();
        }
        int const code = finish(pid, 60s);
        if (!racing || code != 0) {
            state.SkipWithError(("the race did not run: " + varn::test::read_file(temp / "log.txt")).c_str());
            break;
        }
    }
    state.counters["rss_10s_mb"] = rss_10s_mb;
    state.counters["rss_120s_mb"] = rss_120s_mb;
    state.counters["rss_growth_mb"] = rss_120s_mb - rss_10s_mb;
    state.counters["peak_rss_mb"] = peak_mb;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0.0;
    }
    std::size_t const at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void race_live_frames(benchmark::State& state)
{
    varn::test::PrivateDisplay display;
    varn::test::TempDir temp;
    fs::path const trace = temp / "t.csv";
    for (auto _ : state) {
        fs::remove(trace);
        pid_t const pid = spawn(race_arguments(temp.path(), trace), display.name(), temp / "log.txt");
        if (pid < 0) {
            state.SkipWithError("cannot start varn");
            break;
        }
        varn::test::TraceWatch watch(trace);
        bool const racing = enter_single_race(display, watch) && varn::test::newest_screen(trace) == "scene";
        if (racing) {
            std::this_thread::sleep_for(22s);
            display.close_windows();
        }
        int const code = finish(pid, 60s);
        if (!racing || code != 0) {
            state.SkipWithError(("the race did not run: " + varn::test::read_file(temp / "log.txt")).c_str());
            break;
        }
        std::vector<std::vector<std::string>> const rows = varn::test::read_csv(trace);
        std::vector<std::string> const& header = rows.at(0);
        std::size_t const screen = varn::test::csv_column(header, "screen");
        std::size_t const presented = varn::test::csv_column(header, "presented");
        std::size_t const timestamp = varn::test::csv_column(header, "timestamp_ns");
        std::size_t const submit = varn::test::csv_column(header, "gpu_submit_ns");
        std::vector<double> times_s;
        std::vector<double> submit_ms;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            std::vector<std::string> const& row = rows[i];
            if (row.size() != header.size() || row[screen] != "scene" || row[presented] != "1") {
                continue;
            }
            times_s.push_back(std::stod(row[timestamp]) / 1e9);
            if (times_s.back() - times_s.front() < 20.0) {
                submit_ms.push_back(std::stod(row[submit]) / 1e6);
            }
        }
        std::vector<double> window_fps;
        for (double begin = times_s.empty() ? 0.0 : times_s.front();
             !times_s.empty() && begin + 5.0 <= times_s.front() + 20.0; begin += 5.0) {
            auto const count = std::count_if(times_s.begin(), times_s.end(),
                                             [begin](double t) { return t >= begin && t < begin + 5.0; });
            window_fps.push_back(static_cast<double>(count) / 5.0);
        }
        state.counters["min_window_fps"] =
            window_fps.empty() ? 0.0 : *std::min_element(window_fps.begin(), window_fps.end());
        state.counters["median_window_fps"] = percentile(window_fps, 0.5);
        state.counters["submit_ms"] = percentile(submit_ms, 0.5);
        state.counters["submit_p90_ms"] = percentile(submit_ms, 0.9);
    }
}

} // namespace

BENCHMARK(race_resident_memory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(race_live_frames)->Unit(benchmark::kSecond)->Iterations(1);
