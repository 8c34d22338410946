// The host builds a race's drivable ground once as the race loads, and looks up every car state a
// peer sends in it.
#include "data/hpc_surface.hpp"
#include "simulation/drivable_ground.hpp"
#include "tests/support/oval_track.hpp"
#include "track/barrier_data.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct OvalTrack {
    varn::test::Bytes points = varn::test::oval_points();
    varn::HpcSurface surface{varn::test::oval_hpc()};
    varn::scene::BarrierData barriers{points, varn::test::oval_sector_centres()};
};

OvalTrack const& oval()
{
    static OvalTrack const track;
    return track;
}

// The test oval's ground (1024 units square, 512 x 512 cells), as a race builds it.
void BM_DrivableGroundBuild(benchmark::State& state)
{
    OvalTrack const& t = oval();
    for (auto _ : state) {
        varn::simulation::DrivableGround ground(t.points, t.barriers, t.surface);
        benchmark::DoNotOptimize(ground.gates().data());
    }
}
BENCHMARK(BM_DrivableGroundBuild)->Unit(benchmark::kMillisecond);

// One received state's lookup, at positions on and off the road.
void BM_DrivableGroundHolds(benchmark::State& state)
{
    OvalTrack const& t = oval();
    static varn::simulation::DrivableGround const ground(t.points, t.barriers, t.surface);
    std::vector<std::array<std::int32_t, 2>> at;
    for (int i = 0; i < 1024; ++i) {
        varn::test::OvalFrame const f = varn::test::oval_centre(i * 2.3);
        double const out = (i % 41) - 20.0;
        at.push_back({static_cast<std::int32_t>(std::lround((f.x + out * f.out_x) * 65536)),
                      static_cast<std::int32_t>(std::lround((f.z + out * f.out_z) * 65536))});
    }
    std::size_t k = 0;
    for (auto _ : state) {
        auto const& p = at[k++ % at.size()];
        benchmark::DoNotOptimize(ground.holds(p[0], p[1]));
    }
}
BENCHMARK(BM_DrivableGroundHolds);

} // namespace
