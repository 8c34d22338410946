#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/model/menu_page.hpp"
#include "frontend/view/frontend_resources.hpp"

namespace varn::frontend {

// Draws the generic menu page of the current screen onto the canvas, in the binding, lobby, icon
// or option layout, and uploads it. Throws std::out_of_range for a language above 4, a binding
// selection above 8, a page without rows ("Frontend menu page has no rows") and a selection beyond
// the rows; the canvas, artwork and upload errors pass through.
void paint_menu_page(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page);

// Draws the name_entry screen and uploads it. Throws std::out_of_range for a language above 4; the
// canvas and upload errors pass through.
void paint_name_entry(FrontendResources::Impl& r, ControllerView const& controller);

} // namespace varn::frontend
