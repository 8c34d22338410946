/*
 * Records a frame's render passes: the copy of the colour history into the multisampled target,
 * the background, and the batches in frame order, merged where merge_batches allows. record_passes
 * makes one PassRecorder per pass, and record_batch sends its states through it, so a state costs
 * an SDL call and a count only when it changes. BatchKind is worked out once per batch and steers
 * its uniform blocks, storage buffers, pipeline and draw counts. A batch's states must be set
 * before its draw is issued.
 */
#include "gpu/batch_merge.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/renderer.hpp"
#include "gpu/renderer_impl.hpp"
#include "gpu/world_mesh.hpp"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace varn::gpu {

namespace {

using Block2d = std::array<float, 8>;
using FragmentBlock = std::array<float, 12>;
using DrawBlock = std::array<std::uint32_t, 4>;
using StorageSet = std::array<SDL_GPUBuffer*, 4>;

// Elements 4 and 5 scale pixels to a range two units wide, with y turned over: 640x480 gives
// 0.003125 and about -0.004167. A zero width or height would make them infinite.
Block2d block_2d(float width, float height, float offset_x, float offset_y, float reference)
{
    return {width, height, offset_x, offset_y, 2.0f / width, -2.0f / height, reference, 0.0f};
}

// The fragment block of a plain draw: no alpha test, no indexed sampling.
constexpr FragmentBlock plain_fragment_block{0.0f, 0.0f, 200.0f / 255.0f, 1.0f};

// The world vertex program's block: the projection's leading bytes, then this tail.
struct WorldBlockTail {
    std::array<float, 4> area;  // the 2D block's size and offset
    std::array<float, 16> clip; // clip_matrix of the projection
    std::array<float, 2> scale; // the 2D block's pixel scale
    float reference = 0.0f;
    float unused = 0.0f;
};
// The number of bytes copied from the start of a WorldProjection, which must be at least this
// large.
constexpr std::size_t world_projection_bytes = 112;
constexpr std::size_t world_block_bytes = world_projection_bytes + sizeof(WorldBlockTail);
// The tail is 16 + 64 + 8 + 4 + 4 = 96 bytes without padding. A change to its members stops the
// build here instead of shifting what the shader reads.
static_assert(world_block_bytes == 208);
using WorldBlock = std::array<std::uint8_t, world_block_bytes>;

// The first word of the world draw block: where the world vertex program reads its corners.
constexpr std::uint32_t draw_mesh = 0;
// Only this kind fills words 1 and 2, with the first prepared record and the mesh's vertex count;
// the others leave them zero.
constexpr std::uint32_t draw_model = 1;
constexpr std::uint32_t draw_lines = 2;
constexpr std::uint32_t draw_corners = 3;

// A world batch's first and count run over two invocations per stored triangle corner.
constexpr std::uint64_t invocations_per_corner = 2;

// What one batch draws from, read from its fields.
struct BatchKind {
    bool world = false;
    bool model = false;
    bool lines = false;
    bool reference_world = false; // a dynamic world draw of the reference shaders
};

// The line flag counts only for dynamic batches, so a mesh batch is drawn as triangles whatever
// its binding says. Likewise, a mesh batch is not a reference world draw even in shader mode 1.
BatchKind batch_kind(DrawBatch const& batch, std::uint8_t world_shader_mode)
{
    BatchKind kind;
    kind.world = is_world(batch);
    kind.model = batch.mesh != nullptr && batch.first_instance != -1;
    kind.lines = batch.dynamic != 0 && batch.binding.lines != 0;
    kind.reference_world = batch.dynamic != 0 && world_shader_mode == 1;
    return kind;
}

// Joins the projection's first 112 bytes and the tail into one block. Copying by bytes keeps the
// layout exact, and lets push_vertex_block compare whole blocks with memcmp.
WorldBlock world_vertex_block(WorldProjection const& projection, Block2d const& block, float reference_flag)
{
    WorldBlockTail tail;
    tail.area = {block[0], block[1], block[2], block[3]};
    tail.clip = clip_matrix(projection);
    tail.scale = {block[4], block[5]};
    tail.reference = reference_flag;
    WorldBlock out{};
    std::memcpy(out.data(), &projection, world_projection_bytes);
    std::memcpy(out.data() + world_projection_bytes, &tail, sizeof tail);
    return out;
}

FragmentBlock batch_fragment_block(TextureBinding const& b, std::uint8_t world_shader_mode)
{
    auto flag = [](std::uint8_t value) { return value != 0 ? 1.0f : 0.0f; };
    // Stays zero unless shader mode 1 meets an alpha test; then either indexed sampling flag makes
    // it 1.
    float indexed_term = 0.0f;
    if (world_shader_mode == 1 && b.alpha_test != 0) {
        indexed_term = b.indexed_point != 0 ? 1.0f : flag(b.indexed_linear);
    }
    // The first four values equal those of plain_fragment_block, whose other eight are zero.
    return {0.0f,
            0.0f,
            200.0f / 255.0f,
            1.0f,
            flag(b.alpha_test),
            flag(b.fragment_flag),
            b.fragment_value,
            flag(b.indexed_point),
            indexed_term,
            flag(b.linear_filter),
            flag(b.clamp),
            flag(b.indexed_linear)};
}

void issue_batch_draw(SDL_GPURenderPass* rp, DrawBatch const& batch, MergedDraw const& merged, BatchKind kind)
{
    // 2-D batches go through the index buffer as a single instance. World batches use no index
    // buffer; their program reads corners from the bound storage.
    if (!kind.world) {
        SDL_DrawGPUIndexedPrimitives(rp, merged.count, 1, batch.first, batch.base_vertex, 0);
        return;
    }
    std::uint64_t count = merged.count;
    std::uint64_t first = buffer_first(batch);
    if (!kind.lines) {
        // A batch counts six invocations a stored triangle; the program shades one a corner, so the
        // driver shades and sets up no degenerate half.
        count /= invocations_per_corner;
        // Two triangles stored from corner 6 have first 12 and count 12 in the batch, and are
        // drawn as first 6, count 6.
        first /= invocations_per_corner;
    } else if (kind.reference_world) {
        // The reference shaders take three vertices per line end: a line at end 10 becomes 6
        // vertices from 30. The test is made in 64 bits, before the casts to Uint32 could cut the
        // values short.
        if ((first + count) * 3 > 0xFFFFFFFFull) {
            throw std::runtime_error("Reference line expansion exceeds GPU vertex addressing");
        }
        count *= 3;
        first *= 3;
    }
    SDL_DrawGPUPrimitives(rp, static_cast<Uint32>(count), merged.instance_count, static_cast<Uint32>(first),
                          0);
}

// Counts issued draws, not batches: several batches merged into one draw add one call, while the
// model instance counter adds all the instances of that draw.
void count_batch_draw(FrameStatistics& statistics, DrawBatch const& batch, MergedDraw const& merged,
                      BatchKind kind, bool anisotropic)
{
    ++statistics.gpu_draw_calls;
    statistics.gpu_mipmapped_draw_calls += batch.binding.mipmapped != 0 ? 1 : 0;
    statistics.gpu_anisotropic_draw_calls += anisotropic ? 1 : 0;
    if (!kind.world) {
        return;
    }
    ++statistics.gpu_world_draw_calls;
    if (kind.model) {
        ++statistics.gpu_model_draw_calls;
        statistics.gpu_model_instances += merged.instance_count;
    }
    statistics.gpu_instanced_draw_calls += merged.instance_count > 1 ? 1 : 0;
    statistics.gpu_dynamic_draw_calls += batch.dynamic != 0 ? 1 : 0;
    statistics.gpu_dynamic_line_draw_calls += kind.lines ? 1 : 0;
}

} // namespace

