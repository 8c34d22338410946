// Building the verge layers of a large synthetic terrain (51,200 triangles with grass, gravel and
// blend cells, seams and cracks), reported per 10,000 triangles; and one terrain draw-list build
// for a camera view, with every chunk resident and with every chunk relit.
#include "gpu/frame.hpp"
#include "gpu/renderer.hpp"
#include "scene/terrain/track_terrain.hpp"
#include "scene/terrain/verge_layers.hpp"
#include "tests/support/verge_terrain.hpp"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <exception>
#include <string>

namespace {

using namespace varn;

// A period of ten columns: grass, a blend cell with grass on both sides (a seam), grass, gravel,
// and grass beside gravel; every other chunk column sits 0.005 away from its neighbour.
Terrain large_terrain(unsigned track, bool webp_images)
{
    test::VergeTerrainSpec spec;
    spec.columns = 160;
    spec.rows = 160;
    spec.chunk_cells = 16;
    spec.transposed = track == 3;
    spec.seam_gap = 0.005f;
    spec.material = [](int column, int) {
        int const c = column % 10;
        return std::int16_t(c == 4 ? 2 : (c >= 6 && c <= 8) ? 1 : 0);
    };
    char const* const names[4][3] = {{"GRASS", "GRAVEL", "G&G"},
                                     {"GRASS2", "GRAVEL", "GG"},
                                     {"NUGRASS", "GRAVEL", "BLEND"},
                                     {"GRASS2", "NLSAND", "NGG"}};
    std::vector<ModelContainer::Texture> textures;
    for (int i = 0; i < 3; ++i) {
        ModelContainer::Texture texture;
        if (webp_images) {
            texture = test::verge_texture(names[track][i], true);
        } else {
            texture.name = names[track][i];
            texture.webp = true;
        }
        textures.push_back(std::move(texture));
    }
    return test::make_verge_terrain(spec, std::move(textures));
}

std::size_t triangle_count(Terrain const& terrain)
{
    std::size_t count = 0;
    for (TerrainChunk const& chunk : terrain.chunks) {
        count += chunk.faces.size();
    }
    return count;
}

void BM_VergeLayers(benchmark::State& state)
{
    auto const track = static_cast<unsigned>(state.range(0));
    Terrain const terrain = large_terrain(track, false);
    for (auto _ : state) {
        scene::VergeLayers layers = scene::build_verge_layers(terrain, true, track);
        benchmark::DoNotOptimize(layers);
    }
    state.counters["triangles"] = static_cast<double>(triangle_count(terrain));
    state.counters["time_per_10k_triangles"] =
        benchmark::Counter(static_cast<double>(triangle_count(terrain)) / 10'000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Track 0: blend marking; 2: strips; 3: both passes with seams, influences and crack decals.
BENCHMARK(BM_VergeLayers)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A renderer on a small window, or a skipped benchmark without a display or without the compiled
// shaders beside the executable (copy it into the build's bin/ to run it).
struct Device {
    SDL_Window* window = nullptr;
    std::unique_ptr<gpu::Renderer> renderer;
    std::string error = "no display for a renderer";
    Device()
    {
        if (SDL_Init(SDL_INIT_VIDEO)) {
            window = SDL_CreateWindow("VARN bench", 64, 48, 0);
        }
        if (window != nullptr) {
            try {
                renderer = std::make_unique<gpu::Renderer>(window, 0);
            } catch (std::exception const& e) {
                error = e.what();
            }
        }
    }
    ~Device()
    {
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

scene::CameraView overhead()
{
    scene::CameraView view;
    view.matrix[0] = 1.0f;
    view.matrix[9] = 1.0f;
    view.matrix[6] = -1.0f;
    view.matrix[12] = -80.0f;
    view.matrix[13] = -80.0f;
    view.matrix[14] = 300.0f;
    view.matrix[15] = 1.0f;
    view.projection = {2.0f, 2.0f, 1.0f, 1000.0f, 1000.0f / 999.0f, -1000.0f / 999.0f, 64, 48};
    return view;
}

void draw_list(benchmark::State& state, bool relight)
{
    Device device;
    if (device.renderer == nullptr) {
        state.SkipWithError(device.error.c_str());
        return;
    }
    Terrain const terrain = large_terrain(3, true);
    {
        scene::TrackTerrain drawn(*device.renderer, terrain, true, 3u, nullptr);
        scene::Lighting lighting{{0.3f, 0.9f, 0.3f}, 1.0f, {60, 60, 60}};
        scene::CameraView const view = overhead();
        gpu::Frame warm;
        drawn.draw(warm, view, lighting, {}, false);
        state.counters["draws"] = static_cast<double>(warm.draws.size());
        for (auto _ : state) {
            if (relight) {
                lighting.ambient[0] = lighting.ambient[1] = lighting.ambient[2] =
                    static_cast<std::uint8_t>(lighting.ambient[0] ^ 1u);
            }
            gpu::Frame frame;
            drawn.draw(frame, view, lighting, {}, false);
            benchmark::DoNotOptimize(frame.draws.data());
        }
        state.counters["chunks"] = static_cast<double>(drawn.chunk_count());
    }
}

void BM_TerrainDrawList(benchmark::State& state)
{
    draw_list(state, false);
}
BENCHMARK(BM_TerrainDrawList)->Unit(benchmark::kMicrosecond);

void BM_TerrainDrawListRelit(benchmark::State& state)
{
    draw_list(state, true);
}
BENCHMARK(BM_TerrainDrawListRelit)->Unit(benchmark::kMillisecond);

} // namespace
