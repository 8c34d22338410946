#pragma once

namespace varn {

// Runs the application; returns 0 on a normal end, or 1 after printing "VARN: " and the
// message of the exception that ended it on standard error. Never throws.
int run_main(int argc, char** argv) noexcept;

} // namespace varn
