#pragma once

#include <cstdint>
#include <string>

namespace varn::frontend {

// A Time Trial time as "M:SS.HH": one minutes digit (wrapping after 9), seconds and hundredths,
// the thousandths dropped.
std::string format_lap_time(std::uint32_t time_ms);

} // namespace varn::frontend
