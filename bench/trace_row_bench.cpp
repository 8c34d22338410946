// The --trace rows the application writes while a race runs: one per-frame row (with its resources
// row) every pass and one per-step row every 40 ms step, for a race among fifteen rivals on the
// sample track, into files on the temporary folder.
#include "app/race/step_recorder.hpp"
#include "app/trace/diagnostic_trace.hpp"
#include "frontend/model/controller.hpp"
#include "input/input_event_queue.hpp"
#include "session/scene_session.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr std::uint64_t step_ns = 40'000'000;

// A race past its start lights, the field racing.
struct RacingSession {
    varn::test::SessionData data;
    varn::test::Borrowed borrowed;
    std::unique_ptr<varn::SceneSession> session;

    RacingSession()
    {
        varn::SessionRequest request = varn::test::single_race();
        request.setup.laps = 99;
        session = borrowed.build(data, request);
        session->reset_rival_driving_audio(true);
        session->set_viewport(1280, 720, false);
        session->switch_on_quietly(0);
        session->input_queue().record_key(1, 0x4, true);
        for (std::uint64_t k = 1; k <= 375; ++k) {
            session->advance(k * step_ns, {});
        }
    }
};

void trace_frame_row(benchmark::State& state)
{
    RacingSession race;
    varn::test::TempDir temp;
    varn::simulation::PersistentSimulationState persistent;
    varn::DiagnosticTrace trace(temp / "t.csv", persistent);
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
        trace.write_frame(row);
    }
}

void trace_step_row(benchmark::State& state)
{
    RacingSession race;
    varn::test::TempDir temp;
    varn::simulation::PersistentSimulationState persistent;
    varn::DiagnosticTrace trace(temp / "t.csv", persistent);
    varn::InputSnapshot const input;
    varn::StepFeedbackRecord const feedback;
    std::uint64_t deadline = 0;
    for (auto _ : state) {
        deadline += step_ns;
        trace.write_step(deadline, *race.session, input, feedback);
    }
}

} // namespace

BENCHMARK(trace_frame_row)->Unit(benchmark::kMicrosecond)->Iterations(5000);
BENCHMARK(trace_step_row)->Unit(benchmark::kMicrosecond)->Iterations(5000);
