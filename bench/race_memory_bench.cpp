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
//
// race_live_against_windows races the same way, at 640x480 without a frame cap or VSync, the Linux
// program and the Windows build's (build/windows/bin/varn.exe, under wine) turn about, three pairs,
// the second in the other order, each run on a display of its own: fps and the median frame (ms)
// over the 20 s of presented frames from 10 s after the race's scene opened, and the CPU time of
// the program's process a frame over them (linux_*, windows_*: medians of the three; *_low and
// *_high their range), and speed, the Linux program's fps over the Windows build's. Skipped where
// the Windows build is not built.
#include "tests/support/build_tree.hpp"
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
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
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

// The CPU time (user and system) spent so far by what a /proc stat file describes (a process's, or
// a thread's in its task directory), in ms; 0 when it cannot be read.
double stat_cpu_ms(fs::path const& file)
{
    std::ifstream stat(file);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is the 3rd field, utime the 14th.
    std::size_t const end = text.rfind(')');
    if (end == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double user = 0.0;
    double system = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stod(field);
        } else if (i == 15) {
            system = std::stod(field);
        }
    }
    return (user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double process_cpu_ms(pid_t pid)
{
    return stat_cpu_ms("/proc/" + std::to_string(pid) + "/stat");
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

// Where a run keeps its preferences, saves and frame trace.
std::vector<std::string> run_files(fs::path const& temp, fs::path const& trace)
{
    return {"--config",    (temp / "prefs.cfg").string(), "--state-dir", (temp / "state").string(), "--trace",
            trace.string()};
}

std::vector<std::string> race_arguments(fs::path const& temp, fs::path const& trace)
{
    std::vector<std::string> arguments = {varn::test::varn_executable().string(),
                                          "--fullscreen",
                                          "off",
                                          "--resolution",
                                          "1280x720",
                                          "--graphics-detail",
                                          "4"};
    std::vector<std::string> const files = run_files(temp, trace);
    arguments.insert(arguments.end(), files.begin(), files.end());
    return arguments;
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

// CPU ms of each of the process's threads so far, by thread name and, among threads of one name,
// their place in the order they were made ("varn#0" is the main thread).
std::map<std::string, double> thread_cpu_ms(pid_t pid)
{
    std::map<long, fs::path> tasks;
    std::error_code error;
    for (fs::directory_entry const& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        tasks[std::stol(task.path().filename().string())] = task.path();
    }
    std::map<std::string, double> threads;
    std::map<std::string, int> seen;
    for (auto const& [id, task] : tasks) {
        std::string name = varn::test::read_file(task / "comm");
        name = name.substr(0, name.find('\n'));
        threads[name + "#" + std::to_string(seen[name]++)] = stat_cpu_ms(task / "stat");
    }
    return threads;
}

struct LiveRun {
    double fps = 0.0;
    double frame_ms = 0.0;
    double cpu_ms = 0.0;                   // a presented frame
    std::map<std::string, double> threads; // CPU ms over the 20 s, by thread name
};

// One race on a display of its own: the presented frames of the 20 s from 10 s after the scene
// opened. `windows` says that the program is the Windows build under wine (the trace's path is
// then on wine's drive of the root). A run that fails is tried once more: wine's first window on a
// new display now and then fails with an X error; the second failure is the benchmark's error.
LiveRun live_race(varn::test::TempDir const& temp, bool windows, benchmark::State& state, bool retry = true)
{
    // A display of each run's own: the window of the run before took the keyboard focus with it.
    varn::test::PrivateDisplay display;
    fs::path const trace = temp / "t.csv";
    fs::remove(trace);
    std::vector<std::string> arguments;
    if (windows) {
        arguments = {
            (varn::test::tests_source_dir().parent_path() / "tools" / "wine-run").string(),
            "Z:" + (varn::test::tests_source_dir().parent_path() / "build" / "windows" / "bin" / "varn.exe")
                       .generic_string()};
    } else {
        arguments = {varn::test::varn_executable().string()};
    }
    std::vector<std::string> options = {"--fullscreen",      "off", "--resolution",   "640x480",
                                        "--fps-limit",       "0",   "--vsync",        "off",
                                        "--menu-background", "0",   "--audio-offline"};
    std::vector<std::string> const files = run_files(temp.path(), trace);
    options.insert(options.end(), files.begin(), files.end());
    for (std::string const& option : options) {
        arguments.push_back(windows && option.starts_with('/') ? "Z:" + option : option);
    }
    LiveRun run;
    pid_t const pid = spawn(arguments, display.name(), temp / "log.txt");
    if (pid < 0) {
        state.SkipWithError("cannot start varn");
        return run;
    }
    varn::test::TraceWatch watch(trace);
    bool const racing = enter_single_race(display, watch) && varn::test::newest_screen(trace) == "scene";
    double cpu_begin = 0.0;
    double cpu_end = 0.0;
    if (racing) {
        auto const opened = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(opened + 10s);
        cpu_begin = process_cpu_ms(pid);
        std::map<std::string, double> const threads_begin = thread_cpu_ms(pid);
        std::this_thread::sleep_until(opened + 30s);
        cpu_end = process_cpu_ms(pid);
        run.threads = thread_cpu_ms(pid);
        for (auto& [name, cpu] : run.threads) {
            auto const before = threads_begin.find(name);
            cpu -= before != threads_begin.end() ? before->second : 0.0;
        }
        std::this_thread::sleep_for(1s);
        display.close_windows();
    }
    int const code = finish(pid, 60s);
    if ((!racing || code != 0) && retry) {
        return live_race(temp, windows, state, false);
    }
    if (!racing || code != 0) {
        state.SkipWithError(
            ((racing ? "the race ended with " + std::to_string(code) : std::string("the race did not run")) +
             ": " + varn::test::read_file(temp / "log.txt"))
                .c_str());
        return run;
    }
    std::vector<std::vector<std::string>> const rows = varn::test::read_csv(trace);
    std::vector<std::string> const& header = rows.at(0);
    std::size_t const screen = varn::test::csv_column(header, "screen");
    std::size_t const presented = varn::test::csv_column(header, "presented");
    std::size_t const timestamp = varn::test::csv_column(header, "timestamp_ns");
    double opened_s = -1.0;
    std::vector<double> times_s;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> const& row = rows[i];
        if (row.size() != header.size() || row[screen] != "scene") {
            continue;
        }
        double const t = std::stod(row[timestamp]) / 1e9;
        opened_s = opened_s < 0.0 ? t : opened_s;
        if (row[presented] == "1" && t >= opened_s + 10.0 && t < opened_s + 30.0) {
            times_s.push_back(t);
        }
    }
    std::vector<double> frames_ms;
    for (std::size_t i = 1; i < times_s.size(); ++i) {
        frames_ms.push_back((times_s[i] - times_s[i - 1]) * 1e3);
    }
    run.fps = static_cast<double>(times_s.size()) / 20.0;
    run.frame_ms = percentile(frames_ms, 0.5);
    run.cpu_ms = times_s.empty() ? 0.0 : (cpu_end - cpu_begin) / static_cast<double>(times_s.size());
    // The threads' account, CPU ms a presented frame, for the reader (stderr).
    std::fprintf(stderr, "%s: %.1f fps, median frame %.2f ms, CPU %.2f ms a frame; by thread:",
                 windows ? "windows" : "linux", run.fps, run.frame_ms, run.cpu_ms);
    for (auto const& [name, cpu] : run.threads) {
        if (!times_s.empty() && cpu > 0.0) {
            std::fprintf(stderr, " %s %.2f", name.c_str(), cpu / static_cast<double>(times_s.size()));
        }
    }
    std::fprintf(stderr, "\n");
    if (char const* keep = std::getenv("VARN_BENCH_KEEP_TRACES")) {
        static int kept = 0;
        fs::copy_file(trace,
                      fs::path(keep) / ((windows ? "windows-" : "linux-") + std::to_string(++kept) + ".csv"),
                      fs::copy_options::overwrite_existing);
    }
    return run;
}

void race_live_against_windows(benchmark::State& state)
{
    if (!fs::is_regular_file(varn::test::tests_source_dir().parent_path() / "build" / "windows" / "bin" /
                             "varn.exe")) {
        state.SkipWithError("the Windows build is not built (tools/build-windows)");
        return;
    }
    varn::test::TempDir temp;
    std::vector<LiveRun> linux_runs;
    std::vector<LiveRun> windows_runs;
    for (auto _ : state) {
        // Each pair in the other order from the one before: a machine whose pace moves from run to
        // run favours the program that runs at one place in a pair.
        for (int pair = 0; pair < 3 && !state.error_occurred(); ++pair) {
            bool const windows_first = pair % 2 != 0;
            LiveRun const first = live_race(temp, windows_first, state);
            LiveRun const second = live_race(temp, !windows_first, state);
            LiveRun const& linux_run = windows_first ? second : first;
            LiveRun const& windows_run = windows_first ? first : second;
            if (windows_run.fps > 0.0) {
                std::fprintf(stderr, "pair %d (%s first): Linux over Windows %.2f\n", pair + 1,
                             windows_first ? "Windows" : "Linux", linux_run.fps / windows_run.fps);
            }
            linux_runs.push_back(linux_run);
            windows_runs.push_back(windows_run);
        }
    }
    auto report = [&](std::string const& name, std::vector<LiveRun> const& runs, double LiveRun::*figure) {
        std::vector<double> values;
        for (LiveRun const& run : runs) {
            values.push_back(run.*figure);
        }
        if (values.empty()) {
            return 0.0;
        }
        state.counters[name] = percentile(values, 0.5);
        state.counters[name + "_low"] = *std::min_element(values.begin(), values.end());
        state.counters[name + "_high"] = *std::max_element(values.begin(), values.end());
        return percentile(values, 0.5);
    };
    double const linux_fps = report("linux_fps", linux_runs, &LiveRun::fps);
    double const windows_fps = report("windows_fps", windows_runs, &LiveRun::fps);
    report("linux_frame_ms", linux_runs, &LiveRun::frame_ms);
    report("windows_frame_ms", windows_runs, &LiveRun::frame_ms);
    report("linux_cpu_ms", linux_runs, &LiveRun::cpu_ms);
    report("windows_cpu_ms", windows_runs, &LiveRun::cpu_ms);
    state.counters["speed"] = windows_fps > 0.0 ? linux_fps / windows_fps : 0.0;
}

} // namespace

BENCHMARK(race_resident_memory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(race_live_frames)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(race_live_against_windows)->Unit(benchmark::kSecond)->Iterations(1);