namespace {

// The SDL structs have no operator==, so they need overloads of their own. These must stay
// declared above IssuedState: the structs belong to the global namespace, so a lookup by argument
// would not find overloads that come later.
bool same_state(SDL_GPUViewport const& a, SDL_GPUViewport const& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.min_depth == b.min_depth &&
           a.max_depth == b.max_depth;
}

bool same_state(SDL_Rect const& a, SDL_Rect const& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

template <class T> bool same_state(T const& a, T const& b)
{
    return a == b;
}

// A state as the pass issued it last.
template <class T> class IssuedState {
  public:
    // With nothing held, the first call of changes returns true even for an all-zero state.
    IssuedState() = default;
    // As if `initial` had been issued.
    explicit IssuedState(T initial) : held_(true), value_(initial) {}

    // True, keeping `next`, when nothing was issued yet or `next` differs from the last.
    bool changes(T const& next)
    {
        // held_ is tested first, because value_ starts out zeroed and would otherwise pass for a
        // state already issued.
        if (held_ && same_state(value_, next)) {
            return false;
        }
        value_ = next;
        held_ = true;
        return true;
    }

  private:
    bool held_ = false;
    T value_{};
};

using SampledTexture = std::pair<SDL_GPUTexture*, SDL_GPUSampler*>;

} // namespace

// One render pass's states; each is issued again, and counted, only when it changes.
class Renderer::Impl::PassRecorder {
  public:
    // Borrows all three, which must outlive the recorder. Use one recorder per render pass:
    // viewport, scissor and bindings do not carry over to the next pass, so remembered values
    // would wrongly suppress calls there.
    PassRecorder(SDL_GPURenderPass* pass, SDL_GPUCommandBuffer* commands, FrameStatistics& statistics)
        : pass_(pass), commands_(commands), statistics_(statistics)
    {
    }

