#pragma once

#include "race/track_record.hpp"

namespace varn::frontend {

// The built-in Time Trial records, indexed by track: 9:59.99 on every track, no result code,
// and the track's default record holder and car.
TrackRecords default_time_trial_records();

} // namespace varn::frontend
