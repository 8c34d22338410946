// One 40 ms step of a whole race on the sample track, as the application runs it: player one on the
// throttle among fifteen computer-driven rivals (the native cold grid), with the race logic, props,
// effects, weather and the step snapshot; no sounds installed.
#include "input/input_event_queue.hpp"
#include "session/scene_session.hpp"
#include "session/session_arrangement.hpp"
#include "session/session_trace_view.hpp"
#include "simulation/simulation_schedule.hpp"
#include "tests/session/scene_session_fixture.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

constexpr std::uint64_t step_ns = varn::simulation::step_ns;

void session_step(benchmark::State& state)
{
    varn::test::SessionData data;
    varn::test::Borrowed borrowed;
    varn::SessionRequest request = varn::test::single_race();
    request.setup.laps = 99;
    std::unique_ptr<varn::SceneSession> session = borrowed.build(data, request);
    varn::SessionArrangement::reset_rival_driving_audio(*session, true);
    session->loop().set_viewport(1280, 720, false);
    varn::SessionArrangement::switch_on_quietly(*session, 0);
    session->input().record_key(0, 1, 0x4, true);
    std::uint64_t now = 0;
    for (int k = 0; k < 375; ++k) { // past the start lights: the field is racing
        now += step_ns;
        session->loop().advance(now, {});
    }
    double total = 0.0;
    for (auto _ : state) {
        now += step_ns;
        auto const begin = std::chrono::steady_clock::now();
        session->loop().advance(now, {});
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["ratio_to_40ms"] =
        benchmark::Counter(total / (static_cast<double>(step_ns) / 1e9), benchmark::Counter::kAvgIterations);
    state.counters["steps"] = static_cast<double>(session->probe().trace_view().clock.steps);
}

} // namespace

BENCHMARK(session_step)->Unit(benchmark::kMicrosecond)->Iterations(1000);
