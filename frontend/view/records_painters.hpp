#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/view/frontend_resources.hpp"

namespace varn::frontend {

// The time_trial_records screen: the record of each track on the selected page of five. Throws
// std::out_of_range for a language above 4, a page past track 9 or a car above 9; the canvas and
// upload errors pass through.
void paint_time_trial_records(FrontendResources::Impl& r, ControllerView const& controller);

// The championship_records screen: the nine best championship results with their award badges.
// Throws std::out_of_range for a language above 4 or an award above 3.
void paint_championship_records(FrontendResources::Impl& r, ControllerView const& controller);

// The championship_overview screen: the standings of the sixteen drivers, eight to a page. Throws
// std::out_of_range for a language above 4 or a page above 1, std::bad_optional_access without a
// running championship.
void paint_championship_overview(FrontendResources::Impl& r, ControllerView const& controller);

} // namespace varn::frontend
