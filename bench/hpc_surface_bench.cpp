// Height queries are the hot path of every physics step: eight corners per car, sixteen cars, props.
#include "data/hpc_surface.hpp"
#include "tests/support/hpc_writer.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t root_size = 0x1000000;

varn::HpcSurface const& surface()
{
    static varn::HpcSurface const instance = [] {
        auto const ground = [](std::int32_t x, std::int32_t z) { return (x >> 5) + (z >> 6); };
        return varn::HpcSurface(
            varn::test::write_hpc(varn::test::hpc_layered_surface(8, 8, 5, 0, 0, ground)));
    }();
    return instance;
}

// Points spread over the grid, a quarter of them inside the deepest (level 4) leaves.
std::vector<std::pair<std::int32_t, std::int32_t>> points()
{
    std::vector<std::pair<std::int32_t, std::int32_t>> result;
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 4096; ++i) {
        auto const cx = static_cast<std::int32_t>(next() % 8) * root_size;
        auto const cz = static_cast<std::int32_t>(next() % 8) * root_size;
        std::int32_t const span = i % 4 == 0 ? 4 << 16 : root_size;
        result.emplace_back(cx + static_cast<std::int32_t>(next() % span),
                            cz + static_cast<std::int32_t>(next() % span));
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

// A corner creeping across the deepest leaves, each query starting from the face found last.
void cached_height(benchmark::State& state)
{
    varn::HpcSurface const& hpc = surface();
    std::optional<std::uint16_t> cached = 0;
    std::int32_t step = 0;
    for (auto _ : state) {
        std::int32_t const x = (step * 97) & 0x3FFFF;
        std::int32_t const z = (step * 13) & 0x3FFFF;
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
