#pragma once

namespace varn {

// The body of main: parses the arguments, answers --help, runs the application. Returns 0 on a
// normal end, or 1 after reporting "VARN: " and the message of the escaping std::exception
// (report_stop: standard error, or the player's console or a message box on Windows). Other
// exceptions end the process.
int run_main(int argc, char** argv) noexcept;

} // namespace varn
