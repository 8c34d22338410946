// The CPU side of drawing a frame: recording quads, validation, batch merging, model instance
// preparation and filling the staging upload, for 10,000 quads and for 1,000 model instances.
#include "gpu/batch_merge.hpp"
#include "gpu/frame.hpp"
#include "gpu/frame_upload.hpp"
#include "gpu/frame_validation.hpp"
#include "gpu/world_mesh.hpp"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace varn::gpu;

// A made-up address that gives the mesh and the validation contexts one common non-null device. No
// SDL device lies behind it, so nothing measured here may use it in a real GPU call.
SDL_GPUDevice* const device = reinterpret_cast<SDL_GPUDevice*>(0x1000);

// Ids start at 1, because 0 would give a null pointer; 1 to 4 give the distinct addresses 16 to
// 64.
SDL_GPUTexture* texture(std::uintptr_t id)
{
    return reinterpret_cast<SDL_GPUTexture*>(id * 16);
}

// 10,000 quads in runs of 100 sharing one of four textures, as a menu of glyphs and sprites.
void record_quads(Frame& frame)
{
    for (int i = 0; i < 10'000; ++i) {
        TextureBinding binding;
        binding.texture = texture(1 + (i / 100) % 4);
        binding.blend = 1;
        binding.depth_write = 1;
        // The integer division comes before the multiplication by 8, so y moves in whole rows:
        // quad 1000 lies at x = 360, y = 8.
        frame.add_quad(0xffffffffu, 0xff000000u, float(i % 640), float(i / 640 * 8), 8, 8, 0.5f, binding);
    }
}

// 1,000 instances of one mesh range under two projections, one batch per instance.
Frame model_frame(std::shared_ptr<WorldMesh> const& mesh)
{
    Frame frame;
    frame.projections.resize(2);
    for (WorldProjection& projection : frame.projections) {
        for (int i = 0; i < 4; ++i) {
            // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix.
            projection.view[i * 5] = 1.0f;
        }
        projection.scale_x = 1.4f;
        projection.scale_y = 1.75f;
        projection.depth_scale = 1.0f;
        projection.depth_offset = -0.25f;
    }
    for (int i = 0; i < 1'000; ++i) {
        ModelInstance instance;
        for (int k = 0; k < 4; ++k) {
            instance.transform[k * 5] = 1.0f;
        }
        instance.transform[12] = float(i);
        instance.lighting = {0.0f, -1.0f, 0.0f, 1.0f};
        frame.instances.push_back(instance);
    }
    // Both passes refer to the same 1,000 instances by index, giving 2,000 batches, with those of
    // projection 0 before those of projection 1.
    for (std::uint32_t projection = 0; projection < 2; ++projection) {
        for (int i = 0; i < 1'000; ++i) {
            DrawBatch batch;
            batch.binding.depth_test = 1;
            batch.binding.depth_write = 1;
            batch.mesh = mesh;
            batch.count = 6 * 64;
            batch.projection = projection;
            batch.first_instance = i;
            frame.draws.push_back(batch);
        }
    }
    return frame;
}

// Each merge gives the index just past its run, where the next run starts: runs ending at 100 and
// 200 in 200 draws count as 2. The end must lie beyond i, or the loop would not finish.
std::size_t merged_draws(Frame const& frame)
{
    std::size_t draws = 0;
    for (std::size_t i = 0; i < frame.draws.size(); i = merge_batches(frame.draws, i).end) {
        ++draws;
    }
    return draws;
}

// Validation, merging and upload preparation of one frame, as draw does them before the GPU work.
void prepare_frame(benchmark::State& state, Frame const& frame, FrameValidationContext const& context)
{
    Frame background;
    // These vectors live outside the timed loop, so later iterations reuse their capacity instead
    // of measuring allocation.
    std::vector<PreparedInstance> prepared;
    std::vector<std::uint32_t> base;
    std::vector<std::uint8_t> staging;
    for (auto _ : state) {
        validate_frame(frame, context);
        // The layout needs the number of prepared instances, and staging must hold layout.total
        // bytes before it is filled, so these steps cannot change places.
        prepare_model_instances(frame, prepared, base);
        UploadLayout const layout = plan_frame_upload(frame, background, prepared.size());
        staging.resize(layout.total);
        fill_frame_upload(staging.data(), layout, frame, background, prepared);
        benchmark::DoNotOptimize(merged_draws(frame));
        benchmark::DoNotOptimize(staging.data());
    }
}

void BM_RecordQuads(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) {
        // Without clearing, each iteration would add another 10,000 quads to the last; clearing
        // keeps the capacity, so later iterations record into memory already allocated.
        frame.vertices.clear();
        frame.indices.clear();
        frame.draws.clear();
        record_quads(frame);
        benchmark::DoNotOptimize(frame.draws.data());
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_RecordQuads);

void BM_PrepareQuadFrame(benchmark::State& state)
{
    Frame frame;
    record_quads(frame);
    prepare_frame(state, frame, {device, false, true});
    // Counted after the timed loop, so it adds nothing to the measured time.
    state.counters["draws"] = static_cast<double>(merged_draws(frame));
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_PrepareQuadFrame);

void BM_PrepareModelFrame(benchmark::State& state)
{
    auto mesh = std::make_shared<WorldMesh>(device, nullptr, std::vector<DynamicVertex>(192),
                                            std::vector<MeshAttribute>(192));
    Frame const frame = model_frame(mesh);
    prepare_frame(state, frame, {device, false, true});
    state.counters["draws"] = static_cast<double>(merged_draws(frame));
    // The rate is per instance, not per batch, although each instance is drawn under two
    // projections.
    state.SetItemsProcessed(state.iterations() * 1'000);
}
BENCHMARK(BM_PrepareModelFrame);

} // namespace
