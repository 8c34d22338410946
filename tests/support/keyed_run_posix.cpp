/*
 * Launches the program in two ways from one request: start() hands back a running process, while
 * the call operator plays a key plan and waits for the exit. During a plan the program runs on a
 * second thread, and the calling thread follows its trace through a TraceWatch, which paces the
 * presses by rows written as well as by time. The remaining functions reduce a finished trace to a
 * list of screens and compare it with an expected order.
 */
#include "tests/support/build_tree.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace varn::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts the window options first, the usual arguments next and `extra` last. The call operator and
// start() both use it, so a change here reaches both.
ProcessRequest KeyedRun::request(std::vector<std::string> const& extra) const
{
    ProcessRequest request;
    request.program = varn_executable();
    request.arguments = window;
    std::vector<std::string> const usual = {
        "--graphics-detail", "2",           "--data-root",  data.string(), "--config",
        config.string(),     "--state-dir", state.string(), "--trace",     trace.string()};
    request.arguments.insert(request.arguments.end(), usual.begin(), usual.end());
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    request.environment = {
        {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", std::nullopt}};
    // The wine-run tool becomes the program and the Windows executable its first argument. Any
    // argument that starts with a slash, including those from `extra`, gets the drive:
    // "/tmp/a/t.csv" becomes "Z:/tmp/a/t.csv", while "--trace" stays as it is.
    if (!windows_program.empty()) {
        std::vector<std::string> arguments = {"Z:" + windows_program.generic_string()};
        for (std::string const& argument : request.arguments) {
            arguments.push_back(argument.starts_with('/') ? "Z:" + argument : argument);
        }
        request.arguments = std::move(arguments);
        request.program = tests_source_dir().parent_path() / "tools" / "wine-run";
    }
    return request;
}

std::unique_ptr<InteractiveProcess> KeyedRun::start(std::vector<std::string> const& extra) const
{
    return std::make_unique<InteractiveProcess>(request(extra));
}

ProcessResult KeyedRun::operator()(std::vector<std::string> extra, std::vector<Key> const& keys,
                                   std::string input)
{
    ProcessRequest request = this->request(extra);
    request.input = std::move(input);
    ProcessResult result;
    // Atomic because the program's thread sets it while this one polls it; every wait below gives
    // up once it is true.
    std::atomic<bool> ended = false;
    std::thread program([&] {
        result = run_process(request);
        ended = true;
    });
    TraceWatch watch(trace);
    auto const screen = [&] { return watch.newest()["screen"]; };
    for (Key const& key : keys) {
        // One limit covers the whole step: the wait for `settled`, the presses and the waits
        // between them.
        auto const give_up = std::chrono::steady_clock::now() + 180s;
        // Leaves on a satisfied row, on exit or at the limit. At the limit the step still goes on
        // to its wait and press below.
        while (key.settled && !ended && !key.settled(watch.newest()) &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
        }
        do {
            std::this_thread::sleep_for(key.after);
            // Looked at before each press, so a step whose screen is already up sends nothing.
            if (key.until != nullptr && screen() == key.until) {
                break;
            }
            if (key.keysym != nullptr && !ended) {
                display.press(key.keysym);
                // A press is judged by the program's own frames: it gets a dozen rows to show the
                // screen before the next one, however slowly the machine runs.
                std::size_t const pressed_at = watch.rows();
                // With 40 rows at the press, this waits for row 52 unless the screen shows, the
                // program ends or the limit passes first. The outer loop then waits `after` and
                // looks at the screen once more before pressing again.
                while (key.until != nullptr && !ended && screen() != key.until &&
                       watch.rows() < pressed_at + 12 && std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::sleep_for(20ms);
                }
            }
            if (key.close_window && !ended) {
                display.close_windows();
            }
        } while (key.until != nullptr && !ended && std::chrono::steady_clock::now() < give_up);
    }
    // Waits for the program to exit by itself, and must come before `result` is returned, since
    // the other thread writes it.
    program.join();
    return result;
}

std::string newest_screen(fs::path const& trace)
{
    TraceWatch watch(trace);
    return watch.newest()["screen"];
}

std::vector<std::string> trace_column(fs::path const& file, std::string const& name)
{
    std::istringstream text(read_file(file));
    std::string line;
    std::getline(text, line);
    std::vector<std::string> header;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) {
        header.push_back(cell);
    }
    auto const at = std::find(header.begin(), header.end(), name);
    // An unknown name fails the test without throwing, so the caller goes on with an empty list.
    if (at == header.end()) {
        ADD_FAILURE() << "no column " << name;
        return {};
    }
    auto const index = static_cast<std::size_t>(at - header.begin());
    std::vector<std::string> column;
    while (std::getline(text, line)) {
        std::stringstream row(line);
        std::string cell;
        // Reads index + 1 cells and keeps the last: index 1 of "12,menu,3" leaves "menu".
        for (std::size_t i = 0; i <= index && std::getline(row, cell, ','); ++i) {
        }
        column.push_back(cell);
    }
    return column;
}

std::vector<std::string> screen_stretches(std::vector<std::string> const& screens)
{
    std::vector<std::string> stretches;
    for (std::string const& screen : screens) {
        if (stretches.empty() || stretches.back() != screen) {
            stretches.push_back(screen);
        }
    }
    return stretches;
}

// Searches onward from the previous match: menu, loading, scene satisfies menu, scene but not
// scene, menu. An empty `wanted` is satisfied by anything.
bool follows(std::vector<std::string> const& stretches, std::vector<std::string> const& wanted)
{
    auto at = stretches.begin();
    for (std::string const& screen : wanted) {
        at = std::find(at, stretches.end(), screen);
        if (at == stretches.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

// Each item is followed by a space, the last one too.
std::string joined(std::vector<std::string> const& items)
{
    std::string text;
    for (std::string const& item : items) {
        text += item + " ";
    }
    return text;
}

} // namespace varn::test