    SDL_GPURenderPass* pass() const { return pass_; }

    void set_viewport(SDL_GPUViewport const& viewport)
    {
        if (viewport_.changes(viewport)) {
            SDL_SetGPUViewport(pass_, &viewport);
            ++statistics_.gpu_viewport_changes;
        }
    }

    void set_scissor(SDL_Rect const& scissor)
    {
        if (scissor_.changes(scissor)) {
            SDL_SetGPUScissor(pass_, &scissor);
            ++statistics_.gpu_scissor_changes;
        }
    }

    // The 2D or world block, of its own size.
    void push_vertex_block(void const* data, std::size_t size)
    {
        // The 32-byte 2D block and the 208-byte world block share uniform slot 0 and this one
        // copy. Comparing sizes first forces a push when the kind of batch changes, even if the
        // leading bytes agree. size must not exceed 208, the room in vertex_block_.
        if (vertex_block_size_ != size || std::memcmp(vertex_block_.data(), data, size) != 0) {
            SDL_PushGPUVertexUniformData(commands_, 0, data, static_cast<Uint32>(size));
            std::memcpy(vertex_block_.data(), data, size);
            vertex_block_size_ = size;
            ++statistics_.gpu_vertex_uniform_pushes;
        }
    }

    // Uses slot 1, so it can change while the larger block in slot 0 stays as it is.
    void push_draw_block(DrawBlock const& block)
    {
        if (draw_block_.changes(block)) {
            SDL_PushGPUVertexUniformData(commands_, 1, block.data(), sizeof block);
            ++statistics_.gpu_vertex_uniform_pushes;
        }
    }

    void bind_storage(StorageSet const& storage)
    {
        // The set is compared as a whole: one differing buffer binds all four again.
        if (storage_.changes(storage)) {
            SDL_BindGPUVertexStorageBuffers(pass_, 0, storage.data(), 4);
            ++statistics_.gpu_storage_buffer_binds;
        }
    }

    void bind_pipeline(SDL_GPUGraphicsPipeline* pipeline)
    {
        if (pipeline_.changes(pipeline)) {
            SDL_BindGPUGraphicsPipeline(pass_, pipeline);
            ++statistics_.gpu_pipeline_binds;
        }
    }

