/*
 * Runs the program on a second thread while the calling thread works through a key plan, then
 * returns the process result. The two meet through the CSV trace: the program is told to write it,
 * and newest_screen() reads it back to decide whether a step has reached its screen. The other
 * helpers judge a trace as a whole: trace_column() extracts the screens, screen_stretches() drops
 * repeats and follows() checks their order.
 */
#include "tests/support/keyed_run.hpp"

#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace varn::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Presses Return every 1.5 s until the loading screen shows, then polls every 0.5 s for the scene
// without pressing, so no stray key reaches the race.
std::vector<Key> into_a_single_race()
{
    return {{1500ms, "Return", "scene_loading"}, {500ms, nullptr, "scene"}};
}

KeyedRun::KeyedRun() { fs::create_directories(data); }

ProcessResult KeyedRun::operator()(std::vector<std::string> extra, std::vector<Key> const& keys, std::string input)
{
    ProcessRequest request;
    request.program = varn_executable();
    request.arguments = {"--fullscreen",      "off",
                         "--resolution",      "640x480",
                         "--graphics-detail", "2",
                         "--data-root",       data.string(),
                         "--config",          config.string(),
                         "--state-dir",       state.string(),
                         "--trace",           trace.string()};
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    request.environment = {
        {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", std::nullopt}};
    request.input = std::move(input);
    ProcessResult result;
    // Set after the result is stored; it stops key presses and repeats once the program has
    // exited.
    std::atomic<bool> ended = false;
    std::thread program([&] {
        result = run_process(request);
        ended = true;
    });
    for (Key const& key : keys) {
        // The limit is counted anew for each step. A step without `until` passes through the loop
        // once.
        auto const give_up = std::chrono::steady_clock::now() + 180s;
        do {
            std::this_thread::sleep_for(key.after);
            // Checked after the wait and before the press, so a screen brought up by the previous
            // press gets no further key.
            if (key.until != nullptr && newest_screen(trace) == key.until) {
                break;
            }
            if (key.keysym != nullptr && !ended) {
                display.press(key.keysym);
            }
            if (key.close_window && !ended) {
                display.close_windows();
            }
        } while (key.until != nullptr && !ended && std::chrono::steady_clock::now() < give_up);
    }
    // The plan may end before the program does, so this waits for its exit. It also makes
    // `result`, written by the other thread, ready to read.
    program.join();
    return result;
}

std::string newest_screen(fs::path const& trace)
{
    std::ifstream file(trace, std::ios::binary);
    std::string header;
    if (!std::getline(file, header)) {
        return {};
    }
    std::size_t column = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t const end = header.find(',', start);
        // Compared before the test for the end of the header, so "screen" is found as the last
        // column too: with no further comma, substr() takes the rest of the line.
        if (header.substr(start, end - start) == "screen") {
            break;
        }
        if (end == std::string::npos) {
            return {};
        }
        start = end + 1;
        ++column;
    }
    std::string last;
    std::string line;
    while (std::getline(file, line)) {
        if (!file.eof()) {
            last = line; // a row still being written has no line feed yet
        }
    }
    std::stringstream row(last);
    std::string cell;
    // The empty body is meant: reading column + 1 cells leaves the wanted one in `cell`. For
    // column 2 of "7,40,menu" the third read leaves "menu".
    for (std::size_t i = 0; i <= column && std::getline(row, cell, ','); ++i) {
    }
    return cell;
}

// Finds the column by its header name, then takes that cell from the remaining lines. A last line
// without a line feed is kept here, while newest_screen() skips it.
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
    if (at == header.end()) {
        ADD_FAILURE() << "no column " << name;
        return {};
    }
    auto const index = static_cast<std::size_t>(at - header.begin());
    std::vector<std::string> column;
    while (std::getline(text, line)) {
        std::stringstream row(line);
        std::string cell;
        for (std::size_t i = 0; i <= index && std::getline(row, cell, ','); ++i) {
        }
        column.push_back(cell);
    }
    return column;
}

// Drops neighbouring repeats only: menu, menu, scene, menu becomes menu, scene, menu.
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

bool follows(std::vector<std::string> const& stretches, std::vector<std::string> const& wanted)
{
    auto at = stretches.begin();
    for (std::string const& screen : wanted) {
        at = std::find(at, stretches.end(), screen);
        if (at == stretches.end()) {
            return false;
        }
        // Steps past the match so one stretch cannot serve two wanted entries: menu, menu needs
        // two separate stretches of menu.
        ++at;
    }
    return true;
}

std::string joined(std::vector<std::string> const& items)
{
    std::string text;
    for (std::string const& item : items) {
        text += item + " ";
    }
    return text;
}

} // namespace varn::test
