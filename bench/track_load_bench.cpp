// Loading the sample track's scene content (height surface, route, grid, terrain, model families,
// cameras, props, horizon, cars) at graphics details 0..4 from the sample data, each time
// through a fresh asset store so that no archive is cached from the pass before. The goal is at most
// one second per load.
#include "data/asset_store.hpp"
#include "data/graphics_detail.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/scene_selection.hpp"
#include "track/track_scene_content.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

using namespace varn;

void track_load(benchmark::State& state)
{
    auto const detail = static_cast<std::uint32_t>(state.range(0));
    test::TempDir root;
    std::filesystem::path const bundled = test::sample_data_root();
    scene::SceneSelection request;
    request.track = 0;
    request.detail = detail;
    scene::ResolvedSceneSelection const selection = scene::resolve_scene_selection(request);
    std::filesystem::path const mega =
        is_mega(detail) ? test::runtime_dir() / "assets/models" : std::filesystem::path{};
    std::size_t bytes = 0;
    for (auto _ : state) {
        AssetStore const store(root.path(), bundled);
        scene::TrackSceneContent const content = scene::load_track_scene_content(store, selection, mega);
        bytes = content.hpc_bytes.size() + content.points_bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

BENCHMARK(track_load)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