    // Whether a texture is bound in this pass.
    bool has_sampler() const { return bound_texture_; }

    void bind_sampler(SDL_GPUTexture* texture, SDL_GPUSampler* sampler)
    {
        // Set even when the pair is unchanged, since record_batch asks has_sampler whether it may
        // leave the sampler alone.
        bound_texture_ = true;
        // Texture and sampler are compared as a pair, so the same texture with another sampler is
        // bound again.
        if (sampled_.changes({texture, sampler})) {
            SDL_GPUTextureSamplerBinding binding{texture, sampler};
            SDL_BindGPUFragmentSamplers(pass_, 0, &binding, 1);
            ++statistics_.gpu_sampler_binds;
        }
    }

    void push_fragment_block(FragmentBlock const& block)
    {
        // Floats are compared by value, so a block holding a NaN counts as changed each time.
        if (fragment_block_.changes(block)) {
            SDL_PushGPUFragmentUniformData(commands_, 0, block.data(), sizeof(float) * block.size());
            ++statistics_.gpu_fragment_uniform_pushes;
        }
    }

  private:
    SDL_GPURenderPass* pass_;
    SDL_GPUCommandBuffer* commands_;
    FrameStatistics& statistics_;
    IssuedState<SDL_GPUViewport> viewport_;
    IssuedState<SDL_Rect> scissor_;
    // Zero matches no real block size, so the first block of a pass is pushed whatever it holds.
    std::size_t vertex_block_size_ = 0;
    WorldBlock vertex_block_{};
    IssuedState<DrawBlock> draw_block_;
    IssuedState<StorageSet> storage_;
    // A pass starts with no pipeline and no texture bound.
    IssuedState<SDL_GPUGraphicsPipeline*> pipeline_{nullptr};
    IssuedState<SampledTexture> sampled_{SampledTexture{nullptr, nullptr}};
    bool bound_texture_ = false;
    IssuedState<FragmentBlock> fragment_block_;
};

// The window-wide states of a pass and those its unclipped batches draw with.
struct Renderer::Impl::PassArea {
    // 1 in shader mode 1, otherwise 0. It goes into the seventh element of the 2D blocks and into
    // the tail of the world block.
    float reference_flag = 0.0f;
    SDL_GPUViewport full_viewport{};
    SDL_Rect full_scissor{};
    Block2d full_block{};
    SDL_GPUViewport batch_viewport{};
    Block2d batch_block{};
};

namespace {

// Unclipped batches have three cases: drawable pixels when the frame is not logical, 640x480 over
// the fitted viewport when it is, and logical units over the whole drawable when it is logical
// with a background image. The full_ fields stay in drawable pixels in each case.
Renderer::Impl::PassArea pass_area(DrawContext const& c, float reference_flag)
{
    float const w = static_cast<float>(c.width);
    float const h = static_cast<float>(c.height);
    Renderer::Impl::PassArea area;
    area.reference_flag = reference_flag;
    area.full_viewport = {0.0f, 0.0f, w, h, 0.0f, 1.0f};
    area.full_scissor = {0, 0, static_cast<int>(c.width), static_cast<int>(c.height)};
    area.full_block = block_2d(w, h, 0.0f, 0.0f, reference_flag);
    area.batch_viewport = area.full_viewport;
    area.batch_block = area.full_block;
    LogicalViewport const& l = c.viewport;
    if (c.logical && !c.background_image) {
        // In a 1920x1080 drawable the scale is 2.25, so the viewport is 1440x1080 at x 240 and the
        // block remains 640x480.
        area.batch_viewport = {l.x, l.y, 640.0f * l.scale, 480.0f * l.scale, 0.0f, 1.0f};
        area.batch_block = block_2d(640.0f, 480.0f, 0.0f, 0.0f, reference_flag);
    } else if (c.logical) {
        // Keeps the full viewport and expresses it in logical units instead: 1920x1080 at scale
        // 2.25 is about 853.3 by 480, with an x offset of 106.7 for the left border. The scale is
        // a divisor here and must be above zero.
        area.batch_block = block_2d(w / l.scale, h / l.scale, l.x / l.scale, l.y / l.scale, reference_flag);
    }
    return area;
}

// The world's draws end one step of the 16-bit depth short of its far end, so that a pixel still at
// the cleared depth is one that nothing was drawn on, and a far backdrop (depth_far, drawn at that
// end with a depth test) covers exactly those: drawn after the opaque world, it shades none of the
// pixels the world covers, and the picture is the one it gives drawn first.
constexpr float world_far_depth = 65534.0f / 65535.0f;

SDL_GPUViewport with_depth_range(SDL_GPUViewport viewport, DrawBatch const& batch, BatchKind kind)
{
    if (kind.world) {
        // Equal ends give a depth_far draw depth 1 whatever its own z is. 2-D batches keep the
        // range they came with.
        viewport.min_depth = batch.binding.depth_far != 0 ? 1.0f : 0.0f;
        viewport.max_depth = batch.binding.depth_far != 0 ? 1.0f : world_far_depth;
    }
    return viewport;
}

// Sets the batch's viewport and scissor, its clip's when it has one; the 2D block it draws with.
Block2d set_batch_area(Renderer::Impl::PassRecorder& recorder, DrawBatch const& batch, BatchKind kind,
                       Renderer::Impl::PassArea const& area)
{
    // The scissor is the whole drawable even when the viewport is the smaller logical area.
    if (!batch.clip) {
        recorder.set_viewport(with_depth_range(area.batch_viewport, batch, kind));
        recorder.set_scissor(area.full_scissor);
        return area.batch_block;
    }
    // The clip is taken in drawable pixels, without the logical scale. Its block has the clip's
    // size and no offset, so it replaces both the viewport and the block of an unclipped batch.
    ClipRect const& clip = *batch.clip;
    float const cw = static_cast<float>(clip.width);
    float const ch = static_cast<float>(clip.height);
    recorder.set_viewport(with_depth_range(
        {static_cast<float>(clip.x), static_cast<float>(clip.y), cw, ch, 0.0f, 1.0f}, batch, kind));
    recorder.set_scissor({static_cast<int>(clip.x), static_cast<int>(clip.y), static_cast<int>(clip.width),
                          static_cast<int>(clip.height)});
    return block_2d(cw, ch, 0.0f, 0.0f, area.reference_flag);
}

// The buffers a world draw reads besides its own mesh.
struct WorldSources {
    // These pointers are borrowed from the renderer for the length of one batch.
    SDL_GPUBuffer* lines;
    SDL_GPUBuffer* corners;
    SDL_GPUBuffer* instances;
    SDL_GPUBuffer* lighting;
    std::span<std::uint32_t const> prepared_base; // each projection's first prepared instance
};

// Pushes the world blocks and binds the storage a world batch reads; true when its projection
// mirrors the winding of a reference world draw.
bool push_world_state(Renderer::Impl::PassRecorder& recorder, WorldSources const& sources,
                      DrawBatch const& batch, BatchKind kind, WorldProjection const& projection,
                      Block2d const& block, float reference_flag)
{
    WorldBlock const world_block = world_vertex_block(projection, block, reference_flag);
    recorder.push_vertex_block(world_block.data(), world_block.size());

    // Words a kind does not use stay zero, so successive draws of the same kind without instances
    // have equal blocks and push nothing.
    DrawBlock draw_block{};
    SDL_GPUBuffer* geometry = nullptr;
    if (batch.mesh != nullptr) {
        geometry = batch.mesh->buffer;
        draw_block[0] = kind.model ? draw_model : draw_mesh;
        if (kind.model) {
            // prepared_base holds where prepare_model_instances put the projection's records: base
            // 3 with first_instance 2 reads record 5. The table must come from the same frame, as
            // an unused projection holds 0xFFFFFFFF.
            draw_block[1] =
                sources.prepared_base[batch.projection] + static_cast<std::uint32_t>(batch.first_instance);
            draw_block[2] = batch.mesh->vertex_count();
        }
    } else {
        geometry = kind.lines ? sources.lines : sources.corners;
        draw_block[0] = kind.lines ? draw_lines : draw_corners;
    }
    recorder.push_draw_block(draw_block);
    // bind_storage binds four slots each time, so kinds without instances repeat their geometry
    // buffer to leave no slot null.
    StorageSet storage{geometry, geometry, geometry, geometry};
    if (kind.model) {
        storage[2] = sources.instances;
        storage[3] = sources.lighting;
    }
    recorder.bind_storage(storage);
    // Only dynamic draws in shader mode 1 can return true; for mesh batches the winding is left as
    // it is.
    return kind.reference_world && mirrors_winding(projection);
}

void begin_pass(CommandScope& scope, SDL_GPUColorTargetInfo const& colour,
                SDL_GPUDepthStencilTargetInfo const& depth, char const* step)
{
    // The pass is kept in the scope, whose end_render_pass closes it after recording; step says
    // which pass failed to begin.
    scope.render_pass = SDL_BeginGPURenderPass(scope.commands, &colour, 1, &depth);
    check_sdl(scope.render_pass != nullptr, step);
}

} // namespace

// Buffer bindings belong to a render pass, so this runs after each begin. A frame made only of
// world draws may have no vertex or index bytes, and then there is nothing to bind.
void Renderer::Impl::bind_frame_buffers(SDL_GPURenderPass* rp, DrawContext const& c)
{
    if (c.has_vertex_bytes) {
        SDL_GPUBufferBinding binding{vertex_buffer.buffer.get(), 0};
        SDL_BindGPUVertexBuffers(rp, 0, &binding, 1);
    }
    if (c.has_index_bytes) {
        SDL_GPUBufferBinding binding{index_buffer.buffer.get(), 0};
        SDL_BindGPUIndexBuffer(rp, &binding, SDL_GPU_INDEXELEMENTSIZE_16BIT);
    }
}

// Draws draw_colour over the whole multisampled target, so that record_passes can load that target
// and go on from it. The old colour is not loaded, so the quad has to cover each pixel. Depth is
// not kept, as record_passes clears it anyway.
void Renderer::Impl::record_history_seed(CommandScope& scope, DrawContext const& c)
{
    SDL_GPUColorTargetInfo colour{};
    colour.texture = msaa_colour.get();
    colour.load_op = SDL_GPU_LOADOP_DONT_CARE;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = msaa_depth.get();
    depth.load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    begin_pass(scope, colour, depth, "Begin color history seed");
    SDL_GPURenderPass* const rp = scope.render_pass;
    bind_frame_buffers(rp, c);
    float const w = static_cast<float>(c.width);
    float const h = static_cast<float>(c.height);
    SDL_GPUViewport const viewport{0.0f, 0.0f, w, h, 0.0f, 1.0f};
    // The seed makes its SDL calls directly, without a PassRecorder, so of the counters only
    // gpu_draw_calls moves.
    SDL_SetGPUViewport(rp, &viewport);
    Block2d const block = block_2d(w, h, 0.0f, 0.0f, 0.0f);
    SDL_PushGPUVertexUniformData(scope.commands, 0, block.data(), sizeof block);
    SDL_BindGPUGraphicsPipeline(rp, pipelines[seed_pipeline_key].get());
    SDL_GPUTextureSamplerBinding sampled{draw_colour.get(), sampler_nearest_clamp.get()};
    SDL_BindGPUFragmentSamplers(rp, 0, &sampled, 1);
    SDL_PushGPUFragmentUniformData(scope.commands, 0, plain_fragment_block.data(),
                                   sizeof plain_fragment_block);
    // Draws the first two triangles of the background. Its indices lie behind the frame's in the
    // shared buffer and count from the background's own first vertex, which is why both the index
    // start and the vertex offset are given.
    SDL_DrawGPUIndexedPrimitives(rp, 6, 1, c.frame_indices, static_cast<Sint32>(c.frame_vertices), 0);
    ++statistics.gpu_draw_calls;
    scope.end_render_pass();
}

void Renderer::Impl::record_background(PassRecorder& recorder, DrawContext const& c, PassArea const& area)
{
    Frame const& frame = *c.frame;
    // The background ignores the logical area and is laid out in drawable pixels over the full
    // window.
    recorder.set_viewport(area.full_viewport);
    recorder.set_scissor(area.full_scissor);
    recorder.push_vertex_block(area.full_block.data(), sizeof area.full_block);
    recorder.bind_pipeline(pipelines[background_pipeline_key].get());
    // The UI image is used only when the frame has one and the context asks for it; otherwise the
    // frame's backdrop is drawn with its own mirroring sampler.
    if (frame.ui_background_image.present && c.background_image) {
        recorder.bind_sampler(frame.ui_background_image.texture, sampler_linear_clamp.get());
    } else {
        recorder.bind_sampler(frame.backdrop, sampler_nearest_mirror_u.get());
    }
    recorder.push_fragment_block(plain_fragment_block);
    SDL_DrawGPUIndexedPrimitives(recorder.pass(), c.background_indices, 1, c.frame_indices,
                                 static_cast<Sint32>(c.frame_vertices), 0);
    ++statistics.gpu_draw_calls;
}

// Mipmapping is decided first, so linear_filter matters only without it, and anisotropy only with
// it. Where anisotropy is set but not allowed, the trilinear sampler is used.
SDL_GPUSampler* Renderer::Impl::sampler_for(TextureBinding const& b, bool anisotropy_allowed) const
{
    if (b.mipmapped != 0) {
        if (b.anisotropy != 0 && anisotropy_allowed) {
            // A value of 2 picks the second anisotropic sampler; other nonzero values pick the
            // first.
            std::size_t const level = b.anisotropy == 2 ? 1 : 0;
            return b.clamp != 0 ? sampler_anisotropic_clamp[level].get()
                                : sampler_anisotropic_repeat[level].get();
        }
        return b.clamp != 0 ? sampler_trilinear_clamp.get() : sampler_trilinear_repeat.get();
    }
    if (b.linear_filter != 0) {
        return b.clamp != 0 ? sampler_linear_clamp.get() : sampler_linear_repeat.get();
    }
    return b.clamp != 0 ? sampler_nearest_clamp.get() : sampler_nearest_repeat.get();
}

// Sets area, uniforms, storage, pipeline and sampler, then draws and counts. The states come from
// the first batch of a merged run, while the counts and the alpha test answer for the whole run.
void Renderer::Impl::record_batch(PassRecorder& recorder, DrawContext const& c, PassArea const& area,
                                  DrawBatch const& batch, MergedDraw const& merged, bool alpha_tested,
                                  bool resolve)
{
    BatchKind const kind = batch_kind(batch, world_shader_mode);
    // Comes first because the block it returns goes into the vertex block of both kinds of batch.
    Block2d const block = set_batch_area(recorder, batch, kind, area);
    bool counter_clockwise = false;
    if (kind.world) {
        WorldSources const sources{line_buffer.buffer.get(), corner_buffer.buffer.get(),
                                   instance_buffer.buffer.get(), model_lighting.get(), prepared_base};
        // projections.at throws on an index past the end, where operator[] would read outside the
        // vector.
        counter_clockwise =
            push_world_state(recorder, sources, batch, kind, c.frame->projections.at(batch.projection), block,
                             area.reference_flag);
    } else {
        recorder.push_vertex_block(block.data(), sizeof block);
    }
    TextureBinding const& b = batch.binding;
    bool const untextured = untextured_program(b);
    recorder.bind_pipeline(pipeline_for(program_binding(b, alpha_tested), resolve, kind.world,
                                        kind.reference_world, counter_clockwise, untextured,
                                        model_program(batch)));

    // UI frames and batches drawn after the resolve fall back to trilinear sampling, and are not
    // counted as anisotropic.
    bool const anisotropy_allowed = !c.ui_frame && batch.after_resolve == 0;
    bool const anisotropic = b.mipmapped != 0 && b.anisotropy != 0 && anisotropy_allowed;
    // The untextured program reads no texel: it keeps whatever texture is bound, so that the
    // driver is given no new fragment state for it.
    if (!untextured || !recorder.has_sampler()) {
        recorder.bind_sampler(b.texture != nullptr ? b.texture : white_texture.get(),
                              sampler_for(b, anisotropy_allowed));
    }
    recorder.push_fragment_block(batch_fragment_block(b, world_shader_mode));

    issue_batch_draw(recorder.pass(), batch, merged, kind);
    count_batch_draw(statistics, batch, merged, kind, anisotropic);
    statistics.gpu_alpha_tested_world_draw_calls += kind.world && alpha_tested ? 1 : 0;
}

// Pass 0 clears the colour unless the history was put there, and a later pass loads what is there.
// With resolve set, it draws into multisampled depth and resolves colour into draw_colour;
// otherwise it stores into target directly.
void Renderer::Impl::record_passes(CommandScope& scope, DrawContext const& c, SDL_GPUTexture* target,
                                   int pass, bool resolve)
{
    Frame const& frame = *c.frame;
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    colour.clear_color = {frame.clear_colour[0], frame.clear_colour[1], frame.clear_colour[2],
                          frame.clear_colour[3]};
    // The seed pass already put the history into the multisampled target.
    colour.load_op = pass == 0 && !c.history ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
    colour.store_op = resolve ? SDL_GPU_STOREOP_RESOLVE : SDL_GPU_STOREOP_STORE;
    colour.resolve_texture = resolve ? draw_colour.get() : nullptr;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = resolve ? msaa_depth.get() : depth_target.get();
    // Depth is cleared at the start of each pass and dropped at its end, so batches drawn after
    // the resolve are not hidden by depth from before it.
    depth.clear_depth = 1.0f;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_LOAD;
    depth.stencil_store_op = SDL_GPU_STOREOP_STORE;
    begin_pass(scope, colour, depth, "Begin GPU rendering");
    bind_frame_buffers(scope.render_pass, c);

    PassRecorder recorder(scope.render_pass, scope.commands, statistics);
    PassArea const area = pass_area(c, world_shader_mode == 1 ? 1.0f : 0.0f);
    // Drawn before the batches so that they cover it, and only in the first pass; later passes
    // load a target that already has it.
    if (pass == 0 && !background_frame.vertices.empty() && !c.seed) {
        record_background(recorder, c, area);
    }

    // With multisampling the first pass draws the batches before the resolve, the second the rest.
    std::span<DrawBatch const> const draws(frame.draws);
    std::size_t index = 0;
    while (index < draws.size()) {
        DrawBatch const& batch = draws[index];
        // Without multisampling this test is off and a single pass takes all batches, whatever
        // their after_resolve says.
        if (c.msaa && static_cast<int>(batch.after_resolve != 0) != pass) {
            ++index;
            continue;
        }
        // merged.end is one past the last batch taken. Setting index to it moves the loop on, so
        // no batch in the run is drawn twice.
        MergedDraw const merged = merge_batches(draws, index);
        // Merged batches share their binding, not their meshes or instances.
        bool alpha_tested = false;
        // One batch that needs the alpha test turns it on for the whole merged draw, since that
        // draw has a single pipeline. The loop stops at the first such batch.
        for (std::size_t i = index; i < merged.end && !alpha_tested; ++i) {
            alpha_tested = alpha_test_needed(draws[i], frame);
        }
        index = merged.end;
        record_batch(recorder, c, area, batch, merged, alpha_tested, resolve);
    }
    // Ends the pass the recorder points to; the recorder must not be used after this.
    scope.end_render_pass();
}

} // namespace varn::gpu
