/*
 * Sets up the window's GPU device with its long-lived shaders, samplers and buffers, and hands out
 * textures, transfer buffers and upload slots. The public methods mostly forward to one Impl,
 * which owns the device and the shared state. Objects are wrapped by adopt, so a throw at any step
 * of the constructor releases what was already made. Uploads take turns on a ring of slots guarded
 * by fences, and the model lighting table is accepted once and then stays fixed.
 */
#include "gpu/renderer.hpp"

#include "data/application_directory.hpp"
#include "data/utf8_path.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/command_scope.hpp"
#include "gpu/renderer_impl.hpp"
#include "gpu/shader_format.hpp"
#include "gpu/storage_upload.hpp"
#include "gpu/texture_upload.hpp"

#include <SDL3/SDL.h>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace varn::gpu {

namespace {

// The device property query exists only from SDL 3.4 on; a build against older headers returns the
// fallback for every name.
std::string property_text(SDL_GPUDevice* device, char const* name, char const* fallback)
{
#if SDL_VERSION_ATLEAST(3, 4, 0)
    SDL_PropertiesID const properties = SDL_GetGPUDeviceProperties(device);
    return SDL_GetStringProperty(properties, name, fallback);
#else
    (void)device;
    (void)name;
    return fallback;
#endif
}

// Reads the compiled file of the format the device accepts, from the shaders directory beside the
// application, and creates the shader from it. `world` selects the resource layout of the world
// vertex programs, not world drawing in general: the world fragment programs are loaded with
// false, because they too bind one sampler, one uniform buffer and no storage buffers.
ShaderPtr load_shader(SDL_GPUDevice* device, char const* name, SDL_GPUShaderStage stage, bool world)
{
    ShaderFormatChoice const choice = choose_shader_format(SDL_GetGPUShaderFormats(device));
    std::optional<std::filesystem::path> const directory = application_directory();
    check_sdl(directory.has_value(), "Locate compiled shaders");
    std::string const path =
        utf8_string(*directory / "shaders" / utf8_path(std::string(name) + choice.extension));
    std::size_t size = 0;
    void* const bytes = SDL_LoadFile(path.c_str(), &size);
    check_sdl(bytes != nullptr, "Load compiled shader");

    SDL_GPUShaderCreateInfo info{};
    info.code_size = size;
    info.code = static_cast<Uint8 const*>(bytes);
    info.entrypoint = choice.entry;
    info.format = choice.format;
    info.stage = stage;
    // SDL needs these counts to agree with what the compiled program declares, so a binding added
    // to a shader must be counted here as well.
    info.num_samplers = stage == SDL_GPU_SHADERSTAGE_FRAGMENT ? 1 : 0;
    info.num_storage_textures = 0;
    info.num_storage_buffers = world ? 4 : 0;
    info.num_uniform_buffers = world ? 2 : 1;
    ShaderPtr shader = adopt(device, SDL_CreateGPUShader(device, &info));
    // Freed before the result is checked, so that a failed creation does not leak the file's
    // bytes.
    SDL_free(bytes);
    check_sdl(shader != nullptr, "Create GPU resource");
    return shader;
}

// The address mode of u is separate so that a texture can mirror across and repeat down. A max_lod
// of 0 holds sampling to level 0, while FLT_MAX leaves every mip level reachable. An anisotropy of
// 0 turns anisotropic filtering off.
SamplerPtr make_sampler(SDL_GPUDevice* device, SDL_GPUFilter filter, SDL_GPUSamplerMipmapMode mip,
                        SDL_GPUSamplerAddressMode u, SDL_GPUSamplerAddressMode vw, float max_lod,
                        float anisotropy)
{
    SDL_GPUSamplerCreateInfo info{};
    info.min_filter = filter;
    info.mag_filter = filter;
    info.mipmap_mode = mip;
    info.address_mode_u = u;
    info.address_mode_v = vw;
    info.address_mode_w = vw;
    info.mip_lod_bias = 0.0f;
    info.max_anisotropy = anisotropy;
    info.enable_anisotropy = anisotropy > 0.0f;
    info.enable_compare = false;
    info.min_lod = 0.0f;
    info.max_lod = max_lod;
    SamplerPtr sampler = adopt(device, SDL_CreateGPUSampler(device, &info));
    check_sdl(sampler != nullptr, "Create GPU resource");
    return sampler;
}

} // namespace

