#pragma once

#include <string>
#include <vector>

namespace varn {

// The program's command line as UTF-8 texts, the program's name first: main's own on Linux; on
// Windows the wide command line's, as main's are in the ANSI code page. One file per platform.
std::vector<std::string> command_line_arguments(int argc, char** argv);

} // namespace varn
