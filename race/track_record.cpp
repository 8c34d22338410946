#include "race/track_record.hpp"

#include <stdexcept>
#include <string_view>

namespace varn {
namespace {

bool valid_text(std::string_view text, std::size_t max_size)
{
    return text.size() <= max_size && text.find('\0') == std::string_view::npos;
}

} // namespace

void TrackRecord::validate() const
{
    if (time_ms < 1 || time_ms > max_time_ms || car > 9 || !valid_text(driver, max_driver_size) ||
        !valid_text(code, max_code_size)) {
        throw std::runtime_error("Track records: invalid time, car or text");
    }
}

} // namespace varn