Renderer::Impl::~Impl()
{
    // This also runs when the Renderer constructor throws, so the device may be null and the
    // window unclaimed. The wait comes first because submitted work may still use the window's
    // swapchain and the objects that the members release afterwards.
    if (device != nullptr) {
        SDL_WaitForGPUIdle(device.get());
        if (window_claimed) {
            SDL_ReleaseWindowFromGPUDevice(device.get(), window);
        }
    }
    // The members then go in reverse declaration order, array elements from the last to the first:
    // the upload ring (each slot's fence before its buffer), the frames, the buffers, the pipelines
    // from slot 16383 down, the samplers, the shaders, the textures and finally the device.
}

Renderer::Renderer(SDL_Window* window, int world_shader_mode) : impl_(std::make_unique<Impl>())
{
    Impl& r = *impl_;
    // Any value other than 1 becomes the standard mode 0.
    r.world_shader_mode = static_cast<std::uint8_t>(world_shader_mode == 1 ? 1 : 0);
    r.window = window;
    // The formats listed are those the application can supply shaders in. The null name leaves the
    // choice of driver to SDL.
    r.device.reset(SDL_CreateGPUDevice(
        SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL | SDL_GPU_SHADERFORMAT_MSL, false, nullptr));
    check_sdl(r.device != nullptr, "Create SDL GPU device");
    SDL_GPUDevice* const device = r.gpu();

    check_sdl(SDL_ClaimWindowForGPUDevice(device, window), "Claim GPU window");
    // Set only after the claim succeeded, so that the destructor never gives back a window the
    // device does not hold.
    r.window_claimed = true;
    // The swapchain format can be asked for only once the window is claimed. It is settled before
    // the multisample test and the targets below, which depend on colour_format.
    SDL_GPUTextureFormat const swapchain = SDL_GetGPUSwapchainTextureFormat(device, window);
    if (swapchain == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM &&
        SDL_GPUTextureSupportsFormat(device, swapchain, SDL_GPU_TEXTURETYPE_2D,
                                     SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET)) {
        r.colour_format = swapchain;
    }

    // SDL returns null when no video driver is initialised, and a null character pointer must not
    // be streamed.
    char const* video = SDL_GetCurrentVideoDriver();
    std::cout << "Renderer: SDL GPU / " << SDL_GetGPUDeviceDriver(device) << " / "
              << property_text(device, "SDL.gpu.device.name", "unknown adapter") << " / "
              << property_text(device, "SDL.gpu.device.driver_version", "unknown driver version")
              << " / video " << (video != nullptr ? video : "") << '\n'
              << std::flush;

    // Colour and depth attachments of one pass must have the same sample count, so support for
    // only one of the two formats is not enough.
    r.msaa_supported =
        SDL_GPUTextureSupportsSampleCount(device, r.colour_format, SDL_GPU_SAMPLECOUNT_2) &&
        SDL_GPUTextureSupportsSampleCount(device, SDL_GPU_TEXTUREFORMAT_D16_UNORM, SDL_GPU_SAMPLECOUNT_2);
    if (!r.msaa_supported) {
        std::clog << "2x MSAA unavailable for scene color/depth; Mega uses single-sample scene rendering\n";
    }

    r.legacy_vertex = load_shader(device, "legacy.vert", SDL_GPU_SHADERSTAGE_VERTEX, false);
    r.legacy_fragment = load_shader(device, "legacy.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.indexed_fragment = load_shader(device, "legacy-indexed.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.untextured_fragment =
        load_shader(device, "legacy-untextured.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.world_fragment = load_shader(device, "world.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.world_indexed_fragment = load_shader(device, "world-indexed.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.world_untextured_fragment =
        load_shader(device, "world-untextured.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.world_unmasked_fragment =
        load_shader(device, "world-unmasked.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.world_unmasked_indexed_fragment =
        load_shader(device, "world-unmasked-indexed.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, false);
    r.world_vertex = load_shader(device, r.world_shader_mode == 1 ? "world-reference.vert" : "world.vert",
                                 SDL_GPU_SHADERSTAGE_VERTEX, true);
    // In reference mode world_mesh_vertex stays null, so code that builds pipelines must not ask
    // for it there.
    if (r.world_shader_mode != 1) {
        r.world_mesh_vertex = load_shader(device, "world-mesh.vert", SDL_GPU_SHADERSTAGE_VERTEX, true);
    }

    auto const nearest = SDL_GPU_FILTER_NEAREST;
    auto const linear = SDL_GPU_FILTER_LINEAR;
    auto const mip_nearest = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    auto const mip_linear = SDL_GPU_SAMPLERMIPMAPMODE_LINEAR;
    auto const repeat = SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
    auto const clamp = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    auto const mirror = SDL_GPU_SAMPLERADDRESSMODE_MIRRORED_REPEAT;
    r.sampler_nearest_repeat = make_sampler(device, nearest, mip_nearest, repeat, repeat, 0.0f, 0.0f);
    r.sampler_nearest_clamp = make_sampler(device, nearest, mip_nearest, clamp, clamp, 0.0f, 0.0f);
    r.sampler_nearest_mirror_u = make_sampler(device, nearest, mip_nearest, mirror, repeat, 0.0f, 0.0f);
    r.sampler_linear_repeat = make_sampler(device, linear, mip_nearest, repeat, repeat, 0.0f, 0.0f);
    r.sampler_linear_clamp = make_sampler(device, linear, mip_nearest, clamp, clamp, 0.0f, 0.0f);
    r.sampler_trilinear_repeat = make_sampler(device, linear, mip_linear, repeat, repeat, FLT_MAX, 0.0f);
    r.sampler_trilinear_clamp = make_sampler(device, linear, mip_linear, clamp, clamp, FLT_MAX, 0.0f);
    // Index 0 holds the 2x samplers and index 1 the 4x ones.
    r.sampler_anisotropic_repeat[0] = make_sampler(device, linear, mip_linear, repeat, repeat, FLT_MAX, 2.0f);
    r.sampler_anisotropic_clamp[0] = make_sampler(device, linear, mip_linear, clamp, clamp, FLT_MAX, 2.0f);
    r.sampler_anisotropic_repeat[1] = make_sampler(device, linear, mip_linear, repeat, repeat, FLT_MAX, 4.0f);
    r.sampler_anisotropic_clamp[1] = make_sampler(device, linear, mip_linear, clamp, clamp, FLT_MAX, 4.0f);

    r.white_texture = r.create_texture(1, 1, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                       SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    // All four bytes are equal, so the texel is opaque white whatever the channel order.
    std::uint32_t const white = 0xffffffffu;
    upload_texture(*this, r.white_texture.get(), &white, 1, 1, 1);

    // Everything that lives as long as the renderer is made now, before any menu or race object,
    // so that it lies together at the start of the graphics library's first memory block. Made
    // among them, it would leave that block with holes once they are released, and the library
    // compacts blocks with holes when it needs a fresh one: a compaction can leave live objects
    // behind in a block it never allocates from again, resident for good.
    int width = 0;
    int height = 0;
    // A window without a pixel size, such as a minimised one, gets no targets here, since a
    // texture cannot have a zero side.
    if (SDL_GetWindowSizeInPixels(window, &width, &height) && width > 0 && height > 0) {
        r.make_targets(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
    // The buffers must exist before make_frame_buffer_copies, which uploads into each of them.
    r.grow_frame_buffers(frame_buffer_reserve, true);
    r.make_frame_buffer_copies();
    r.model_lighting = create_storage_buffer(device, model_lighting_bytes, "Create model lighting table");
}

void Renderer::Impl::make_frame_buffer_copies()
{
    // Each frame writes its buffers in cycling mode: the library gives a write the buffer's first
    // copy no submitted frame still reads, and makes a new copy when there is none. Writing each
    // buffer several times in one command buffer makes those copies now, while nothing else is.
    constexpr int copies = 3;
    constexpr std::uint32_t bytes = 16;
    TransferBufferPtr const source =
        create_transfer_buffer(bytes, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, "frame copies");
    CommandScope scope(SDL_AcquireGPUCommandBuffer(gpu()));
    check_sdl(scope.commands != nullptr, "Acquire frame buffer copy commands");
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    check_sdl(scope.copy_pass != nullptr, "Begin frame buffer copies");
    for (SizedBuffer const* buffer :
         {&vertex_buffer, &index_buffer, &instance_buffer, &corner_buffer, &line_buffer}) {
        // The first write can use the copy the buffer already has. The second and third find the
        // earlier ones held by this unsubmitted command buffer and need new ones, which makes
        // three copies in all. Passing true for cycling is what brings this about; with false each
        // write would go to the same copy.
        for (int i = 0; i < copies; ++i) {
            SDL_GPUTransferBufferLocation const from{source.get(), 0};
            SDL_GPUBufferRegion const to{buffer->buffer.get(), 0, bytes};
            SDL_UploadToGPUBuffer(scope.copy_pass, &from, &to, true);
        }
    }
    scope.end_copy_pass();
    check_sdl(SDL_SubmitGPUCommandBuffer(scope.take()), "Submit frame buffer copies");
    // Once the GPU is idle no copy is in use any more, so the first frames can take these instead
    // of making further ones.
    check_sdl(SDL_WaitForGPUIdle(gpu()), "Wait for frame buffer copies");
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Impl.
Renderer::~Renderer() = default;

SDL_GPUDevice* Renderer::device() const
{
    return impl_->gpu();
}
SDL_Window* Renderer::window() const
{
    return impl_->window;
}
int Renderer::world_shader_mode() const
{
    return impl_->world_shader_mode;
}
bool Renderer::msaa_supported() const
{
    return impl_->msaa_supported;
}
SDL_GPUTextureFormat Renderer::colour_format() const
{
    return impl_->colour_format;
}

TexturePtr Renderer::Impl::create_texture(std::uint32_t width, std::uint32_t height,
                                          SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage,
                                          SDL_GPUSampleCount sample_count, std::uint32_t levels)
{
    std::string const step = "Create GPU texture (" + std::to_string(width) + "x" + std::to_string(height) +
                             ", format " + std::to_string(static_cast<int>(format)) + ")";
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = width;
    info.height = height;
    info.layer_count_or_depth = 1;
    info.num_levels = levels;
    info.sample_count = sample_count;
    TexturePtr texture = adopt(gpu(), SDL_CreateGPUTexture(gpu(), &info));
    check_sdl(texture != nullptr, step.c_str());
    // Opacity notes are keyed by address, and a new texture may get the address of a released one.
    // Without this erase it could inherit the old texture's opaque mark before anything was
    // uploaded into it.
    opaque_textures.erase(texture.get());
    return texture;
}

// Const only on the surface: impl_ points to a mutable Impl, whose set of opaque textures this
// call may change.
TexturePtr Renderer::create_texture(std::uint32_t width, std::uint32_t height, SDL_GPUTextureFormat format,
                                    SDL_GPUTextureUsageFlags usage, SDL_GPUSampleCount sample_count,
                                    std::uint32_t levels) const
{
    return impl_->create_texture(width, height, format, usage, sample_count, levels);
}

void Renderer::note_texture_opacity(SDL_GPUTexture const* texture, bool opaque)
{
    // Only opaque textures are stored, so a texture missing from the set counts as not opaque,
    // which is also the answer for one never noted.
    if (opaque) {
        impl_->opaque_textures.insert(texture);
    } else {
        impl_->opaque_textures.erase(texture);
    }
}

bool Renderer::texture_opaque(SDL_GPUTexture const* texture) const
{
    return impl_->opaque_textures.contains(texture);
}

TransferBufferPtr Renderer::Impl::create_transfer_buffer(std::uint32_t bytes,
                                                         SDL_GPUTransferBufferUsage usage,
                                                         std::string const& name) const
{
    std::string const step = "Create " + name + " transfer buffer (" + std::to_string(bytes) + " bytes)";
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = usage;
    info.size = bytes;
    TransferBufferPtr buffer = adopt(gpu(), SDL_CreateGPUTransferBuffer(gpu(), &info));
    check_sdl(buffer != nullptr, step.c_str());
    return buffer;
}

TransferBufferPtr Renderer::create_transfer_buffer(std::uint32_t bytes, SDL_GPUTransferBufferUsage usage,
                                                   std::string const& name) const
{
    return impl_->create_transfer_buffer(bytes, usage, name);
}

// Slots are handed out in rotation, so the wait blocks only when the GPU is still reading an
// upload made a full turn of the ring ago. The returned reference is to be used before the ring
// comes round to the same slot again. `name` only labels a newly made buffer in error messages.
UploadSlot& Renderer::Impl::acquire_upload_slot(std::uint32_t bytes, std::string const& name)
{
    UploadSlot& slot = upload_ring[upload_index];
    upload_index = (upload_index + 1) % upload_ring.size();
    if (slot.fence != nullptr) {
        SDL_GPUFence* fence = slot.fence.get();
        check_sdl(SDL_WaitForGPUFences(gpu(), true, &fence, 1), "Wait for upload reuse");
        // Dropped at once, so that a caller that fails before submitting does not leave a finished
        // fence behind as if it belonged to a new upload.
        slot.fence.reset();
    }
    // Buffers grow and never shrink: a slot of 1000 bytes serves a request for 400 as it is and is
    // replaced for one of 1500. The capacity is written after the creation, so a throw leaves the
    // old buffer with its right size. Replacing it is possible because the wait above has ended
    // its last use.
    if (slot.capacity < bytes) {
        slot.buffer = create_transfer_buffer(bytes, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, name);
        slot.capacity = bytes;
    }
    return slot;
}

UploadSlot& Renderer::acquire_upload_slot(std::uint32_t bytes, std::string const& name)
{
    return impl_->acquire_upload_slot(bytes, name);
}

MeshArena& Renderer::mesh_arena()
{
    return impl_->mesh_arena;
}

bool Renderer::set_vsync(bool vsync)
{
    SDL_GPUPresentMode mode = vsync ? SDL_GPU_PRESENTMODE_VSYNC : SDL_GPU_PRESENTMODE_IMMEDIATE;
    // SDL guarantees VSync on every claimed window, so the fallback applies to a request for
    // immediate mode.
    if (!SDL_WindowSupportsGPUPresentMode(impl_->gpu(), impl_->window, mode)) {
        std::cerr << "Requested immediate presentation is unavailable; using VSync\n";
        mode = SDL_GPU_PRESENTMODE_VSYNC;
    }
    // Setting the mode in effect would only make the swapchain again.
    if (mode != impl_->present_mode) {
        check_sdl(SDL_SetGPUSwapchainParameters(impl_->gpu(), impl_->window, SDL_GPU_SWAPCHAINCOMPOSITION_SDR,
                                                mode),
                  "Set GPU presentation mode");
        // Recorded only after SDL accepted the change, so a failed attempt is tried again by the
        // next call.
        impl_->present_mode = mode;
    }
    return mode == SDL_GPU_PRESENTMODE_VSYNC;
}

FrameStatistics const& Renderer::statistics() const
{
    return impl_->statistics;
}
LiveObjects Renderer::live_objects() const
{
    // The qualification is needed because the member's name hides the free function.
    return gpu::live_objects(impl_->gpu());
}
std::uint32_t Renderer::target_width() const
{
    return impl_->target_width;
}
std::uint32_t Renderer::target_height() const
{
    return impl_->target_height;
}

bool Renderer::draw(Frame const& frame, bool ui_frame)
{
    return impl_->draw(frame, ui_frame);
}
std::vector<std::uint32_t> Renderer::read_back_window()
{
    return impl_->read_back_window();
}

// The table doubles as the record that the upload happened: empty means not yet. The count is
// checked before the table is read, which makes the later comparison one between equal lengths.
void Renderer::upload_model_lighting(std::int16_t const* table, std::size_t count)
{
    Impl& r = *impl_;
    if (count != 4096) {
        throw std::runtime_error("Model lighting requires the recovered 4096-entry angle table");
    }
    if (!r.model_lighting_table.empty()) {
        if (std::memcmp(r.model_lighting_table.data(), table, count * sizeof(std::int16_t)) == 0) {
            return;
        }
        throw std::runtime_error("Model lighting table cannot change after upload");
    }
    // Each entry is sign-extended to 32 bits for the storage buffer, so -2 stays -2 and 4096
    // entries take 16384 bytes. The copy kept on the CPU stays at 16 bits.
    std::vector<std::int32_t> widened(table, table + count);
    upload_to_storage_buffer(*this, r.model_lighting.get(), {std::as_bytes(std::span(widened))},
                             {.create = "Create model lighting table",
                              .slot = "model lighting",
                              .map = "Map model lighting upload",
                              .acquire = "Acquire model lighting upload commands",
                              .begin = "Begin model lighting copy",
                              .submit = "Submit model lighting upload"});
    // Stored last, so that an upload that throws leaves the table empty and the call can be
    // repeated.
    r.model_lighting_table.assign(table, table + count);
}

SDL_GPUBuffer* Renderer::model_lighting() const
{
    // The buffer exists from construction on, but is withheld until its contents have been
    // uploaded.
    return impl_->model_lighting_table.empty() ? nullptr : impl_->model_lighting.get();
}

std::span<std::int16_t const> Renderer::model_lighting_table() const
{
    // The span refers to the renderer's own storage and must not outlive it. A filled table is
    // never assigned again, so the view stays valid until then, but an empty span taken earlier
    // does not show a later upload.
    return impl_->model_lighting_table;
}

} // namespace varn::gpu
