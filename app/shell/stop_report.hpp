#pragma once

#include <string_view>

namespace varn {

// Shows `line`, the one line that says why the program stops, where the player sees it: on
// standard error when that goes anywhere (a terminal, a file, a pipe). On Windows a program
// started from a console has no standard error of its own and writes to that console instead;
// one started by a double-click, with neither, shows the line in a message box and returns once
// the player closes it. Main thread only; throws nothing.
void report_stop(std::string_view line) noexcept;

// Shows the usage text of --help as report_stop shows a line, on standard output.
void report_usage(std::string_view text) noexcept;

} // namespace varn
