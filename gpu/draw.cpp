/*
 * Draws one frame into the window's swapchain. Renderer::Impl::draw validates the frame and builds
 * its pipelines, then acquires a command buffer and the swapchain texture. From there it chooses
 * between the caller's frame, a cover quad and an image to copy, builds a background, performs one
 * upload, records the passes and blits the result. A DrawContext carries the choices of the frame
 * from step to step, so the steps depend on the order draw gives them. The colour targets, their
 * validity flags and the frame buffers belong to Impl and carry over from one frame to the next.
 */
#include "gpu/batch_merge.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/frame_upload.hpp"
#include "gpu/frame_validation.hpp"
#include "gpu/renderer.hpp"
#include "gpu/renderer_impl.hpp"
#include "gpu/world_mesh.hpp"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace varn::gpu {

namespace {

// A steady clock never runs backwards, so subtracting an earlier reading from a later one cannot
// wrap the unsigned result.
std::uint64_t now_ns()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// A UI frame's alternative image is used at any window size but 4:3, and copied whole when it is
// in the window's format and of the window's own size.
bool alternative_size(std::uint32_t width, std::uint32_t height)
{
    // Cross-multiplied in 64 bits, which avoids rounding and 32-bit overflow. 1280 x 960 gives
    // 3840 on both sides and counts as 4:3; 1920 x 1080 gives 5760 against 4320 and does not. 0 x
    // 0 counts as 4:3.
    return static_cast<std::uint64_t>(width) * 3 != static_cast<std::uint64_t>(height) * 4;
}

bool alternative_shown(bool ui_frame, UiImage const& image, std::uint32_t width, std::uint32_t height)
{
    return ui_frame && image.present && alternative_size(width, height);
}

// The window's size in pixels; 0 x 0 when SDL cannot tell, which shows no alternative image.
std::pair<std::uint32_t, std::uint32_t> window_pixels(SDL_Window* window)
{
    int width = 0;
    int height = 0;
    // Negative sizes are refused before the casts below, which would turn -1 into 4,294,967,295.
    if (!SDL_GetWindowSizeInPixels(window, &width, &height) || width < 0 || height < 0) {
        return {0, 0};
    }
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

bool alternative_copied(bool ui_frame, UiImage const& image, std::uint32_t width, std::uint32_t height)
{
    return alternative_shown(ui_frame, image, width, height) && image.window_format && image.width == width &&
           image.height == height;
}

// Scales the image by the larger of the two ratios, so it fills the window in both directions, and
// centres it; what overhangs falls outside the window. A 640 x 480 image in a 1920 x 1080 window
// has ratios 3 and 2.25, so it becomes 1920 x 1440 at y = -180. The image's dimensions must not be
// zero, as they are divisors. The caller's binding supplies the state, but its texture is replaced
// by the image's.
void add_cover_quad(Frame& frame, UiImage const& image, std::uint32_t width, std::uint32_t height,
                    TextureBinding binding)
{
    float const w = static_cast<float>(width);
    float const h = static_cast<float>(height);
    float const iw = static_cast<float>(image.width);
    float const ih = static_cast<float>(image.height);
    float const s = std::max(w / iw, h / ih);
    binding.texture = image.texture;
    frame.add_quad(0xffffffffu, 0xff000000u, (w - iw * s) / 2.0f, (h - ih * s) / 2.0f, iw * s, ih * s, 0.5f,
                   binding);
}

void add_mirrored_bars(Frame& frame, SDL_GPUTexture* backdrop, LogicalViewport const& l, std::uint32_t width,
                       std::uint32_t height)
{
    float const w = static_cast<float>(width);
    float const h = static_cast<float>(height);
    float const u0 = l.x / (640.0f * l.scale);
    float const right = l.x + 640.0f * l.scale;
    auto vertex = [](float x, float y, float u, float v) {
        return Vertex{x, y, 0.5f, 1.0f, 0xffffffffu, 0xff000000u, u, v};
    };
    frame.vertices = {
        vertex(-0.5f, -0.5f, -u0, 0.0f),
        vertex(l.x - 0.5f, -0.5f, 0.0f, 0.0f),
        vertex(l.x - 0.5f, h - 0.5f, 0.0f, 1.0f),
        vertex(-0.5f, h - 0.5f, -u0, 1.0f),
        vertex(right - 0.5f, -0.5f, 1.0f, 0.0f),
        vertex(w - 0.5f, -0.5f, 1.0f + u0, 0.0f),
        vertex(w - 0.5f, h - 0.5f, 1.0f + u0, 1.0f),
        vertex(right - 0.5f, h - 0.5f, 1.0f, 1.0f),
    };
    frame.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    DrawBatch batch;
    batch.binding.texture = backdrop;
    batch.binding.depth_write = 1;
    batch.count = 12;
    frame.draws.push_back(batch);
}

// One row of the growth table: which member buffer to replace, how many bytes it must hold, and
// how to create and name its successor.
struct BufferNeed {
    SizedBuffer* buffer;
    std::uint64_t need;
    SDL_GPUBufferUsageFlags usage;
    char const* name; // with the capacity in the step text when `sized`
    bool sized;
};

} // namespace

// Makes each frame buffer hold at least its share of `bytes` and returns whether one was replaced.
// `exact` takes the need itself as the new capacity; otherwise grown_capacity picks it. Old
// contents are not carried over, so the data must be uploaded again after a growth.
bool Renderer::Impl::grow_frame_buffers(FrameBufferBytes const& bytes, bool exact)
{
    BufferNeed const needs[] = {
        {&vertex_buffer, bytes.vertex, SDL_GPU_BUFFERUSAGE_VERTEX, "Create GPU vertex buffer (", true},
        {&index_buffer, bytes.index, SDL_GPU_BUFFERUSAGE_INDEX, "Create GPU index buffer (", true},
        {&instance_buffer, bytes.instance, SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ,
         "Create model instance buffer", false},
        {&corner_buffer, bytes.corner, SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ,
         "Create dynamic world corner buffer", false},
        {&line_buffer, bytes.line, SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ,
         "Create dynamic world line buffer", false},
    };
    // Every new object is made before any old one is replaced, so a failure keeps the old set.
    SizedBuffer grown[5];
    bool growth = false;
    for (std::size_t i = 0; i < 5; ++i) {
        BufferNeed const& need = needs[i];
        // A need of zero passes here even when no buffer was ever made, so an unused kind of data
        // costs no GPU object.
        if (need.buffer->capacity >= need.need) {
            continue;
        }
        std::uint32_t const capacity =
            exact ? static_cast<std::uint32_t>(need.need) : grown_capacity(need.need);
        SDL_GPUBufferCreateInfo info{};
        info.usage = need.usage;
        info.size = capacity;
        grown[i].buffer = adopt(gpu(), SDL_CreateGPUBuffer(gpu(), &info));
        grown[i].capacity = capacity;
        // A sized name is completed with the capacity, as in "Create GPU vertex buffer (65536
        // bytes)".
        std::string const step = need.sized ? std::string(need.name) + std::to_string(capacity) + " bytes)"
                                            : std::string(need.name);
        check_sdl(grown[i].buffer != nullptr, step.c_str());
        growth = true;
    }
    // A null entry marks a buffer that was already large enough and stays in place.
    for (std::size_t i = 0; i < 5; ++i) {
        if (grown[i].buffer != nullptr) {
            *needs[i].buffer = std::move(grown[i]);
        }
    }
    return growth;
}

bool Renderer::shows_alternative_image() const
{
    // Only the window's shape is asked here, not whether a frame brings an image. An unknown size
    // comes back as 0 x 0, which gives false.
    auto const [width, height] = window_pixels(impl_->window);
    return alternative_size(width, height);
}

void Renderer::Impl::make_targets(std::uint32_t width, std::uint32_t height)
{
    // All three are made before any is replaced: a failure keeps the last image readable.
    auto const colour_usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    TexturePtr presented =
        create_texture(width, height, colour_format, colour_usage, SDL_GPU_SAMPLECOUNT_1, 1);
    TexturePtr drawn = create_texture(width, height, colour_format, colour_usage, SDL_GPU_SAMPLECOUNT_1, 1);
    TexturePtr depth = create_texture(width, height, SDL_GPU_TEXTUREFORMAT_D16_UNORM,
                                      SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, SDL_GPU_SAMPLECOUNT_1, 1);
    presented_colour = std::move(presented);
    draw_colour = std::move(drawn);
    depth_target = std::move(depth);
    // The new textures hold no picture yet, so neither flag may survive. The multisampled pair
    // still has the old size and is dropped here; make_frame_targets creates it again when a frame
    // needs it.
    presented_valid = false;
    history_valid = false;
    presented_picture = nullptr;
    msaa_colour.reset();
    msaa_depth.reset();
    // The size is recorded last: if a creation above throws, the old size stays and the next frame
    // tries again.
    target_width = width;
    target_height = height;
}

namespace {

// The swapchain texture of this frame, null while the window is minimized.
struct SwapchainImage {
    SDL_GPUTexture* texture = nullptr;
    Uint32 width = 0;
    Uint32 height = 0;
};

// A successful call can still leave the texture null, so the caller has to test it as well. On
// failure the exception leaves the command buffer with the scope.
SwapchainImage acquire_swapchain(CommandScope& scope, SDL_Window* window)
{
    SwapchainImage image;
    check_sdl(SDL_WaitAndAcquireGPUSwapchainTexture(scope.commands, window, &image.texture, &image.width,
                                                    &image.height),
              "Acquire swapchain");
    return image;
}

// The five frame buffers' bytes: the background's vertices and indices behind the frame's.
FrameBufferBytes frame_buffer_bytes(UploadLayout const& layout)
{
    return {layout.vertex_bytes + layout.background_vertex_bytes,
            layout.index_bytes + layout.background_index_bytes, layout.instance_bytes, layout.corner_bytes,
            layout.line_bytes};
}

// The finished picture copied into the swapchain texture.
void present_picture(CommandScope& scope, SDL_GPUTexture* picture, SwapchainImage const& swapchain)
{
    // Source and destination are both of the swapchain's size, because the colour targets are made
    // at that size and an alternative image is copied only when it matches. Nearest filtering
    // therefore moves pixels one to one, and the destination's old contents need not be loaded.
    // SDL does not allow a blit inside a pass, so the passes must have ended.
    SDL_GPUBlitInfo blit{};
    blit.source.texture = picture;
    blit.source.w = swapchain.width;
    blit.source.h = swapchain.height;
    blit.destination.texture = swapchain.texture;
    blit.destination.w = swapchain.width;
    blit.destination.h = swapchain.height;
    blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
    blit.flip_mode = SDL_FLIP_NONE;
    blit.filter = SDL_GPU_FILTER_NEAREST;
    SDL_BlitGPUTexture(scope.commands, &blit);
}

// The background quads' state: opaque, depth-writing.
TextureBinding background_binding()
{
    TextureBinding binding;
    binding.depth_write = 1;
    return binding;
}

} // namespace

// Runs before a command buffer is acquired, so a rejected frame leaves nothing to cancel or
// submit.
void Renderer::Impl::prepare_frame_pipelines(Frame const& caller_frame, bool ui_frame)
{
    validate_frame(caller_frame, {gpu(), world_shader_mode == 1, !model_lighting_table.empty()});
    // Every pipeline exists before any GPU work, so a failure to build one refuses the frame. A
    // frame whose alternative image is copied draws nothing of its own, so the title's first frame
    // builds no pipeline; should the swapchain come back at another size, the passes build them.
    auto const [window_width, window_height] = window_pixels(window);
    if (alternative_copied(ui_frame, caller_frame.alternative_ui_image, window_width, window_height)) {
        return;
    }
    for_each_frame_pipeline(caller_frame, ui_frame, false,
                            [this](TextureBinding const& binding, bool multisample, bool world,
                                   bool reference_world, bool ccw, bool untextured, bool model) {
                                pipeline_for(binding, multisample, world, reference_world, ccw, untextured,
                                             model);
                            });
}

void Renderer::Impl::make_frame_targets(std::uint32_t width, std::uint32_t height, bool msaa)
{
    if (width != target_width || height != target_height) {
        make_targets(width, height);
    }
    if (!msaa) {
        return;
    }
    statistics.gpu_samples = 2;
    // If only one of the two was created before a failure, both are made again. Frames without
    // multisampling leave the pair alone for later use.
    if (msaa_colour == nullptr || msaa_depth == nullptr) {
        msaa_colour = create_texture(width, height, colour_format, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET,
                                     SDL_GPU_SAMPLECOUNT_2, 1);
        msaa_depth = create_texture(width, height, SDL_GPU_TEXTUREFORMAT_D16_UNORM,
                                    SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, SDL_GPU_SAMPLECOUNT_2, 1);
    }
}

// Sets the frame that the later steps draw. The result is null when that frame is to be drawn, or
// the texture to present directly. In the copying case context.frame is the emptied replacement
// frame, so none of the caller's vertices are uploaded.
SDL_GPUTexture* Renderer::Impl::choose_frame(Frame const& caller_frame, DrawContext& context)
{
    reset_frame(replacement_frame);
    context.frame = &caller_frame;
    context.logical = context.ui_frame;
    context.viewport = fit_logical_frame(context.width, context.height);
    // An alternative image of the window's own size and format is copied: drawn, it costs the
    // software driver a shader compilation and a shaded full-window quad for the same pixels.
    UiImage const& alternative = caller_frame.alternative_ui_image;
    if (!alternative_shown(context.ui_frame, alternative, context.width, context.height)) {
        return nullptr;
    }
    context.frame = &replacement_frame;
    // The replacement covers the window in pixels, so it takes neither the logical 640-wide layout
    // nor a UI background.
    context.logical = false;
    if (alternative_copied(context.ui_frame, alternative, context.width, context.height)) {
        return alternative.texture;
    }
    add_cover_quad(replacement_frame, alternative, context.width, context.height, background_binding());
    return nullptr;
}

// Chooses at most one background, the first that applies: the history seed, the UI background
// image, or the mirrored bars. The bars need room at the sides, so a viewport starting at x = 0
// gets none. With no match the background frame stays empty.
void Renderer::Impl::build_background_frame(DrawContext& context)
{
    reset_frame(background_frame);
    Frame const& frame = *context.frame;
    auto const width = static_cast<float>(context.width);
    auto const height = static_cast<float>(context.height);
    if (context.seed) {
        TextureBinding seed_state = background_binding();
        seed_state.texture = draw_colour.get();
        seed_state.clamp = 1;
        background_frame.add_quad(0xffffffffu, 0xff000000u, 0.0f, 0.0f, width, height, 0.5f, seed_state);
    } else if (context.logical && frame.ui_background_image.present) {
        TextureBinding image_state = background_binding();
        image_state.linear_filter = 1;
        image_state.clamp = 1;
        add_cover_quad(background_frame, frame.ui_background_image, context.width, context.height,
                       image_state);
        context.background_image = true;
    } else if (context.logical && frame.backdrop != nullptr && context.viewport.x > 0.0f) {
        add_mirrored_bars(background_frame, frame.backdrop, context.viewport, context.width, context.height);
    }
}

// Needs the chosen frame and the finished background, since both enter the layout. Instances are
// prepared first because their number sets the size of their section. The counts kept in the
// context tell the passes where the frame's data stops and the background's, stored behind it,
// begins.
UploadLayout Renderer::Impl::plan_upload(DrawContext& context)
{
    Frame const& frame = *context.frame;
    prepare_model_instances(frame, prepared_instances, prepared_base);
    UploadLayout const layout = plan_frame_upload(frame, background_frame, prepared_instances.size());
    context.frame_vertices = static_cast<std::uint32_t>(frame.vertices.size());
    context.frame_indices = static_cast<std::uint32_t>(frame.indices.size());
    context.background_vertices = static_cast<std::uint32_t>(background_frame.vertices.size());
    context.background_indices = static_cast<std::uint32_t>(background_frame.indices.size());
    FrameBufferBytes const bytes = frame_buffer_bytes(layout);
    context.has_vertex_bytes = bytes.vertex != 0;
    context.has_index_bytes = bytes.index != 0;
    return layout;
}

// Must run before upload_frame, which writes into these buffers without checking their sizes. The
// capacities are reported even when nothing grew, because draw clears the statistics each time.
void Renderer::Impl::grow_for_upload(UploadLayout const& layout)
{
    bool growth = grow_frame_buffers(frame_buffer_bytes(layout), false);
    if (frame_upload_capacity < layout.total) {
        std::uint32_t const capacity = grown_capacity(layout.total);
        frame_upload = create_transfer_buffer(capacity, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, "frame upload");
        frame_upload_capacity = capacity;
        growth = true;
    }
    statistics.gpu_buffer_growths = growth ? 1 : 0;
    statistics.vertex_buffer_capacity = vertex_buffer.capacity;
    statistics.index_buffer_capacity = index_buffer.capacity;
    statistics.instance_buffer_capacity = instance_buffer.capacity;
    statistics.corner_buffer_capacity = corner_buffer.capacity;
    statistics.line_buffer_capacity = line_buffer.capacity;
    statistics.frame_upload_capacity = frame_upload_capacity;
}

void Renderer::Impl::upload_frame(CommandScope& scope, UploadLayout const& layout, Frame const& frame)
{
    if (layout.total == 0) {
        return;
    }
    // The last argument lets SDL cycle the buffer: if an earlier frame still uses it, SDL supplies
    // other storage instead of overwriting that data. The buffer has to be unmapped before the
    // copies are submitted.
    void* const mapped = SDL_MapGPUTransferBuffer(gpu(), frame_upload.get(), true);
    check_sdl(mapped != nullptr, "Map frame upload");
    fill_frame_upload(static_cast<std::uint8_t*>(mapped), layout, frame, background_frame,
                      prepared_instances);
    SDL_UnmapGPUTransferBuffer(gpu(), frame_upload.get());
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    check_sdl(scope.copy_pass != nullptr, "Begin frame copy");
    auto upload = [&](std::uint64_t offset, std::uint64_t bytes, SDL_GPUBuffer* buffer) {
        // A buffer that was never needed may not exist, so empty sections record no copy.
        if (bytes == 0) {
            return;
        }
        SDL_GPUTransferBufferLocation source{frame_upload.get(), static_cast<Uint32>(offset)};
        SDL_GPUBufferRegion destination{buffer, 0, static_cast<Uint32>(bytes)};
        // Cycling discards the old contents, which works because each buffer is written by a
        // single copy starting at byte 0.
        SDL_UploadToGPUBuffer(scope.copy_pass, &source, &destination, true);
    };
    FrameBufferBytes const bytes = frame_buffer_bytes(layout);
    upload(0, bytes.vertex, vertex_buffer.buffer.get());
    upload(layout.index_offset, bytes.index, index_buffer.buffer.get());
    upload(layout.instance_offset, bytes.instance, instance_buffer.buffer.get());
    upload(layout.corner_offset, bytes.corner, corner_buffer.buffer.get());
    upload(layout.line_offset, bytes.line, line_buffer.buffer.get());
    scope.end_copy_pass();
}

// Without multisampling one pass draws straight into draw_colour. With it, the first pass goes to
// the multisampled target, and a second, single-sampled pass into draw_colour follows only if a
// batch asks for it.
void Renderer::Impl::record_frame_passes(CommandScope& scope, DrawContext const& context)
{
    if (!context.msaa) {
        record_passes(scope, context, draw_colour.get(), 0, false);
        return;
    }
    record_passes(scope, context, msaa_colour.get(), 0, true);
    bool after_resolve = false;
    for (DrawBatch const& batch : context.frame->draws) {
        after_resolve = after_resolve || batch.after_resolve != 0;
    }
    if (after_resolve) {
        record_passes(scope, context, draw_colour.get(), 1, false);
    }
}

void Renderer::Impl::keep_presented(SDL_GPUTexture* copied_image)
{
    if (copied_image != nullptr) {
        // The colour targets hold no part of it, so no later frame takes it for its history.
        presented_picture = copied_image;
        presented_valid = false;
        history_valid = false;
        return;
    }
    // The target just drawn becomes the presented one, and the previous one is drawn over next
    // time. History becomes valid only when the picture before this one was valid too: from two
    // false flags, the first drawn frame sets presented_valid, the second sets history_valid, and
    // the third can use the history.
    std::swap(presented_colour, draw_colour);
    history_valid = presented_valid;
    presented_valid = true;
    presented_picture = nullptr;
}

bool Renderer::Impl::draw(Frame const& caller_frame, bool ui_frame)
{
    statistics = {};
    prepare_frame_pipelines(caller_frame, ui_frame);

    std::uint64_t mark = now_ns();
    CommandScope scope(SDL_AcquireGPUCommandBuffer(gpu()));
    check_sdl(scope.commands != nullptr, "Acquire frame commands");
    SwapchainImage const swapchain = acquire_swapchain(scope, window);
    // A minimized window still submits its empty command buffer, then returns false without
    // touching the targets or the history flags.
    if (swapchain.texture == nullptr) {
        std::uint64_t const start = now_ns();
        check_sdl(SDL_SubmitGPUCommandBuffer(scope.take()), "Submit minimized frame");
        statistics.gpu_submit_ns = now_ns() - start;
        return false;
    }
    // From here the buffer owns a swapchain texture, which SDL does not let it cancel, so an
    // exception in a later step must still lead to a submission.
    scope.submit = true;
    std::uint64_t next = now_ns();
    statistics.gpu_wait_ns = next - mark;
    mark = next;

    DrawContext context;
    context.width = swapchain.width;
    context.height = swapchain.height;
    context.ui_frame = ui_frame;
    // UI frames use neither multisampling nor history. The seed needs both: a scene frame with
    // valid history that is also multisampled.
    context.msaa = !ui_frame && caller_frame.allow_multisample != 0 && msaa_supported;
    context.history = !ui_frame && caller_frame.kind == FrameKind::scene && history_valid;
    context.seed = context.history && context.msaa;
    make_frame_targets(swapchain.width, swapchain.height, context.msaa);
    SDL_GPUTexture* const copied_image = choose_frame(caller_frame, context);
    build_background_frame(context);
    UploadLayout const layout = plan_upload(context);
    grow_for_upload(layout);
    upload_frame(scope, layout, *context.frame);
    next = now_ns();
    statistics.gpu_upload_ns = next - mark;
    mark = next;

    if (context.seed) {
        record_history_seed(scope, context);
    }
    if (copied_image == nullptr) {
        record_frame_passes(scope, context);
    }
    // A copied alternative image is presented as it is: copied into a colour target first, it would
    // cost a second full-window pass, over memory the software driver touches for the first time.
    present_picture(scope, copied_image != nullptr ? copied_image : draw_colour.get(), swapchain);
    next = now_ns();
    statistics.gpu_encode_ns = next - mark;
    mark = next;

    // take() empties the scope first, so its destructor cannot submit the buffer again even if
    // this check throws. The targets are swapped only after a successful submission.
    check_sdl(SDL_SubmitGPUCommandBuffer(scope.take()), "Submit frame");
    keep_presented(copied_image);
    statistics.gpu_submit_ns = now_ns() - mark;
    return true;
}

} // namespace varn::gpu
