#pragma once

// What the screen painters share: the language check, the records shown and the final upload.

#include "frontend/model/controller_view.hpp"
#include "race/championship_records.hpp"
#include "race/track_record.hpp"

#include <cstdint>

namespace varn::frontend {

// The controller's language; std::out_of_range "Frontend language must be 0..4" above 4.
std::uint32_t painter_language(ControllerView const& controller);

// The controller's Time Trial records once they were handed over (every held record has a lap
// time), else the resources' defaults.
TrackRecords const& shown_time_trial_records(TrackRecords const& defaults, ControllerView const& controller);

// The controller's championship records table, or null while none was read (a held row always
// names its driver).
race::ChampionshipRecords const* held_championship_records(ControllerView const& controller);

} // namespace varn::frontend
