// The --trace rows the application writes while a race runs: one per-frame row (with its resources
// row) every pass and one per-step row every 40 ms step, for a race among fifteen rivals on the
// sample track, into files on the temporary folder.
#include "app/race/step_recorder.hpp"
#include "bench/race_bench_fixture.hpp"
#include "frontend/model/controller.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

void trace_frame_row(benchmark::State& state)
{
    varn::bench::TracedRace race;
    varn::InputSnapshot const input;
    varn::Preferences const preferences = varn::default_preferences();
    varn::frontend::Controller const controller;
    varn::StepFeedbackRecord const feedback;
    varn::FrameTraceInput row;
    row.input = &input;
    row.preferences = &preferences;
    row.controller = &controller;
    row.session = race.session.get();
    row.feedback = &feedback;
    for (auto _ : state) {
        ++row.pass;
        race.trace->write_frame(row);
    }
}

void trace_step_row(benchmark::State& state)
{
    varn::bench::TracedRace race;
    varn::InputSnapshot const input;
    varn::StepFeedbackRecord const feedback;
    std::uint64_t deadline = 0;
    for (auto _ : state) {
        deadline += varn::bench::TracedRace::step_ns;
        race.trace->write_step(deadline, *race.session, input, feedback);
    }
}

} // namespace

BENCHMARK(trace_frame_row)->Unit(benchmark::kMicrosecond)->Iterations(5000);
BENCHMARK(trace_step_row)->Unit(benchmark::kMicrosecond)->Iterations(5000);
