#pragma once

// Internals of Renderer, shared by its source files (and by tests through RendererAccess).

#include "gpu/alpha_test.hpp"
#include "gpu/command_scope.hpp"
#include "gpu/frame.hpp"
#include "gpu/frame_statistics.hpp"
#include "gpu/logical_frame.hpp"
#include "gpu/mesh_arena.hpp"
#include "gpu/pipeline_key.hpp"
#include "gpu/release.hpp"
#include "gpu/renderer.hpp"
#include "gpu/upload_slot.hpp"
#include "gpu/world_projection.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace varn::gpu {

struct MergedDraw;
struct UploadLayout;

struct DestroyDevice {
    void operator()(SDL_GPUDevice* device) const noexcept
    {
        forget_device(device);
        SDL_DestroyGPUDevice(device);
    }
};

// A GPU buffer that only grows.
struct SizedBuffer {
    BufferPtr buffer;
    std::uint32_t capacity = 0;
};

// The bytes each frame buffer must hold, in the order of the renderer's five.
struct FrameBufferBytes {
    std::uint64_t vertex = 0;
    std::uint64_t index = 0;
    std::uint64_t instance = 0;
    std::uint64_t corner = 0;
    std::uint64_t line = 0;
};

// The frame buffers' first capacities, made with the renderer: a race's frames fit them.
inline constexpr FrameBufferBytes frame_buffer_reserve{512 * 1024, 64 * 1024, 128 * 1024, 128 * 1024,
                                                       16 * 1024};

// The model lighting table's buffer: 4096 angles widened to 32 bits.
inline constexpr std::uint32_t model_lighting_bytes = 4096 * 4;

// What the passes of one draw read.
struct DrawContext {
    Frame const* frame = nullptr; // the caller's frame or replacement_frame
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool ui_frame = false;
    bool msaa = false;
    bool history = false;
    bool seed = false;
    bool logical = false;
    bool background_image = false;
    LogicalViewport viewport;
    std::uint32_t frame_vertices = 0;
    std::uint32_t frame_indices = 0;
    std::uint32_t background_vertices = 0;
    std::uint32_t background_indices = 0;
    bool has_vertex_bytes = false;
    bool has_index_bytes = false;
};

struct Renderer::Impl {
    std::uint8_t world_shader_mode = 0;
    std::unique_ptr<SDL_GPUDevice, DestroyDevice> device;
    SDL_Window* window = nullptr;
    // The format of the colour targets and so of every pipeline: the swapchain's when it is one of
    // the two eight-bit orders, so that presenting is a plain copy rather than a converting blit.
    SDL_GPUTextureFormat colour_format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    SDL_GPUPresentMode present_mode = SDL_GPU_PRESENTMODE_VSYNC; // the claim's
    TexturePtr presented_colour;
    TexturePtr draw_colour;
    TexturePtr depth_target;
    TexturePtr white_texture;
    TexturePtr msaa_colour;
    TexturePtr msaa_depth;
    bool presented_valid = false;
    bool history_valid = false;
    // The alternative image that the last frame presented as it is (borrowed), read back in place
    // of presented_colour; none after any other frame.
    SDL_GPUTexture* presented_picture = nullptr;
    bool msaa_supported = false;
    ShaderPtr legacy_vertex;
    ShaderPtr legacy_fragment;
    ShaderPtr indexed_fragment;
    ShaderPtr untextured_fragment;
    ShaderPtr world_fragment; // the world draws' fragment programs: no secondary colour
    ShaderPtr world_indexed_fragment;
    ShaderPtr world_untextured_fragment;
    ShaderPtr world_unmasked_fragment; // textured, without the alpha test
    ShaderPtr world_unmasked_indexed_fragment;
    ShaderPtr world_vertex;
    ShaderPtr world_mesh_vertex; // null in the reference mode, whose one program draws every kind
    SamplerPtr sampler_nearest_repeat;
    SamplerPtr sampler_nearest_clamp;
    SamplerPtr sampler_nearest_mirror_u;
    SamplerPtr sampler_linear_repeat;
    SamplerPtr sampler_linear_clamp;
    SamplerPtr sampler_trilinear_repeat;
    SamplerPtr sampler_trilinear_clamp;
    std::array<SamplerPtr, 2> sampler_anisotropic_repeat;
    std::array<SamplerPtr, 2> sampler_anisotropic_clamp;
    std::array<PipelinePtr, pipeline_table_size> pipelines;
    SizedBuffer vertex_buffer;
    SizedBuffer index_buffer;
    SizedBuffer instance_buffer;
    SizedBuffer corner_buffer;
    SizedBuffer line_buffer;
    BufferPtr model_lighting;
    MeshArena mesh_arena;
    std::vector<std::int16_t> model_lighting_table;
    TransferBufferPtr frame_upload;
    std::uint32_t frame_upload_capacity = 0;
    Frame replacement_frame;
    Frame background_frame;
    std::vector<PreparedInstance> prepared_instances;
    std::vector<std::uint32_t> prepared_base;
    std::array<UploadSlot, 3> upload_ring;
    std::uint64_t upload_index = 0;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    FrameStatistics statistics;
    // The textures whose last upload found every texel at full alpha (note_texture_opacity). A
    // texture made anew leaves it, so one that takes a released texture's address is not taken
    // for it.
    std::unordered_set<SDL_GPUTexture const*> opaque_textures;
    bool window_claimed = false;
    // Test seam: a pipeline whose key it accepts fails to build. Called from the worker too.
    std::function<bool(unsigned key)> fail_pipeline;

