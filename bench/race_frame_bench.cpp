// The CPU side of one race frame of the sample track with sixteen cars at 1280x720, for one and
// two players: the view update (visibility placement and query, fleet scene), the scene draw
// (geometry emission and the draw list), split-screen composition and the renderer's validation of
// the finished frame. The frames keep their storage from one pass to the next, as the session's do.
// Needs a GPU device (the scene's models are resident): run under a display, lavapipe will do.
#include "bench/race_bench_fixture.hpp"
#include "gpu/frame_validation.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace varn;

void race_frame(benchmark::State& state, bool split)
{
    auto const fixture =
        bench::RaceWindow::open(state, "VARN race frame benchmark", 1280, 720, SDL_WINDOW_HIDDEN,
                                static_cast<std::uint32_t>(state.range(0)), split);
    if (!fixture) {
        return;
    }
    test::RaceFrame& race = *fixture->race;
    gpu::FrameValidationContext const context{fixture->renderer->device(), false, true};
    // A first pass makes the scenery resident, as the first race frame does.
    gpu::validate_frame(race.frame(1280, 720, split), context);
    std::size_t draws = 0;
    for (auto _ : state) {
        gpu::Frame const& frame = race.frame(1280, 720, split);
        gpu::validate_frame(frame, context);
        draws = frame.draws.size();
        benchmark::DoNotOptimize(draws);
    }
    state.counters["draws"] = static_cast<double>(draws);
}

void one_player(benchmark::State& state)
{
    race_frame(state, false);
}

void two_players(benchmark::State& state)
{
    race_frame(state, true);
}

BENCHMARK(one_player)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(two_players)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace
