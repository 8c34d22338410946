#include "gpu/batch_merge.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/renderer.hpp"
#include "gpu/renderer_impl.hpp"
#include "gpu/world_mesh.hpp"

#include <array>
#include <cstring>
#include <stdexcept>

namespace varn::gpu {

namespace {

using Block2d = std::array<float, 8>;

Block2d block_2d(float width, float height, float offset_x, float offset_y, float reference)
{
    return {width, height, offset_x, offset_y, 2.0f / width, -2.0f / height, reference, 0.0f};
}

bool same_viewport(SDL_GPUViewport const& a, SDL_GPUViewport const& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.min_depth == b.min_depth &&
           a.max_depth == b.max_depth;
}

// What the pass issued last; each state is issued again only when it changes.
struct PassCache {
    bool has_viewport = false;
    SDL_GPUViewport viewport{};
    bool has_scissor = false;
    SDL_Rect scissor{};
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUSampler* sampler = nullptr;
    std::size_t vertex_block_size = 0;
    std::array<std::uint8_t, 208> vertex_block{};
    bool has_draw_block = false;
    std::array<std::uint32_t, 4> draw_block{};
    std::array<SDL_GPUBuffer*, 4> storage{};
    bool has_storage = false;
    bool has_fragment_block = false;
    std::array<float, 12> fragment_block{};
};

} // namespace

void Renderer::Impl::record_passes(CommandScope& scope, DrawContext const& c, SDL_GPUTexture* target,
                                   int pass, bool resolve)
{
    Frame const& frame = *c.frame;
    float const reference_flag = world_shader_mode == 1 ? 1.0f : 0.0f;
    float const w = static_cast<float>(c.width);
    float const h = static_cast<float>(c.height);

    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    colour.clear_color = {frame.clear_colour[0], frame.clear_colour[1], frame.clear_colour[2],
                          frame.clear_colour[3]};
    colour.load_op = pass == 0 && !c.history ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
    // The seed pass already put the history into the multisampled target.
    if (pass == 0 && c.history) {
        colour.load_op = SDL_GPU_LOADOP_LOAD;
    }
    if (resolve) {
        colour.store_op = SDL_GPU_STOREOP_RESOLVE;
        colour.resolve_texture = draw_colour.get();
    } else {
        colour.store_op = SDL_GPU_STOREOP_STORE;
    }
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = resolve ? msaa_depth.get() : depth_target.get();
    depth.clear_depth = 1.0f;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_LOAD;
    depth.stencil_store_op = SDL_GPU_STOREOP_STORE;
    scope.render_pass = SDL_BeginGPURenderPass(scope.commands, &colour, 1, &depth);
    check_sdl(scope.render_pass != nullptr, "Begin GPU rendering");
    SDL_GPURenderPass* const rp = scope.render_pass;
    SDL_GPUCommandBuffer* const commands = scope.commands;

    if (c.has_vertex_bytes) {
        SDL_GPUBufferBinding binding{vertex_buffer.buffer.get(), 0};
        SDL_BindGPUVertexBuffers(rp, 0, &binding, 1);
    }
    if (c.has_index_bytes) {
        SDL_GPUBufferBinding binding{index_buffer.buffer.get(), 0};
        SDL_BindGPUIndexBuffer(rp, &binding, SDL_GPU_INDEXELEMENTSIZE_16BIT);
    }

    PassCache cache;
    auto set_viewport = [&](SDL_GPUViewport const& viewport) {
        if (!cache.has_viewport || !same_viewport(cache.viewport, viewport)) {
            SDL_SetGPUViewport(rp, &viewport);
            cache.viewport = viewport;
            cache.has_viewport = true;
            ++statistics.gpu_viewport_changes;
        }
    };
    auto set_scissor = [&](SDL_Rect const& scissor) {
        if (!cache.has_scissor || cache.scissor.x != scissor.x || cache.scissor.y != scissor.y ||
            cache.scissor.w != scissor.w || cache.scissor.h != scissor.h) {
            SDL_SetGPUScissor(rp, &scissor);
            cache.scissor = scissor;
            cache.has_scissor = true;
            ++statistics.gpu_scissor_changes;
        }
    };
    auto push_vertex_block = [&](void const* data, std::size_t size) {
        if (cache.vertex_block_size != size || std::memcmp(cache.vertex_block.data(), data, size) != 0) {
            SDL_PushGPUVertexUniformData(commands, 0, data, static_cast<Uint32>(size));
            std::memcpy(cache.vertex_block.data(), data, size);
            cache.vertex_block_size = size;
            ++statistics.gpu_vertex_uniform_pushes;
        }
    };
    auto bind_pipeline = [&](SDL_GPUGraphicsPipeline* pipeline) {
        if (cache.pipeline != pipeline) {
            SDL_BindGPUGraphicsPipeline(rp, pipeline);
            cache.pipeline = pipeline;
            ++statistics.gpu_pipeline_binds;
        }
    };
    auto bind_sampler = [&](SDL_GPUTexture* texture, SDL_GPUSampler* sampler) {
        if (cache.texture != texture || cache.sampler != sampler) {
            SDL_GPUTextureSamplerBinding binding{texture, sampler};
            SDL_BindGPUFragmentSamplers(rp, 0, &binding, 1);
            cache.texture = texture;
            cache.sampler = sampler;
            ++statistics.gpu_sampler_binds;
        }
    };
    auto push_fragment_block = [&](std::array<float, 12> const& block) {
        if (!cache.has_fragment_block || cache.fragment_block != block) {
            SDL_PushGPUFragmentUniformData(commands, 0, block.data(), sizeof(float) * block.size());
            cache.fragment_block = block;
            cache.has_fragment_block = true;
            ++statistics.gpu_fragment_uniform_pushes;
        }
    };
    std::array<float, 12> const default_fragment{0.0f, 0.0f, 200.0f / 255.0f, 1.0f};
    SDL_GPUViewport const full_viewport{0.0f, 0.0f, w, h, 0.0f, 1.0f};
    SDL_Rect const full_scissor{0, 0, static_cast<int>(c.width), static_cast<int>(c.height)};
    Block2d const full_block = block_2d(w, h, 0.0f, 0.0f, reference_flag);

    if (pass == 0 && !background_frame.vertices.empty() && !c.seed) {
        set_viewport(full_viewport);
        set_scissor(full_scissor);
        push_vertex_block(full_block.data(), sizeof full_block);
        bind_pipeline(pipelines[background_pipeline_key].get());
        if (frame.ui_background_image.present && c.background_image) {
            bind_sampler(frame.ui_background_image.texture, sampler_linear_clamp.get());
        } else {
            bind_sampler(frame.backdrop, sampler_nearest_mirror_u.get());
        }
        push_fragment_block(default_fragment);
        SDL_DrawGPUIndexedPrimitives(rp, c.background_indices, 1, c.frame_indices,
                                     static_cast<Sint32>(c.frame_vertices), 0);
        ++statistics.gpu_draw_calls;
    }

    SDL_GPUViewport pass_viewport = full_viewport;
    Block2d pass_block = full_block;
    LogicalViewport const& l = c.viewport;
    if (c.logical && !c.background_image) {
        pass_viewport = {l.x, l.y, 640.0f * l.scale, 480.0f * l.scale, 0.0f, 1.0f};
        pass_block = block_2d(640.0f, 480.0f, 0.0f, 0.0f, reference_flag);
    } else if (c.logical) {
        pass_block = block_2d(w / l.scale, h / l.scale, l.x / l.scale, l.y / l.scale, reference_flag);
    }

    std::span<DrawBatch const> const draws(frame.draws);
    std::size_t index = 0;
    while (index < draws.size()) {
        DrawBatch const& batch = draws[index];
        if (c.msaa && static_cast<int>(batch.after_resolve != 0) != pass) {
            ++index;
            continue;
        }
        MergedDraw const merged = merge_batches(draws, index);
        index = merged.end;

        Block2d block = pass_block;
        if (batch.clip) {
            ClipRect const& clip = *batch.clip;
            float const cw = static_cast<float>(clip.width);
            float const ch = static_cast<float>(clip.height);
            set_viewport({static_cast<float>(clip.x), static_cast<float>(clip.y), cw, ch, 0.0f, 1.0f});
            set_scissor({static_cast<int>(clip.x), static_cast<int>(clip.y), static_cast<int>(clip.width),
                         static_cast<int>(clip.height)});
            block = block_2d(cw, ch, 0.0f, 0.0f, reference_flag);
        } else {
            set_viewport(pass_viewport);
            set_scissor(full_scissor);
        }

        bool const world = batch.mesh != nullptr || batch.dynamic != 0;
        bool const model = batch.mesh != nullptr && batch.first_instance != -1;
        bool const lines = batch.dynamic != 0 && batch.binding.lines != 0;
        bool reference_world = false;
        bool counter_clockwise = false;
        if (!world) {
            push_vertex_block(block.data(), sizeof block);
        } else {
            WorldProjection const& projection = frame.projections.at(batch.projection);
            std::array<std::uint8_t, 208> world_block{};
            std::memcpy(world_block.data(), &projection, 112);
            std::array<float, 24> tail{};
            tail[0] = block[0];
            tail[1] = block[1];
            tail[2] = block[2];
            tail[3] = block[3];
            std::array<float, 16> const clip = clip_matrix(projection);
            std::copy(clip.begin(), clip.end(), tail.begin() + 4);
            tail[20] = block[4];
            tail[21] = block[5];
            tail[22] = reference_flag;
            tail[23] = 0.0f;
            std::memcpy(world_block.data() + 112, tail.data(), sizeof tail);
            push_vertex_block(world_block.data(), world_block.size());

            std::array<std::uint32_t, 4> draw_block{};
            SDL_GPUBuffer* geometry = nullptr;
            if (batch.mesh != nullptr) {
                geometry = batch.mesh->buffer;
                draw_block[0] = model ? 1 : 0;
                if (model) {
                    draw_block[1] =
                        prepared_base[batch.projection] + static_cast<std::uint32_t>(batch.first_instance);
                    draw_block[2] = batch.mesh->vertex_count();
                }
            } else {
                geometry = lines ? line_buffer.buffer.get() : corner_buffer.buffer.get();
                draw_block[0] = lines ? 2 : 3;
            }
            if (!cache.has_draw_block || cache.draw_block != draw_block) {
                SDL_PushGPUVertexUniformData(commands, 1, draw_block.data(), sizeof draw_block);
                cache.draw_block = draw_block;
                cache.has_draw_block = true;
                ++statistics.gpu_vertex_uniform_pushes;
            }
            std::array<SDL_GPUBuffer*, 4> storage{geometry, geometry, geometry, geometry};
            if (model) {
                storage[2] = instance_buffer.buffer.get();
                storage[3] = model_lighting.get();
            }
            if (!cache.has_storage || cache.storage != storage) {
                SDL_BindGPUVertexStorageBuffers(rp, 0, storage.data(), 4);
                cache.storage = storage;
                cache.has_storage = true;
                ++statistics.gpu_storage_buffer_binds;
            }
            if (batch.dynamic != 0 && world_shader_mode == 1) {
                reference_world = true;
                counter_clockwise = mirrors_winding(projection);
            }
        }

        bind_pipeline(pipeline_for(batch.binding, resolve, world, reference_world, counter_clockwise));

        TextureBinding const& b = batch.binding;
        SDL_GPUTexture* const texture = b.texture != nullptr ? b.texture : white_texture.get();
        SDL_GPUSampler* sampler = nullptr;
        bool anisotropic = false;
        if (b.mipmapped != 0) {
            sampler = b.clamp != 0 ? sampler_trilinear_clamp.get() : sampler_trilinear_repeat.get();
            if (b.anisotropy != 0 && !c.ui_frame && batch.after_resolve == 0) {
                std::size_t const level = b.anisotropy == 2 ? 1 : 0;
                sampler = b.clamp != 0 ? sampler_anisotropic_clamp[level].get()
                                       : sampler_anisotropic_repeat[level].get();
                anisotropic = true;
            }
        } else if (b.linear_filter != 0) {
            sampler = b.clamp != 0 ? sampler_linear_clamp.get() : sampler_linear_repeat.get();
        } else {
            sampler = b.clamp != 0 ? sampler_nearest_clamp.get() : sampler_nearest_repeat.get();
        }
        bind_sampler(texture, sampler);

        auto flag = [](std::uint8_t value) { return value != 0 ? 1.0f : 0.0f; };
        float indexed_term = 0.0f;
        if (world_shader_mode == 1 && b.alpha_test != 0) {
            indexed_term = b.indexed_point != 0 ? 1.0f : flag(b.indexed_linear);
        }
        push_fragment_block({0.0f, 0.0f, 200.0f / 255.0f, 1.0f, flag(b.alpha_test), flag(b.fragment_flag),
                             b.fragment_value, flag(b.indexed_point), indexed_term, flag(b.linear_filter),
                             flag(b.clamp), flag(b.indexed_linear)});

        if (!world) {
            SDL_DrawGPUIndexedPrimitives(rp, merged.count, 1, batch.first, batch.base_vertex, 0);
        } else {
            std::uint64_t count = merged.count;
            std::uint64_t first = buffer_first(batch);
            if (lines && reference_world) {
                if ((first + count) * 3 > 0xFFFFFFFFull) {
                    throw std::runtime_error("Reference line expansion exceeds GPU vertex addressing");
                }
                count *= 3;
                first *= 3;
            }
            SDL_DrawGPUPrimitives(rp, static_cast<Uint32>(count), merged.instance_count,
                                  static_cast<Uint32>(first), 0);
        }

        ++statistics.gpu_draw_calls;
        statistics.gpu_mipmapped_draw_calls += b.mipmapped != 0 ? 1 : 0;
        statistics.gpu_anisotropic_draw_calls += anisotropic ? 1 : 0;
        if (world) {
            ++statistics.gpu_world_draw_calls;
            if (model) {
                ++statistics.gpu_model_draw_calls;
                statistics.gpu_model_instances += merged.instance_count;
            }
            statistics.gpu_instanced_draw_calls += merged.instance_count > 1 ? 1 : 0;
            statistics.gpu_dynamic_draw_calls += batch.dynamic != 0 ? 1 : 0;
            statistics.gpu_dynamic_line_draw_calls += lines ? 1 : 0;
        }
    }
    scope.end_render_pass();
}

} // namespace varn::gpu
