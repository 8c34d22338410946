#pragma once

#include "gpu/frame.hpp"
#include "gpu/frame_statistics.hpp"
#include "gpu/release.hpp"
#include "gpu/texture_binding.hpp"
#include "gpu/upload_slot.hpp"

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace varn::gpu {

// The one GPU device of the process: swapchain of the window, shaders, samplers, the pipeline
// table, growable frame buffers, the upload ring, drawing and readback. Main thread only, except
// where a member says otherwise. Every other owner of objects of its device must go first.
class MeshArena;

class Renderer {
  public:
    // Claims `window`, draws into targets of the swapchain's format when it is B8G8R8A8 (R8G8B8A8
    // otherwise), prints the "Renderer: SDL GPU / ..." line, tests 2x multisampling, loads
    // the shaders ("world-reference.vert" for every world draw when world_shader_mode is 1), makes the
    // samplers and the white texture. Throws std::runtime_error through check_sdl, releasing what it made.
    Renderer(SDL_Window* window, int world_shader_mode);
    // Waits for the GPU, releases the window and every object in reverse order.
    ~Renderer();
    Renderer(Renderer const&) = delete;
    Renderer& operator=(Renderer const&) = delete;

    SDL_GPUDevice* device() const;
    SDL_Window* window() const;
    // 0 standard world program, 1 reference world program.
    int world_shader_mode() const;
    // Both scene formats support 2x multisampling on this device.
    bool msaa_supported() const;
    // The format of the window's colour targets (the swapchain's where it can be sampled and drawn).
    SDL_GPUTextureFormat colour_format() const;

    // A 2-D texture of one layer; throws "Create GPU texture (WxH, format N): ...".
    TexturePtr create_texture(std::uint32_t width, std::uint32_t height, SDL_GPUTextureFormat format,
                              SDL_GPUTextureUsageFlags usage, SDL_GPUSampleCount sample_count,
                              std::uint32_t levels) const;
    // What the last upload into `texture` found: every texel at full alpha or not (texture_upload.hpp
    // notes it for each upload). A world draw whose alpha test can then discard nothing takes a
    // program without it (alpha_test_can_discard).
    void note_texture_opacity(SDL_GPUTexture const* texture, bool opaque);
    // Whether the texture's last upload found every texel at full alpha; false for a texture made
    // since and never uploaded into, or one only drawn into.
    bool texture_opaque(SDL_GPUTexture const* texture) const;
    // A transfer buffer; throws "Create <name> transfer buffer (N bytes): ...".
    TransferBufferPtr create_transfer_buffer(std::uint32_t bytes, SDL_GPUTransferBufferUsage usage,
                                             std::string const& name) const;
    // Sets VSync or immediate presentation (VSync, with a line on standard error, when immediate is
    // unavailable; nothing when the mode is in effect already); returns whether VSync is in effect.
    // Throws "Set GPU presentation mode: ...".
    bool set_vsync(bool vsync);
    // The next upload ring slot, its previous use completed ("Wait for upload reuse") and its
    // transfer buffer at least `bytes` large. The caller fills it, submits and stores the fence.
    UploadSlot& acquire_upload_slot(std::uint32_t bytes, std::string const& name);
    // The shared storage of resident meshes without attributes (WorldMesh::create).
    MeshArena& mesh_arena();
    // Streams 640x480 RGBA pixels (1228800 bytes, rows packed) into level 0 of `texture` through
    // the upload ring ("texture upload 640x480"); throws as upload_texture (texture_upload.hpp).
    void upload_canvas_texture(SDL_GPUTexture* texture, void const* pixels);

    // Builds one pipeline; throws "Create GPU resource: ...".
    // `model`: with the vertex program of model instances (pipeline_key).
    PipelinePtr create_pipeline(TextureBinding const& state, bool multisample, bool world,
                                bool reference_world, bool counter_clockwise, bool model = false) const;
    // The table's pipeline of the key, created when missing; throws "Create GPU resource: ...".
    SDL_GPUGraphicsPipeline* pipeline_for(TextureBinding const& state, bool multisample, bool world,
                                          bool reference_world, bool counter_clockwise, bool model = false);
    // Creates on a worker every missing pipeline that draw(frame, ui_frame) would need and, for
    // each of the frame's draws, the pipelines of its binding in the other fragment program (textured
    // or untextured, untextured_program) and in the other sampling form too (plain
    // and indexed, other_sampling_form), so that a state later drawn with the other kind of texture
    // makes no pipeline then. Calls `progress` once and after every further 5 ms; rethrows a
    // worker failure (table unchanged) and lets an exception of `progress` through.
    // std::out_of_range for a bad reference-mode projection index.
    void prepare_pipelines(Frame const& frame, bool ui_frame, std::function<void()> const& progress);
    // Whether the pipeline table holds the key's pipeline.
    bool has_pipeline(unsigned key) const;

    // Validates, uploads, draws and presents one frame; false when the window has no swapchain
    // texture (minimised). Throws std::runtime_error for a bad frame (before any GPU work) or an
    // SDL failure.
    bool draw(Frame const& frame, bool ui_frame);
    // Whether a UI frame drawn now would show its alternative image: at any window size but 4:3.
    bool shows_alternative_image() const;
    // Counters of the last draw.
    FrameStatistics const& statistics() const;
    // The objects of this device alive now, by kind (every object made through the gpu library).
    LiveObjects live_objects() const;
    // Size of the current targets; 0 before the first presented draw.
    std::uint32_t target_width() const;
    std::uint32_t target_height() const;

    // The last presented image as 0xFF000000 | R << 16 | G << 8 | B pixels, rows from the top. A
    // frame that presented its alternative image as it is is read from that texture, which must
    // still exist. Throws "No drawable frame is available for readback" when none is valid.
    std::vector<std::uint32_t> read_back_window();

    // Uploads the 4096-entry model lighting table once ("Model lighting requires the recovered
    // 4096-entry angle table" for another count, "Model lighting table cannot change after
    // upload" for a different table later); a repeated identical table does nothing.
    void upload_model_lighting(std::int16_t const* table, std::size_t count);
    // The lighting storage buffer, null before the upload.
    SDL_GPUBuffer* model_lighting() const;
    // The uploaded table, empty before the upload.
    std::span<std::int16_t const> model_lighting_table() const;

    struct Impl;

  private:
    friend struct RendererAccess; // test access to the internals
    std::unique_ptr<Impl> impl_;
};

} // namespace varn::gpu
