/*
 * Checks a lap record's ranges and texts, reporting whichever one fails with the same error and
 * leaving the record unchanged.
 */
#include "race/track_record.hpp"

#include "data/text_field.hpp"

#include <stdexcept>

namespace varn {

void TrackRecord::validate() const
{
    if (time_ms < 1 || time_ms > max_time_ms || car > 9 || !valid_text(driver, max_driver_size) ||
        !valid_text(code, max_code_size)) {
        throw std::runtime_error("Track records: invalid time, car or text");
    }
}

} // namespace varn
