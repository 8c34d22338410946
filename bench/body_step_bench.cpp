// One 40 ms simulation step of a sixteen-car field on the sample circuit: the body modes chosen
// for the step, full physics for the nearest bodies and the distant step for the rest.
#include "simulation/body_modes.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace varn::simulation;
using namespace varn::simulation::test_oval;

constexpr std::size_t cars = 16;

struct Field {
    OvalFixture track;
    std::vector<std::unique_ptr<Motion>> bodies;
    BodySelection selection;

    Field()
    {
        // The player (actor 0) at the back of a two-file column, the computer cars ahead.
        for (std::size_t i = 0; i < cars; ++i) {
            double const s = 12.0 * static_cast<double>(i);
            double const lateral = i % 2 == 0 ? -3.0 : 3.0;
            auto const car = static_cast<std::uint32_t>(i % 8);
            bodies.push_back(i == 0 ? track.make_car(car, s, lateral) : track.make_ai_car(car, s, lateral));
        }
        selection.modes.fill(0);
    }

    void choose_modes()
    {
        std::array<double, cars> distance{};
        std::array<std::uint32_t, cars> order{};
        for (std::size_t i = 0; i < cars; ++i) {
            distance[i] = oval_position_of(bodies[i]->body()).distance;
        }
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return distance[a] < distance[b]; });
        std::array<BodySelectionEntry, cars> entries{};
        for (std::size_t k = 0; k < cars; ++k) {
            std::uint32_t const actor = order[k];
            BodySelectionEntry& e = entries[actor];
            BodyState const& b = bodies[actor]->body();
            e.mode = selection.modes[actor];
            e.righting = b.righting;
            e.player = actor == 0 ? 0 : -1;
            e.supports = std::clamp(b.contacts, 0, 8);
            e.tire_offset = bodies[actor]->controls().tire_offset[0];
            e.uprightness = bodies[actor]->upright();
            e.previous = order[(k + cars - 1) % cars];
            e.next = order[(k + 1) % cars];
            e.ring_distance = static_cast<std::int32_t>(distance[actor] * 65536.0);
        }
        select_body_modes(selection, entries, BodySelectionRequest{0, 1, 4, -0x7fffffff});
    }

    void step()
    {
        choose_modes();
        for (std::size_t i = 0; i < cars; ++i) {
            Motion& body = *bodies[i];
            std::uint8_t const mode = selection.modes[i];
            body.begin_step();
            DriverInput input;
            if (i == 0) {
                input = scripted_oval_input(body.body());
            } else {
                prepare_output(body, scripted_oval_output(body.body(), 1.2 + 0.03 * static_cast<double>(i)));
            }
            if (!body.apply_player_righting(i == 0)) {
                continue;
            }
            if (mode == 0) {
                body.step(input, normal_source_step, true);
            } else if (mode == 1) {
                body.step_distant(normal_source_step, true);
            }
            body.complete_step(mode);
        }
    }
};

void body_step_sixteen_cars(benchmark::State& state)
{
    Field field;
    for (int i = 0; i < 200; ++i) {
        field.step(); // under way before the timing starts
    }
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        field.step();
        benchmark::DoNotOptimize(field.bodies[0]->body().pose.position);
    }
    // The time of one step against the 40 ms it stands for (the goal is at most 0.01).
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    double const ratio =
        elapsed.count() / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)) / 0.04;
    state.counters["ratio_to_40ms"] = ratio;
    state.counters["percent_of_40ms"] = 100.0 * ratio;
    state.counters["full_bodies"] = field.selection.full_count;
}
BENCHMARK(body_step_sixteen_cars);

} // namespace
