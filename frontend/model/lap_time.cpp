/*
 * Splits milliseconds by integer division, so nothing rounds up: 83,456 gives 1, 23 and 45,
 * printed as 1:23.45.
 */
#include "frontend/model/lap_time.hpp"

namespace varn::frontend {
namespace {

// Needs a value below 100.
void two_digits(std::string& out, std::uint32_t value)
{
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

std::string format_lap_time(std::uint32_t time_ms)
{
    std::string out;
    out += static_cast<char>('0' + time_ms / 60000 % 10);
    out += ':';
    two_digits(out, time_ms / 1000 % 60);
    out += '.';
    two_digits(out, time_ms % 1000 / 10);
    return out;
}

} // namespace varn::frontend
