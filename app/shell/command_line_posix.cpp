/*
 * Copies main's arguments into strings as they are, without conversion.
 */
#include "app/shell/command_line.hpp"

namespace varn {

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace varn
