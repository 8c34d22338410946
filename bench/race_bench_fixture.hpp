#pragma once

// The set-up the race benchmarks share: the sample track's race frame with its scenes built on a
// renderer in a window of its own, and a single race past its start lights with a trace file to
// write its rows into.

#include "app/heap_bounds.hpp"
#include "app/trace/diagnostic_trace.hpp"
#include "gpu/renderer.hpp"
#include "input/input_event_queue.hpp"
#include "session/scene_session.hpp"
#include "session/session_arrangement.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "simulation/simulation_schedule.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <optional>

namespace varn::bench {

// SDL's video, a `width` x `height` window, a renderer on it and the race frame of the sample track
// at `detail` with its scenes built (split screen when `split`). open() reports a missing display
// or window to the benchmark and gives nothing; the members are then left unused.
class RaceWindow {
  public:
    static std::unique_ptr<RaceWindow> open(benchmark::State& state, char const* title, std::uint32_t width,
                                            std::uint32_t height, SDL_WindowFlags flags, std::uint32_t detail,
                                            bool split)
    {
        // The program's allocator bounds: the driver's memory taken and freed every frame costs
        // what it costs in the program.
        set_heap_bounds();
        if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
            state.SkipWithError(SDL_GetError());
            return nullptr;
        }
        SDL_Window* window =
            SDL_CreateWindow(title, static_cast<int>(width), static_cast<int>(height), flags);
        if (window == nullptr) {
            state.SkipWithError(SDL_GetError());
            SDL_Quit();
            return nullptr;
        }
        return std::unique_ptr<RaceWindow>(new RaceWindow(window, detail, split));
    }

    ~RaceWindow()
    {
        // The scenes and the renderer go before their window, and the window before SDL.
        race.reset();
        renderer.reset();
        SDL_DestroyWindow(window);
        SDL_Quit();
    }

    RaceWindow(RaceWindow const&) = delete;
    RaceWindow& operator=(RaceWindow const&) = delete;

    SDL_Window* const window;
    std::optional<gpu::Renderer> renderer;
    test::TempDir root;
    std::optional<test::RaceFrame> race;

  private:
    RaceWindow(SDL_Window* window_in, std::uint32_t detail, bool split) : window(window_in)
    {
        renderer.emplace(window, 0);
        race.emplace(root.path(), test::sample_data_root(), detail);
        race->build_scenes(*renderer, split);
    }
};

// A single race among fifteen rivals on the sample track, 375 steps of 40 ms past its start with the
// throttle held and the laps never running out, and a trace file on the temporary folder.
struct TracedRace {
    static constexpr std::uint64_t step_ns = simulation::step_ns;

    test::SessionData data;
    test::Borrowed borrowed;
    std::unique_ptr<SceneSession> session;
    test::TempDir temp;
    simulation::PersistentSimulationState persistent;
    std::optional<DiagnosticTrace> trace;

    TracedRace()
    {
        SessionRequest request = test::single_race();
        request.setup.laps = 99;
        session = borrowed.build(data, request);
        SessionArrangement::reset_rival_driving_audio(*session, true);
        session->loop().set_viewport(1280, 720, false);
        SessionArrangement::switch_on_quietly(*session, 0);
        session->input().record_key(0, 1, 0x4, true);
        for (std::uint64_t k = 1; k <= 375; ++k) {
            session->loop().advance(k * step_ns, {});
        }
        trace.emplace(temp / "t.csv", persistent);
    }
};

} // namespace varn::bench
