// One 40 ms simulation step of a sixteen-car field on the sample circuit: the body modes chosen
// for the step, the computer drivers of fifteen cars with their traffic, full physics for the
// nearest bodies and the distant step for the rest; one car is the scripted player.
#include "simulation/body_modes.hpp"
#include "simulation/route_observation.hpp"
#include "simulation/simulation_schedule.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using namespace varn::simulation;
using namespace varn::simulation::test_oval;

constexpr std::size_t cars = 16;

std::int32_t fixed(double units)
{
    return static_cast<std::int32_t>(std::lround(units * 65536.0));
}

struct Field {
    OvalFixture track;
    std::vector<std::unique_ptr<Motion>> bodies;
    BodySelection selection;
    std::array<RouteObservation, cars> observations{};
    std::array<double, cars> distance{};
    std::array<std::uint32_t, cars> order{}; // actors by distance along the lap
    double const lap = varn::test::oval_lap_length();
    double const record_spacing = lap / varn::test::oval_route_records;
    std::int64_t driver_faults = 0;

    Field()
    {
        // The player (actor 0) at the back of a two-file column, the computer cars ahead.
        for (std::size_t i = 0; i < cars; ++i) {
            double const s = 12.0 * static_cast<double>(i);
            double const lateral = i % 2 == 0 ? -3.0 : 3.0;
            auto const car = static_cast<std::uint32_t>(i % 8);
            bodies.push_back(i == 0 ? track.make_car(car, s, lateral) : track.make_ai_car(car, s, lateral));
        }
        selection.modes.fill(BodyMode::full);
    }

    std::uint32_t ahead_of(std::uint32_t actor) const
    {
        auto const k = static_cast<std::size_t>(std::find(order.begin(), order.end(), actor) - order.begin());
        return order[(k + 1) % cars];
    }

    std::uint32_t behind_of(std::uint32_t actor) const
    {
        auto const k = static_cast<std::size_t>(std::find(order.begin(), order.end(), actor) - order.begin());
        return order[(k + cars - 1) % cars];
    }

    void rank()
    {
        for (std::size_t i = 0; i < cars; ++i) {
            distance[i] = oval_position_of(bodies[i]->body()).distance;
        }
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return distance[a] < distance[b]; });
    }

    void choose_modes()
    {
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
            e.ahead = order[(k + cars - 1) % cars];
            e.behind = order[(k + 1) % cars];
            e.gap = fixed(distance[actor]);
        }
        select_body_modes(selection, entries, BodySelectionRequest{0, 1, 4, -0x7fffffff});
    }

    // The fleet's part of a car's traffic entry.
    void observe(std::uint32_t actor)
    {
        RouteObservation& o = observations[actor];
        o = bodies[actor]->route_observation();
        std::uint32_t const ahead = ahead_of(actor);
        o.actor = static_cast<std::int32_t>(actor);
        o.ahead = static_cast<std::int32_t>(ahead);
        o.behind = static_cast<std::int32_t>(behind_of(actor));
        o.route_distance = fixed(distance[actor]);
        o.gap = fixed(std::fmod(distance[ahead] - distance[actor] + lap, lap));
        o.local = actor == 0 ? 1 : 0;
        // A car that asks to pass names the car it means, so the car behind can follow the chain.
        if (AiDriver const* driver = bodies[actor]->ai_driver();
            driver != nullptr && o.pass_requested != 0 && o.pass_actor < 0) {
            o.pass_actor = driver->traffic_state().second_actor;
        }
    }

    // The computer driver's passes of one car, in the fleets' order.
    void drive(std::uint32_t i, BodyMode mode)
    {
        Motion& body = *bodies[i];
        body.mark_rival(mode == BodyMode::distant ? 1 : 0);
        body.set_next_point(static_cast<std::int32_t>(distance[i] / record_spacing + 1) %
                            varn::test::oval_route_records);
        body.observe_route();
        observe(i);
        body.update_ai_traffic(observations[i], observations, fixed(lap));
        observe(i);
        body.check_ai_car_ahead(observations[i], observations);
        observe(i);
        body.ai_reverse_pass();
        body.prepare_ai_controls();
    }

    void step()
    {
        rank();
        choose_modes();
        for (std::uint32_t i = 0; i < cars; ++i) {
            observe(i);
        }
        for (std::uint32_t i = 0; i < cars; ++i) {
            Motion& body = *bodies[i];
            BodyMode const mode = selection.modes[i];
            body.begin_step();
            if (i != 0) {
                try {
                    drive(i, mode);
                } catch (std::runtime_error const&) {
                    // A driver that refuses its traffic is counted; the car steps on as scripted.
                    ++driver_faults;
                    body.begin_step();
                    prepare_output(body, scripted_oval_output(body.body()));
                }
            }
            if (!body.apply_player_righting(i == 0)) {
                continue;
            }
            if (mode == BodyMode::full) {
                DriverInput const input = i == 0 ? scripted_oval_input(body.body()) : DriverInput{};
                body.step(input, normal_source_step, true);
            } else if (mode == BodyMode::distant) {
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
    double const ratio = elapsed.count() /
                         static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)) /
                         (static_cast<double>(varn::simulation::step_ns) / 1e9);
    state.counters["ratio_to_40ms"] = ratio;
    state.counters["percent_of_40ms"] = 100.0 * ratio;
    state.counters["full_bodies"] = field.selection.full_count;
    double moving = 0;
    for (auto const& body : field.bodies) {
        moving += body->body().speed > fixed(0.5) && body->body().motion_boundary == 0 ? 1 : 0;
    }
    state.counters["cars_moving"] = moving;
    state.counters["driver_faults"] = static_cast<double>(field.driver_faults);
}
BENCHMARK(body_step_sixteen_cars);

} // namespace
