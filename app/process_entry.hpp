#pragma once

namespace varn {

// The body of main: parses the arguments, answers --help, runs the application. Returns 0 on a
// normal end, or 1 after writing "VARN: " and the message of the escaping std::exception to
// standard error. Other exceptions end the process.
int run_main(int argc, char** argv) noexcept;

} // namespace varn
