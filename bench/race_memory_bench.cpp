// The resident memory of the program running a 16-car single race on the sample track (detail 4,
// 1280x720 windowed, on an X display of its own): the menus are passed with key presses
// (qualifying off, so that the whole field starts), the race runs live, and the counters take the
// process's resident set (VmRSS) after 10 s and after 120 s of racing, their difference, and the
// peak (VmHWM), in MB. A race's resident set swings by a few MB from frame to frame (the driver's
// and the frame's short-lived memory), so each reading is the median of 21 samples over the two
// seconds around it. The time measured is the run itself, which says little.
#include "tests/support/keyed_run.hpp"
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_watch.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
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

void race_resident_memory(benchmark::State& state)
{
    varn::test::PrivateDisplay display;
    varn::test::TempDir temp;
    fs::path const trace = temp / "t.csv";
    double rss_10s_mb = 0.0;
    double rss_120s_mb = 0.0;
    double peak_mb = 0.0;
    for (auto _ : state) {
        std::vector<std::string> const arguments = {varn::test::varn_executable().string(),
                                                    "--fullscreen", "off", "--resolution", "1280x720",
                                                    "--graphics-detail", "4",
                                                    "--config", (temp / "prefs.cfg").string(),
                                                    "--state-dir", (temp / "state").string(),
                                                    "--trace", trace.string()};
        fs::remove(trace);
        pid_t const pid = spawn(arguments, display.name(), temp / "log.txt");
        if (pid < 0) {
            state.SkipWithError("cannot start varn");
            break;
        }
        // Through the menus to the single race's options, qualifying off, then on into the race.
        varn::test::TraceWatch watch(trace);
        using varn::test::shows;
        bool const entered =
            varn::test::press_until(display, watch, "Return", shows("screen", "single_options")) &&
            varn::test::press_until(display, watch, "Up", shows("selection", 3)) &&
            varn::test::press_until(display, watch, "Up", shows("selection", 2)) &&
            varn::test::press_until(display, watch, "Right", shows("qualifying", 0)) &&
            varn::test::press_until(display, watch, "Down", shows("selection", 3)) &&
            varn::test::press_until(display, watch, "Down", shows("selection", 4)) &&
            varn::test::press_until(display, watch, "Return", shows("screen", "scene"));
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

} // namespace

BENCHMARK(race_resident_memory)->Unit(benchmark::kSecond)->Iterations(1);
