/*
 * Writes to the standard streams and flushes at once; only the stop line gains a line feed.
 */
#include "app/shell/stop_report.hpp"

#include <iostream>

namespace varn {

void report_stop(std::string_view line) noexcept
{
    std::cerr << line << '\n' << std::flush;
}

void report_usage(std::string_view text) noexcept
{
    std::cout << text << std::flush;
}

} // namespace varn
