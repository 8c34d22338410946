// The car sounds place every sounding source each 40 ms step: spatialize runs per source, and the
// rival engines pick their two loudest from up to fifteen cars; both must stay cheap and allocate nothing.
#include "audio/listener.hpp"
#include "audio/rival_engine_audio.hpp"
#include "audio/service.hpp"
#include "simulation/car_roster.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t unit = 65536;

// Places actors 1..15 within 30 units of the origin on both axes, the last value of each running
// from 2000 to 8499. The same seed gives the same field, so runs stay comparable.
std::vector<varn::audio::RivalEngineSource> rivals(std::uint32_t seed)
{
    std::vector<varn::audio::RivalEngineSource> cars;
    std::uint32_t state = seed;
    for (std::uint32_t actor = 1; actor < 16; ++actor) {
        state = state * 1664525u + 1013904223u;
        auto const x = static_cast<std::int32_t>(state % (60u * unit)) - 30 * unit;
        state = state * 1664525u + 1013904223u;
        auto const z = static_cast<std::int32_t>(state % (60u * unit)) - 30 * unit;
        cars.push_back({actor, actor % 10, x, 0, z, static_cast<std::int32_t>(2000 + state % 6500)});
    }
    return cars;
}

void spatialize_source(benchmark::State& state)
{
    std::vector<varn::audio::RivalEngineSource> const cars = rivals(7);
    varn::audio::Listener const ear{0, 0, 0, 1000, true};
    std::size_t i = 0;
    for (auto _ : state) {
        auto const& car = cars[i % cars.size()];
        benchmark::DoNotOptimize(varn::audio::spatialize(car.x, car.y, car.z, ear));
        ++i;
    }
}
BENCHMARK(spatialize_source);

void rival_engine_step(benchmark::State& state)
{
    varn::audio::Service service(varn::audio::Settings{}, true);
    // A tenth of a second at 44100 Hz, with a constant level in place of a real engine recording.
    std::vector<float> const tone(4410, 0.25f);
    std::array<varn::audio::EngineLayer, 8> layers;
    for (std::uint32_t car = 0; car < varn::simulation::ordinary_cars; ++car) {
        service.load_pcm_sample(272 + car, tone.data(), tone.size(), 1, 44100);
        layers[car] = varn::audio::car_layer_curves();
        // Must be the id the sample was loaded under above, as the layer refers to its sample by
        // number.
        layers[car].sample = 272 + car;
        layers[car].frequency = 44100;
    }
    varn::audio::RivalEngineAudio engines(service, layers);
    // Two fields are built ahead and alternated, so the cars change position on each step and the
    // engines never see the same input twice running, while the random numbers stay out of the
    // timing.
    std::array<std::vector<varn::audio::RivalEngineSource>, 2> const steps{rivals(7), rivals(8)};
    varn::audio::Listener const ear{0, 0, 0, 1000, true};
    std::size_t i = 0;
    for (auto _ : state) {
        engines.update(steps[i % 2], ear, varn::RaceCameraView::follow);
        ++i;
    }
}
BENCHMARK(rival_engine_step);

} // namespace
