#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/model/menu_labels.hpp"
#include "frontend/model/menu_page.hpp"

namespace varn::frontend {

// Replaces `out` by the page of the controller's current screen in its language. Throws
// std::logic_error "Invalid frontend language", "Frontend screen has no generic menu", "Invalid
// Sound Setup menu", "Invalid single race menu state" or "Missing Extras effect label", and
// std::out_of_range for a weather above 5 or a detail above 4.
void build_menu(MenuPage& out, MenuLabels const& labels, ControllerView const& controller);

} // namespace varn::frontend
