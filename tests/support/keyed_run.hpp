#pragma once

#include "tests/support/interactive_process.hpp"
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_watch.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varn::test {

// One step of a key plan: after `after`, press `keysym`. With `until`, the step repeats (waiting
// `after` before each press) until the trace's newest row shows that screen, and presses nothing
// once it does; a step with no key only waits for the screen. With `close_window`, the step
// closes the program's window after `after` instead (the run ends as a closed window ends it).
// With `settled`, the step first waits until the trace's newest row satisfies it (the program's
// own state, however slowly its frames come).
struct Key {
    std::chrono::milliseconds after;
    char const* keysym = nullptr;
    char const* until = nullptr;
    bool close_window = false;
    std::function<bool(TraceRow const&)> settled = {};
};

// The program run on a display of its own with a frame trace on the sample data, its preferences
// and state in a temporary directory, driven by a key plan while it runs.
struct KeyedRun {
    PrivateDisplay display;
    TempDir temp;
    std::filesystem::path data = sample_data_root();
    std::filesystem::path state = temp / "state";
    std::filesystem::path trace = temp / "t.csv";
    std::filesystem::path config = temp / "prefs.cfg";
    // Non-empty: the Windows build's program (varn.exe), started under wine in place of the
    // Linux one, with the absolute paths of its arguments on wine's drive of the root, Z:.
    std::filesystem::path windows_program;
    // The window's options; cleared, the preferences file decides.
    std::vector<std::string> window = {"--fullscreen", "off", "--resolution", "640x480"};

    // Runs varn at 640x480 windowed, detail 2, with `extra` arguments after the usual ones and
    // `input` on standard input; presses the plan's keys (each step gives up after 180 s).
    ProcessResult operator()(std::vector<std::string> extra, std::vector<Key> const& keys,
                             std::string input = {});
    // The same program left running, for a test that drives it as it goes (keys judged by the
    // trace's rows, step lines answered as they come).
    std::unique_ptr<InteractiveProcess> start(std::vector<std::string> const& extra) const;
    // What both run: the usual arguments, then `extra`.
    ProcessRequest request(std::vector<std::string> const& extra) const;
};

// The screen of the newest complete row of a frame trace; empty before the first.
std::string newest_screen(std::filesystem::path const& trace);

// One column of a CSV trace, row by row (the trace quotes no screen names); a missing column is a
// test failure and gives no rows.
std::vector<std::string> trace_column(std::filesystem::path const& file, std::string const& name);

// The screens in the order they were shown, each stretch once.
std::vector<std::string> screen_stretches(std::vector<std::string> const& screens);

// Whether `wanted` appears in `stretches` in order (other screens may come between).
bool follows(std::vector<std::string> const& stretches, std::vector<std::string> const& wanted);

// The items joined by spaces, for failure messages.
std::string joined(std::vector<std::string> const& items);

} // namespace varn::test