    ~Impl();

    SDL_GPUDevice* gpu() const { return device.get(); }
    PipelineShaders shaders() const
    {
        return {legacy_vertex.get(),
                legacy_fragment.get(),
                world_vertex.get(),
                world_mesh_vertex.get(),
                indexed_fragment.get(),
                untextured_fragment.get(),
                world_fragment.get(),
                world_indexed_fragment.get(),
                world_untextured_fragment.get(),
                world_unmasked_fragment.get(),
                world_unmasked_indexed_fragment.get()};
    }
    // Whether the batch takes the model vertex program: a world draw of model instances, outside the
    // reference mode.
    bool model_program(DrawBatch const& batch) const
    {
        return world_mesh_vertex != nullptr && batch.mesh != nullptr && batch.first_instance != -1;
    }
    // Whether the batch's alpha test can discard a fragment (alpha_test_can_discard): any test but
    // a world draw's of a texture whose upload found it opaque, with opaque colours.
    bool alpha_test_needed(DrawBatch const& batch, Frame const& frame) const
    {
        SDL_GPUTexture const* const texture = batch.binding.texture;
        bool const opaque_texels = texture != nullptr && opaque_textures.contains(texture);
        return alpha_test_can_discard(batch.binding, opaque_texels, batch_colours_opaque(batch, frame));
    }
    // The binding that a batch's pipeline is chosen by: its own, without the alpha test where
    // `alpha_tested` is false.
    static TextureBinding program_binding(TextureBinding binding, bool alpha_tested)
    {
        binding.alpha_test = alpha_tested ? binding.alpha_test : std::uint8_t{0};
        return binding;
    }
    // build_pipeline with the test seam; null on failure.
    SDL_GPUGraphicsPipeline* build(TextureBinding const& state, bool multisample, bool world,
                                   bool reference_world, bool counter_clockwise, bool untextured,
                                   bool model) const;
    // The pipeline of the binding's key and programs (untextured_program, model_program), made when
    // missing.
    SDL_GPUGraphicsPipeline* pipeline_for(TextureBinding const& state, bool multisample, bool world,
                                          bool reference_world, bool counter_clockwise, bool untextured,
                                          bool model);
    TexturePtr create_texture(std::uint32_t width, std::uint32_t height, SDL_GPUTextureFormat format,
                              SDL_GPUTextureUsageFlags usage, SDL_GPUSampleCount sample_count,
                              std::uint32_t levels);
    TransferBufferPtr create_transfer_buffer(std::uint32_t bytes, SDL_GPUTransferBufferUsage usage,
                                             std::string const& name) const;
    UploadSlot& acquire_upload_slot(std::uint32_t bytes, std::string const& name);
    // Calls need(binding, multisample, world, reference_world, counter_clockwise, untextured, model)
    // for each pipeline that draw(frame, ui_frame) binds, once per use, and with `both_forms` once
    // more for each draw's binding in its other sampling form and in the other fragment program,
    // textured or untextured (the renderer's own backgrounds are never indexed, and always textured),
    // and for a mesh's draw with the other vertex program, of models or not; std::out_of_range for a
    // bad reference-mode projection index.
    template <class Need>
    void for_each_frame_pipeline(Frame const& frame, bool ui_frame, bool both_forms, Need&& need) const;

    // Replaces each frame buffer smaller than its need with one of the need (`exact`) or of
    // grown_capacity(need); true when any was replaced. Throws like check_sdl, keeping the old set.
    bool grow_frame_buffers(FrameBufferBytes const& bytes, bool exact);
    // Makes the library's copies of the frame buffers that frames in flight write in turn.
    void make_frame_buffer_copies();
    // Colour, history and depth targets of this size; the multisampled ones are made again on use.
    void make_targets(std::uint32_t width, std::uint32_t height);
    bool draw(Frame const& frame, bool ui_frame);

