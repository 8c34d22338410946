/*
 * Passes on the table from default_record_table without changes.
 */
#include "frontend/model/default_records.hpp"

#include "text/builtin_text.hpp"

namespace varn::frontend {

TrackRecords default_time_trial_records()
{
    return default_record_table();
}

} // namespace varn::frontend
