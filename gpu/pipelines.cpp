/*
 * Fills the renderer's pipeline table, either one pipeline at a time when a draw asks for it or in
 * a batch ahead of a frame. Both paths find their place with pipeline_slot and create through
 * Impl::build. In the batch path a worker thread builds into its own vector, and the calling
 * thread moves the results into the table after the worker has finished, so the worker never
 * touches the table.
 */
#include "gpu/check_sdl.hpp"
#include "gpu/renderer.hpp"
#include "gpu/renderer_impl.hpp"

#include <SDL3/SDL.h>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

namespace varn::gpu {

SDL_GPUGraphicsPipeline* Renderer::Impl::build(TextureBinding const& state, bool multisample, bool world,
                                               bool reference_world, bool counter_clockwise, bool untextured,
                                               bool model) const
{
    // The hook sees only the key, so refusing one refuses its textured, untextured and unmasked
    // pipelines alike. It also runs on the worker during prepare_pipelines.
    if (fail_pipeline &&
        fail_pipeline(pipeline_key(state, multisample, world, reference_world, counter_clockwise, model))) {
        SDL_SetError("Pipeline creation refused for testing");
        return nullptr;
    }
    return build_pipeline(gpu(), shaders(), colour_format, state, multisample, world, reference_world,
                          counter_clockwise, untextured, model);
}

// Bypasses the table: each call builds a new pipeline that the caller owns, never with the
// untextured program.
PipelinePtr Renderer::create_pipeline(TextureBinding const& state, bool multisample, bool world,
                                      bool reference_world, bool counter_clockwise, bool model) const
{
    PipelinePtr pipeline = adopt(impl_->gpu(), impl_->build(state, multisample, world, reference_world,
                                                            counter_clockwise, false, model));
    check_sdl(pipeline != nullptr, "Create GPU resource");
    return pipeline;
}

SDL_GPUGraphicsPipeline* Renderer::Impl::pipeline_for(TextureBinding const& state, bool multisample,
                                                      bool world, bool reference_world,
                                                      bool counter_clockwise, bool untextured, bool model)
{
    PipelinePtr& slot = pipelines[pipeline_slot(
        pipeline_key(state, multisample, world, reference_world, counter_clockwise, model), untextured,
        state.alpha_test != 0)];
    // A failed build leaves the slot null, so a later call tries again. The table keeps ownership
    // of the returned pointer.
    if (slot == nullptr) {
        PipelinePtr pipeline = adopt(
            gpu(), build(state, multisample, world, reference_world, counter_clockwise, untextured, model));
        check_sdl(pipeline != nullptr, "Create GPU resource");
        slot = std::move(pipeline);
    }
    return slot.get();
}

SDL_GPUGraphicsPipeline* Renderer::pipeline_for(TextureBinding const& state, bool multisample, bool world,
                                                bool reference_world, bool counter_clockwise, bool model)
{
    // Without world_mesh_vertex both kinds of world draw use world_vertex, so clearing model lets
    // them share one slot instead of building the same pipeline twice.
    return impl_->pipeline_for(state, multisample, world, reference_world, counter_clockwise,
                               untextured_program(state), model && impl_->world_mesh_vertex != nullptr);
}

// True when any program's pipeline exists for the key. Key 512 looks at slots 512, 33280
// (untextured) and 41472 (unmasked); the range check must come before the lookups.
bool Renderer::has_pipeline(unsigned key) const
{
    return key < pipeline_slot_count &&
           (impl_->pipelines[key] != nullptr || impl_->pipelines[pipeline_slot(key, true)] != nullptr ||
            impl_->pipelines[pipeline_slot(key, false, false)] != nullptr);
}

namespace {

std::vector<PipelinePtr> build_requests(Renderer::Impl const* renderer,
                                        std::vector<PipelineRequest> const* requests)
{
    std::vector<PipelinePtr> built;
    built.reserve(requests->size());
    for (PipelineRequest const& request : *requests) {
        PipelinePtr pipeline = adopt(
            renderer->gpu(), renderer->build(request.binding, request.multisample != 0, request.world != 0,
                                             request.reference_world != 0, request.counter_clockwise != 0,
                                             request.untextured != 0, request.model != 0));
        // SDL keeps its error per thread, so the text is read here on the worker and travels in
        // the exception.
        if (pipeline == nullptr) {
            // Throwing releases the pipelines made so far.
            throw std::runtime_error(std::string("Create GPU resource: ") + SDL_GetError());
        }
        built.push_back(std::move(pipeline));
    }
    return built;
}

} // namespace

void Renderer::prepare_pipelines(Frame const& frame, bool ui_frame, std::function<void()> const& progress)
{
    Impl& r = *impl_;
    std::vector<PipelineRequest> requests;
    std::vector<bool> requested(pipeline_table_size, false);
    // Each draw's binding in both sampling forms (see the header).
    r.for_each_frame_pipeline(
        frame, ui_frame, true,
        [&](TextureBinding state, bool multisample, bool world, bool reference_world, bool counter_clockwise,
            bool untextured, bool model) {
            unsigned const slot = pipeline_slot(
                pipeline_key(state, multisample, world, reference_world, counter_clockwise, model),
                untextured, state.alpha_test != 0);
            if (r.pipelines[slot] != nullptr || requested[slot]) {
                return;
            }
            requested[slot] = true;
            // The slot and the untextured flag are already settled, so clearing the texture does
            // not change which program is built.
            state.texture = nullptr;
            requests.push_back(
                {state, static_cast<std::uint8_t>(multisample), static_cast<std::uint8_t>(world),
                 static_cast<std::uint8_t>(reference_world), static_cast<std::uint8_t>(counter_clockwise),
                 static_cast<std::uint8_t>(untextured), static_cast<std::uint8_t>(model), slot});
        });
    if (requests.empty()) {
        return;
    }

    // The async policy is required: a deferred task never reports ready, and the loop below would
    // not end. The worker reads requests through a pointer, so the vector must not change until it
    // is done.
    std::future<std::vector<PipelinePtr>> worker =
        std::async(std::launch::async, build_requests, impl_.get(), &requests);
    if (progress) {
        progress();
    }
    while (worker.wait_until(std::chrono::steady_clock::now() + std::chrono::nanoseconds(5'000'000)) !=
           std::future_status::ready) {
        if (progress) {
            progress();
        }
    }
    // Rethrows a worker's failure before any slot is filled, so a batch is stored whole or not at
    // all.
    std::vector<PipelinePtr> built = worker.get();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        PipelinePtr& slot = r.pipelines[requests[i].key];
        // Results match requests by index. A slot filled in the meantime keeps its pipeline, as
        // pipeline_for may have handed out its pointer; the duplicate is released with the vector.
        if (slot == nullptr) {
            slot = std::move(built[i]);
        }
    }
}

} // namespace varn::gpu
