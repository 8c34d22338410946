#pragma once

#include "gpu/frame.hpp"

// A race draws some states only later (skid marks, smoke, sparks, brake lamps, glows, lightning, the
// lens flare). The software drivers take a noticeable time to make a pipeline, so these are asked
// for behind the loading screen, with the race's first frame.
namespace varn::scene {

// Appends to `frame` an empty draw of each such state for every world projection its draws use
// (never drawn: for Renderer::prepare_pipelines only).
void add_pipeline_samples(gpu::Frame& frame);

} // namespace varn::scene
