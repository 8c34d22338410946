// Height queries are the hot path of every physics step: eight corners per car, sixteen cars, props.
#include "data/hpc_surface.hpp"
#include "tests/support/hpc_writer.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t root_size = 0x1000000; // 256 units
constexpr std::uint16_t grid = 16;            // 4096 x 4096 units, the extent of a large track

// Whether root cell (cx, cz) lies on the diagonal band the road follows.
bool on_road(std::int32_t cx, std::int32_t cz)
{
    return cx - cz >= -1 && cx - cz <= 1;
}

// A surface of a real track's size: every root cell split into 64-unit leaves, the 46 cells of
// the road's band down to 16-unit leaves; 30272 faces, near the format's 32768.
varn::HpcSurface const& surface()
{
    static varn::HpcSurface const instance = [] {
        auto const ground = [](std::int32_t x, std::int32_t z) { return (x >> 5) + (z >> 6); };
        varn::test::HpcSpec spec;
        spec.width = grid;
        spec.height = grid;
        spec.cells[0].resize(std::size_t{grid} * grid);
        for (std::int32_t cz = 0; cz < grid; ++cz) {
            for (std::int32_t cx = 0; cx < grid; ++cx) {
                auto const first = static_cast<std::uint16_t>(spec.cells[1].size());
                spec.cells[0][static_cast<std::size_t>(cz * grid + cx)] = {-1, first};
                spec.cells[1].resize(spec.cells[1].size() + 16);
                for (std::int32_t k = 0; k < 16; ++k) {
                    std::int32_t const x1 = cx * root_size + (k % 4) * (root_size / 4);
                    std::int32_t const z1 = cz * root_size + (k / 4) * (root_size / 4);
                    varn::test::HpcCellSpec cell{};
                    if (!on_road(cx, cz)) {
                        cell = varn::test::add_hpc_square(spec, x1, z1, root_size / 4, ground);
                    } else {
                        auto const leaves = static_cast<std::uint16_t>(spec.cells[2].size());
                        spec.cells[2].resize(spec.cells[2].size() + 16);
                        for (std::int32_t j = 0; j < 16; ++j) {
                            spec.cells[2][leaves + static_cast<std::size_t>(j)] = varn::test::add_hpc_square(
                                spec, x1 + (j % 4) * (root_size / 16), z1 + (j / 4) * (root_size / 16),
                                root_size / 16, ground);
                        }
                        cell = {-1, leaves};
                    }
                    spec.cells[1][first + static_cast<std::size_t>(k)] = cell;
                }
            }
        }
        return varn::HpcSurface(varn::test::write_hpc(spec));
    }();
    return instance;
}

// Points spread over the whole grid, three quarters of them on the road's band.
std::vector<std::pair<std::int32_t, std::int32_t>> points()
{
    std::vector<std::pair<std::int32_t, std::int32_t>> result;
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 4096; ++i) {
        auto const cx = static_cast<std::int32_t>(next() % grid);
        std::int32_t cz = static_cast<std::int32_t>(next() % grid);
        if (i % 4 != 0) {
            cz = std::clamp(cx + static_cast<std::int32_t>(next() % 3) - 1, 0, grid - 1);
        }
        result.emplace_back(cx * root_size + static_cast<std::int32_t>(next() % root_size),
                            cz * root_size + static_cast<std::int32_t>(next() % root_size));
    }
    return result;
}

void uncached_height(benchmark::State& state)
{
    varn::HpcSurface const& hpc = surface();
    auto const queries = points();
    std::size_t i = 0;
    for (auto _ : state) {
        auto const& [x, z] = queries[i++ % queries.size()];
        benchmark::DoNotOptimize(hpc.query_height(x, z, std::nullopt));
    }
}
BENCHMARK(uncached_height);

// A corner driving down the road's band, each query starting from the face found last.
void cached_height(benchmark::State& state)
{
    varn::HpcSurface const& hpc = surface();
    std::optional<std::uint16_t> cached = 0;
    std::int64_t step = 0;
    constexpr std::int64_t length = std::int64_t{grid} * root_size;
    for (auto _ : state) {
        // About 0.6 units a query, a car's travel in one step at 50 km/h.
        std::int64_t const along = (step * 40000) % length;
        auto const x = static_cast<std::int32_t>(along);
        auto const z = static_cast<std::int32_t>(along + ((step * 977) & 0x3FFFF));
        ++step;
        std::optional<varn::HpcSample> const sample = hpc.query_height_or_cached(x, z, cached);
        if (sample)
            cached = sample->face();
        benchmark::DoNotOptimize(sample);
    }
}
BENCHMARK(cached_height);

void uncached_prop_height(benchmark::State& state)
{
    varn::HpcSurface const& hpc = surface();
    auto const queries = points();
    std::size_t i = 0;
    for (auto _ : state) {
        auto const& [x, z] = queries[i++ % queries.size()];
        benchmark::DoNotOptimize(hpc.query_prop_height(x, z, std::nullopt));
    }
}
BENCHMARK(uncached_prop_height);

} // namespace
