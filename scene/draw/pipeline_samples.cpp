/*
 * Gathers the distinct projections of the world draws already in the frame, then appends one
 * dynamic draw per world state for each of them. One lightning draw and one lens flare draw
 * follow, each once and with the projection left at its default. It therefore has to run after the
 * frame's own world draws are in place; without any, just those last two are added.
 */
#include "scene/draw/pipeline_samples.hpp"

#include "scene/draw/car_light_glow.hpp"
#include "scene/effects/effect_drawing.hpp"

#include <algorithm>
#include <vector>

namespace varn::scene {

namespace {

std::vector<gpu::TextureBinding> world_states()
{
    return {sprite_state(nullptr, 0, false),
            sprite_state(nullptr, 0, true),
            car_lamp_state(nullptr),
            glow_reflection_state(nullptr),
            skid_mark_state(),
            world_line_state()};
}

} // namespace

void add_pipeline_samples(gpu::Frame& frame)
{
    std::vector<std::uint32_t> projections;
    for (gpu::DrawBatch const& batch : frame.draws) {
        if (gpu::is_world(batch) &&
            std::find(projections.begin(), projections.end(), batch.projection) == projections.end()) {
            projections.push_back(batch.projection);
        }
    }
    // Appending starts only once the scan above is done, because push_back on frame.draws could
    // invalidate that loop's iterators.
    std::vector<gpu::TextureBinding> const states = world_states();
    for (std::uint32_t projection : projections) {
        for (gpu::TextureBinding const& state : states) {
            gpu::DrawBatch sample;
            sample.binding = state;
            sample.dynamic = 1;
            sample.projection = projection;
            frame.draws.push_back(sample);
        }
    }

    gpu::DrawBatch lightning;
    lightning.binding = lightning_state();
    frame.draws.push_back(lightning);
    gpu::DrawBatch lens;
    lens.binding = lens_flare_state(nullptr, 0);
    lens.after_resolve = 1;
    frame.draws.push_back(lens);
}

} // namespace varn::scene
