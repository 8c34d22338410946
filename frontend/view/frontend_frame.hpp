#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "gpu/frame.hpp"

#include <string>

namespace varn::frontend {

// What the canvas of the current screen shows besides the screen, its entry time, the selection,
// the language, the highlight and the look: the canvas is repainted only when this text changes.
// `page` receives the built menu page on screens drawn by the generic painter (and the dialogs),
// and is left empty otherwise. Throws the menu builder's and the honors layout's errors.
std::string frontend_content_key(FrontendResources::Impl& resources, ControllerView const& controller,
                                 MenuPage& page, bool& page_built);

// An empty draw of each state the front end draws (never drawn: for Renderer::prepare_pipelines
// as a UI frame). Which screens and roll frames a run shows before it leaves a screen depends on
// how fast its frames come, so the resources make these pipelines as they load, not on first use.
gpu::Frame frontend_pipeline_samples();

// Replaces `out` by the front end's frame of the controller's current screen: the backdrop, the
// canvas (repainted when its content changed), the overlays, the track preview and, between two
// menu screens, the menu roll. Throws std::logic_error "Frontend resources must load on the
// copyright screen" for a menu screen before FrontendResources::load, std::bad_optional_access on
// championship_honors without an honors record or championship_overview without a championship;
// the painters', uploads' and artwork errors pass through, leaving the cache so the next frame
// repaints.
gpu::Frame& compose_frontend_frame(gpu::Frame& out, FrontendResources& resources,
                                   ControllerView const& controller);
// The same on the members of the resources.
gpu::Frame& compose_frontend_frame(gpu::Frame& out, FrontendResources::Impl& resources,
                                   ControllerView const& controller);

} // namespace varn::frontend
