// Every car looks up the barrier segments of its own sector each step.
#include "tests/support/track_writers.hpp"
#include "track/barrier_data.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <span>
#include <vector>

namespace {

constexpr std::int32_t unit = 0x10000;

// A 32 x 32 sector grid with a ring of barriers around its middle.
varn::scene::BarrierData const& barriers()
{
    // Built on the first call and then shared. Both benchmarks call this before their timed loops,
    // so the construction is not measured.
    static varn::scene::BarrierData const instance = [] {
        std::vector<std::array<std::int32_t, 2>> centres;
        // Centres lie 64 units apart, x running from -1024 up to 960 and z from 1024 down to -960.
        for (std::int32_t row = 0; row < 32; ++row)
            for (std::int32_t column = 0; column < 32; ++column)
                centres.push_back({(column - 16) * 64 * unit, (16 - row) * 64 * unit});
        varn::test::PointsSpec spec;
        spec.route.resize(8);
        // Two rows of 200 segments, each 8 units long in x, cover -800 to 800 near z = -300 and z
        // = 300. The end offset i * 1000 gives each segment of the first row a slightly different
        // slope, up to about 3 units.
        for (std::int32_t i = 0; i < 200; ++i) {
            std::int32_t const x = (i - 100) * 8 * unit;
            spec.barriers.push_back({{x, 0, -300 * unit}, {x + 8 * unit, 0, -300 * unit + i * 1000}, 2});
            spec.barriers.push_back({{x, 0, 300 * unit}, {x + 8 * unit, 0, 301 * unit}, 0});
        }
        return varn::scene::BarrierData(varn::test::write_points(spec), centres);
    }();
    return instance;
}

std::vector<varn::Q16Vector> positions()
{
    std::vector<varn::Q16Vector> result;
    // The fixed seed repeats the same points in every run. They spread over -1200 to 1200 on both
    // axes, so some lie beyond the outermost sector centres.
    std::uint32_t state = 99;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        auto const x = static_cast<std::int32_t>(state % (2400u * unit)) - 1200 * unit;
        state = state * 1664525u + 1013904223u;
        auto const z = static_cast<std::int32_t>(state % (2400u * unit)) - 1200 * unit;
        result.push_back({x, 0, z});
    }
    return result;
}

// Where the cars drive: along the two barrier lines, within 20 units of them.
std::vector<varn::Q16Vector> road_positions()
{
    std::vector<varn::Q16Vector> result;
    std::uint32_t state = 7;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        auto const x = static_cast<std::int32_t>(state % (1600u * unit)) - 800 * unit;
        state = state * 1664525u + 1013904223u;
        auto const offset = static_cast<std::int32_t>(state % (40u * unit)) - 20 * unit;
        // Even entries lie by the row at 300 and odd ones by the row at -300, so successive
        // queries jump between the two.
        result.push_back({x, 0, (i % 2 == 0 ? 300 * unit : -300 * unit) + offset});
    }
    return result;
}

void sector_index(benchmark::State& state)
{
    auto const& data = barriers();
    std::vector<varn::Q16Vector> const points = positions();
    std::size_t i = 0;
    for (auto _ : state) {
        // There are 4096 points, a power of two, so the mask wraps the index without a division.
        benchmark::DoNotOptimize(data.sector_index(points[i & 4095]));
        ++i;
    }
}
BENCHMARK(sector_index);

// What a contact test walks for one car: every segment listed for its sector, read whole, with
// the car's signed distance from the segment's line.
void sector_segments(benchmark::State& state)
{
    auto const& data = barriers();
    std::vector<varn::Q16Vector> const points = road_positions();
    std::span<varn::scene::BarrierSegment const> const segments = data.segments();
    std::size_t i = 0;
    std::size_t walked = 0;
    for (auto _ : state) {
        varn::Q16Vector const& p = points[i & 4095];
        std::int64_t nearest = INT64_MAX;
        std::uint8_t side = 0;
        for (std::uint32_t const index : data.sector_segments(p)) {
            varn::scene::BarrierSegment const& segment = segments[index];
            // The products stay unshifted in 64 bits, since the distances are only compared with
            // each other. Height is left out.
            std::int64_t const distance = (std::int64_t{p[0]} - segment.start[0]) * segment.normal[0] +
                                          (std::int64_t{p[2]} - segment.start[2]) * segment.normal[2];
            std::int64_t const magnitude = distance < 0 ? -distance : distance;
            if (magnitude < nearest) {
                nearest = magnitude;
                side = segment.side;
            }
            ++walked;
        }
        // Keeps the compiler from dropping the search, whose results are not used otherwise.
        benchmark::DoNotOptimize(nearest);
        benchmark::DoNotOptimize(side);
        ++i;
    }
    // The mean number of segments walked per query; the lower bound of 1 avoids dividing by zero.
    state.counters["segments_per_query"] =
        benchmark::Counter(static_cast<double>(walked) / static_cast<double>(std::max<std::size_t>(i, 1)));
}
BENCHMARK(sector_segments);

} // namespace
