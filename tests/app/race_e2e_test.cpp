// The program driven through its menus by key presses on a display of the test's own: from the
// title into a single race on the sample track, the race paused and left.
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One step of a key plan: after `after`, press `keysym`. With `until`, the step repeats (waiting
// `after` before each press) until the trace's newest row shows that screen, and presses nothing
// once it does; a step with no key only waits for the screen.
struct Key {
    std::chrono::milliseconds after;
    char const* keysym = nullptr;
    char const* until = nullptr;
};

// From the title through every menu on its first row into the single race's loading screen.
std::vector<Key> into_a_single_race()
{
    return {{1500ms, "Return", "scene_loading"}, {500ms, nullptr, "scene"}};
}

// The screen of the newest complete row of a frame trace; empty before the first.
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
    for (std::size_t i = 0; i <= column && std::getline(row, cell, ','); ++i) {
    }
    return cell;
}

struct KeyedRun {
    test::PrivateDisplay display;
    test::TempDir temp;
    fs::path data = temp / "game";
    fs::path state = temp / "state";
    fs::path trace = temp / "t.csv";

    KeyedRun() { fs::create_directories(data); }

    test::ProcessResult operator()(std::vector<std::string> extra, std::vector<Key> const& keys,
                                   std::string input = {})
    {
        test::ProcessRequest request;
        request.program = test::varn_executable();
        request.arguments = {"--fullscreen",      "off",
                             "--resolution",      "640x480",
                             "--graphics-detail", "2",
                             "--data-root",       data.string(),
                             "--config",          (temp / "prefs.cfg").string(),
                             "--state-dir",       state.string(),
                             "--trace",           trace.string()};
        request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
        request.environment = {
            {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", std::nullopt}};
        request.input = std::move(input);
        test::ProcessResult result;
        std::atomic<bool> ended = false;
        std::thread program([&] {
            result = test::run_process(request);
            ended = true;
        });
        for (Key const& key : keys) {
            auto const give_up = std::chrono::steady_clock::now() + 180s;
            do {
                std::this_thread::sleep_for(key.after);
                if (key.until != nullptr && newest_screen(trace) == key.until) {
                    break;
                }
                if (key.keysym != nullptr && !ended) {
                    display.press(key.keysym);
                }
            } while (key.until != nullptr && !ended && std::chrono::steady_clock::now() < give_up);
        }
        program.join();
        return result;
    }
};

// One column of a CSV trace, row by row (the trace quotes no screen names).
std::vector<std::string> trace_column(fs::path const& file, std::string const& name)
{
    std::istringstream text(test::read_file(file));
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

// The screens in the order they were shown, each stretch once.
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

TEST(RaceEntry, ScriptedStepsDriveTheRaceReachedThroughTheMenus)
{
    KeyedRun run;
    fs::path const& trace = run.trace;
    std::string script;
    for (int i = 0; i < 1000; ++i) {
        script += "step 4\n"; // throttle
    }
    script += "live\n";
    // At ten frames a second the menus take about 220 frames; scripted steps present every eighth.
    auto const result = run({"--step-input", "--audio-offline", "--frames", "330", "--fps-limit", "10"},
                            into_a_single_race(), script);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // One readiness line per scripted step, each one step on from the one before.
    std::vector<std::uint64_t> steps;
    for (std::size_t at = result.out.find("VARN_STEP "); at != std::string::npos;
         at = result.out.find("VARN_STEP ", at + 1)) {
        steps.push_back(std::stoull(result.out.substr(at + 10)));
    }
    std::vector<std::string> const stretches = screen_stretches(trace_column(trace, "screen"));
    ASSERT_GE(steps.size(), 100u) << joined(stretches);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        ASSERT_EQ(steps[i], steps[i - 1] + 1) << i;
    }
    EXPECT_TRUE(follows(stretches,
                        {"copyright", "language", "main_menu", "track_selection", "scene_loading", "scene"}))
        << joined(stretches);
}

// Off until its keys follow the race's steps instead of the wall clock: on a loaded machine the
// timed presses land before the race has loaded.
TEST(RaceEntry, DISABLED_TheRaceIsPausedResumedRestartedAndLeft)
{
    KeyedRun run;
    std::vector<Key> keys = into_a_single_race();
    for (Key const key : {Key{8000ms, "Escape"}, Key{2000ms, "Return"}, // pause, resume
                          Key{3000ms, "Escape"}, Key{1500ms, "Up"}, Key{1500ms, "Return"},
                          Key{1500ms, "Return"}, // quit page, restart
                          Key{4000ms, "Escape"}, Key{1500ms, "Up"}, Key{1500ms, "Return"},
                          Key{1500ms, "Down"}, Key{1500ms, "Return"}}) { // quit page, quit
        keys.push_back(key);
    }
    fs::path const& trace = run.trace;
    keys.push_back({500ms, nullptr, "track_selection"}); // back in the menus
    auto const result = run({"--frames", "1600", "--fps-limit", "20"}, keys);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const screens = trace_column(trace, "screen");
    std::vector<std::string> const stretches = screen_stretches(screens);
    // Back in the menus after the race; the restart kept the race (no second loading screen).
    EXPECT_TRUE(follows(stretches, {"scene_loading", "scene"})) << joined(stretches);
    EXPECT_NE(stretches.back(), "scene") << joined(stretches);
    EXPECT_EQ(std::count(stretches.begin(), stretches.end(), "scene_loading"), 1) << joined(stretches);
}

} // namespace
} // namespace varn
