#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/view/frontend_resources.hpp"

namespace varn::frontend {

// The championship_honors screen: makes the honors picture's texture when another picture is
// shown, then draws the captions white with black shadows on a transparent canvas. Throws
// std::bad_optional_access without an honors record, std::out_of_range for a language above 4
// with a championship error, std::runtime_error "Clear championship honors overlay: <SDL error>";
// the picture loader, caption layout and upload errors pass through.
void paint_championship_honors(FrontendResources::Impl& r, ControllerView const& controller);

} // namespace varn::frontend