    // The steps of draw (draw.cpp).
    // Validates the frame and builds each pipeline it binds, none for a copied alternative image.
    void prepare_frame_pipelines(Frame const& frame, bool ui_frame);
    // The targets of the swapchain's size; the multisampled ones too when `msaa`.
    void make_frame_targets(std::uint32_t width, std::uint32_t height, bool msaa);
    // Points context.frame at the caller's frame or at replacement_frame and sets the logical
    // viewport; the alternative image that is copied in place of any drawing, or null.
    SDL_GPUTexture* choose_frame(Frame const& caller_frame, DrawContext& context);
    // The history seed, UI background image or mirrored bars drawn before the frame.
    void build_background_frame(DrawContext& context);
    // Prepares the model instances and lays out the upload; the context's counts.
    UploadLayout plan_upload(DrawContext& context);
    // Grows the frame buffers and the staging buffer to the layout; their capacities in statistics.
    void grow_for_upload(UploadLayout const& layout);
    void upload_frame(CommandScope& scope, UploadLayout const& layout, Frame const& frame);
    // One pass, or with multisampling one before the resolve and one after it when a batch asks.
    void record_frame_passes(CommandScope& scope, DrawContext const& context);
    // Swaps the drawn target in as the presented one, or keeps the copied image.
    void keep_presented(SDL_GPUTexture* copied_image);
    void record_passes(CommandScope& scope, DrawContext const& context, SDL_GPUTexture* target, int pass,
                       bool resolve);
    std::vector<std::uint32_t> read_back_window();

    // The steps of the passes (passes.cpp). A PassRecorder issues each state of one render pass
    // only when it changes; a PassArea holds the pass's window-wide states.
    class PassRecorder;
    struct PassArea;
    // Binds the frame's vertex and index buffers, those that hold bytes.
    void bind_frame_buffers(SDL_GPURenderPass* pass, DrawContext const& context);
    // Draws the last presented picture into the multisampled target.
    void record_history_seed(CommandScope& scope, DrawContext const& context);
    void record_background(PassRecorder& recorder, DrawContext const& context, PassArea const& area);
    // `alpha_tested`: whether any batch of the merged draw needs its alpha test (alpha_test_needed).
    void record_batch(PassRecorder& recorder, DrawContext const& context, PassArea const& area,
                      DrawBatch const& batch, MergedDraw const& merged, bool alpha_tested, bool resolve);
    SDL_GPUSampler* sampler_for(TextureBinding const& binding, bool anisotropy_allowed) const;
};

template <class Need>
void Renderer::Impl::for_each_frame_pipeline(Frame const& frame, bool ui_frame, bool both_forms,
                                             Need&& need) const
{
    bool const msaa = !ui_frame && frame.allow_multisample != 0 && msaa_supported;
    TextureBinding background;
    background.depth_write = 1;
    if (msaa && frame.kind == FrameKind::scene) {
        need(background, true, false, false, false, false, false); // the colour history seed
    }
    if (frame.alternative_ui_image.present || frame.ui_background_image.present ||
        frame.backdrop != nullptr) {
        need(background, false, false, false, false, false, false);
    }
    for (DrawBatch const& batch : frame.draws) {
        bool const reference_world = batch.dynamic != 0 && world_shader_mode == 1;
        bool const counter_clockwise =
            reference_world && mirrors_winding(frame.projections.at(batch.projection));
        bool const multisample = msaa && batch.after_resolve == 0;
        bool const world = is_world(batch);
        bool const untextured = untextured_program(batch.binding);
        bool const model = model_program(batch);
        need(program_binding(batch.binding, alpha_test_needed(batch, frame)), multisample, world,
             reference_world, counter_clockwise, untextured, model);
        if (both_forms) {
            // Drawn later with a texture that has a transparent texel, the state keeps its test.
            need(batch.binding, multisample, world, reference_world, counter_clockwise, untextured, model);
            // A state drawn later with or without a texture, with the other kind, or by a mesh as
            // model instances or not, makes no pipeline then. An alpha-tested state takes the
            // textured program either way.
            bool const both_programs = world_mesh_vertex != nullptr && batch.mesh != nullptr;
            for (bool const as_model : {model, !model}) {
                if (as_model != model && !both_programs) {
                    continue;
                }
                TextureBinding const other = other_sampling_form(batch.binding);
                if (as_model != model) {
                    need(batch.binding, multisample, world, reference_world, counter_clockwise, untextured,
                         as_model);
                }
                need(other, multisample, world, reference_world, counter_clockwise, untextured, as_model);
                if (batch.binding.alpha_test == 0) {
                    need(batch.binding, multisample, world, reference_world, counter_clockwise, !untextured,
                         as_model);
                    need(other, multisample, world, reference_world, counter_clockwise, !untextured,
                         as_model);
                }
                if (world) {
                    // A textured world draw with and without the alpha test takes two programs.
                    TextureBinding tested = batch.binding;
                    tested.alpha_test = batch.binding.alpha_test != 0 ? 0 : 1;
                    need(tested, multisample, world, reference_world, counter_clockwise, false, as_model);
                }
            }
        }
    }
}

} // namespace varn::gpu
