// A hosting varn process races an honest joiner and hostile racers written in the test, each a
// session runtime publishing the car states of a course of the test's own: one cuts the course, one
// keeps just under the body's speed cap, one withholds its states before the line and claims low.
// None places below what its car can drive the lap in, and the honest result stands.
#include "data/asset_store.hpp"
#include "data/bfp_archive.hpp"
#include "data/hpc_surface.hpp"
#include "network/fingerprint.hpp"
#include "network/network_runtime.hpp"
#include "network/session_state.hpp"
#include "simulation/car_pace.hpp"
#include "simulation/network_state_check.hpp"
#include "tests/network/linkup_process.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/oval_track.hpp"
#include "tests/support/sample_root.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace varn {
namespace {

using test::LinkupProcess;

constexpr double step_ms = 40.0;
constexpr std::int32_t one = 0x10000;

// Where a course has its car at a moment: a point and the way it heads, in units a step.
struct Pose {
    double x = 0, z = 0;
    double vx = 0, vz = 0;
};

// A course: its car's pose `ms` after the lights.
using Course = std::function<Pose(double ms)>;

// Along the centre line at `speed` units a step.
Course along_the_track(double speed)
{
    return [speed](double ms) {
        test::OvalFrame const f = test::oval_centre(speed * ms / step_ms);
        return Pose{f.x, f.z, f.along_x * speed, f.along_z * speed};
    };
}

// Straight legs between points at `speed` units a step, standing where it ends.
Course across(std::vector<std::array<double, 2>> points, double speed)
{
    return [points = std::move(points), speed](double ms) {
        double left = speed * ms / step_ms;
        for (std::size_t i = 1; i < points.size(); ++i) {
            double const dx = points[i][0] - points[i - 1][0];
            double const dz = points[i][1] - points[i - 1][1];
            double const length = std::hypot(dx, dz);
            if (left <= length) {
                double const t = left / length;
                return Pose{points[i - 1][0] + dx * t, points[i - 1][1] + dz * t, dx / length * speed,
                            dz / length * speed};
            }
            left -= length;
        }
        return Pose{points.back()[0], points.back()[1], 0, 0};
    };
}

double course_length(std::vector<std::array<double, 2>> const& points)
{
    double length = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        length += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
    }
    return length;
}

// The sample track's height surface: every track the menus offer lies on it.
std::shared_ptr<HpcSurface const> sample_surface(AssetStore const& store)
{
    BfpArchive const keep = store.archive("data/donlkeep.bfp");
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (std::memcmp(keep.entries()[i].name.data(), "HPC", 4) == 0) {
            return std::make_shared<HpcSurface const>(keep.member(i).bytes());
        }
    }
    return nullptr;
}

// One racer of the test: its runtime, its course, and what it withholds and claims.
struct Racer {
    char const* name;
    Course course;
    double line_ms;          // when its course has it over the line
    double silent_ms = 0;    // no state for this long before the line
    double claim_low_ms = 0; // its finish claims this much less than it drove
    bool refused_on_the_way; // the host ends it before its line
    NetworkRuntime runtime{12000, 120000, "127.0.0.1"};
    std::uint8_t actor = 255;
    double next_state_ms = 0;
    bool claimed = false;
    std::optional<double> ended_ms; // since the lights, when its session failed

    Racer(char const* n, Course c, double line, double silent, double low, bool refused)
        : name(n), course(std::move(c)), line_ms(line), silent_ms(silent), claim_low_ms(low),
          refused_on_the_way(refused)
    {
    }

    void pump()
    {
        runtime.update(network::clock_ms());
        runtime.take_actor_states();
        runtime.take_controls();
        while (runtime.take_event()) {
        }
    }

    // Drives its course up to `ms` after the lights: a state a step, its finish once over the line.
    void drive(double ms, HpcSurface const& surface)
    {
        if (runtime.state().phase != network::SessionPhase::racing) {
            if (runtime.state().phase == network::SessionPhase::failed && !ended_ms) {
                ended_ms = ms;
            }
            return;
        }
        bool const silent = ms >= line_ms - silent_ms && ms < line_ms;
        if (ms >= next_state_ms && !silent) {
            next_state_ms = ms + step_ms;
            Pose const pose = course(ms);
            auto const x = static_cast<std::int32_t>(std::lround(pose.x * one));
            auto const z = static_cast<std::int32_t>(std::lround(pose.z * one));
            simulation::NetworkBodyState state;
            state.orientation = {one, 0, 0, 0, one, 0, 0, 0, one};
            state.position = {x, surface.height_nearest(x, z, 0).value_or(0) + one, z};
            state.velocity = {static_cast<std::int32_t>(std::lround(pose.vx * one)), 0,
                              static_cast<std::int32_t>(std::lround(pose.vz * one))};
            runtime.publish_actor_state(actor, state);
        }
        if (!claimed && ms >= line_ms + 400) {
            auto const time = static_cast<std::uint32_t>((line_ms - claim_low_ms) / 10);
            claimed = runtime.publish(network::Finish{actor, time, 0});
        }
    }
};

// The host's finish order: actor, time (hundredths) and place of each finish placed.
std::vector<network::FinishRecord> finish_order(std::string const& cell)
{
    std::vector<network::FinishRecord> order;
    std::stringstream records(cell);
    for (std::string record; std::getline(records, record, '/');) {
        unsigned actor = 0, time = 0, place = 0;
        char colon = 0;
        std::stringstream fields(record);
        fields >> actor >> colon >> time >> colon >> place;
        order.push_back({static_cast<std::uint8_t>(actor), time, place});
    }
    return order;
}

std::optional<network::FinishRecord> placed(std::vector<network::FinishRecord> const& order,
                                            std::uint8_t actor)
{
    auto const it =
        std::find_if(order.begin(), order.end(), [actor](auto const& r) { return r.actor == actor; });
    return it == order.end() ? std::nullopt : std::optional{*it};
}

// Each hostile course beside an honest joiner at its car's top speed, in one race of one lap: the
// cut and the run at the cap are ended on their way and place nothing; the claim after a silence
// is placed at no less than the lap at the car's pace less its reserve; the honest joiner is
// placed at its own time, the same on its own results as on the host's.
TEST(LanHostileCourse, NoHostileCourseOutplacesWhatItsCarCanDrive)
{
    AssetStore const store(test::sample_data_root(), {});
    std::uint32_t const fingerprint = network::game_data_fingerprint(store);
    std::shared_ptr<HpcSurface const> const surface = sample_surface(store);
    ASSERT_TRUE(surface);

    double const lap = test::oval_lap_length();
    double const top = simulation::flat_top_speed / double(one);
    double const pace = simulation::car_pace / double(one);
    double const cap = simulation::network_speed_bound / double(one);
    // No car laps in less than the lap at its pace, less the way it may keep at the lights.
    double const floor_ms = lap / pace * step_ms - 2500;
    auto const line_at = [&](double length, double speed) { return (length + 10) / speed * step_ms; };
    // Up the straight, across the top bend's diameter through the infield, down the far straight,
    // across the bottom bend, and up to the line: 1,810 units for the road's 2,371.
    std::vector<std::array<double, 2>> const cut{{250, 0},     {250, 200},  {-250, 200},
                                                 {-250, -200}, {250, -200}, {250, 10}};
    double const near_pace = 0.95 * pace;

    std::vector<std::unique_ptr<Racer>> racers;
    racers.push_back(std::make_unique<Racer>("honest, at its top speed", along_the_track(top),
                                             line_at(lap, top), 0, 0, false));
    racers.push_back(std::make_unique<Racer>("across the infield and the bends", across(cut, near_pace),
                                             course_length(cut) / near_pace * step_ms, 0, 0, true));
    racers.push_back(std::make_unique<Racer>("along the track just under the body's cap",
                                             along_the_track(0.99 * cap), line_at(lap, 0.99 * cap), 0, 0,
                                             true));
    racers.push_back(std::make_unique<Racer>("at its pace, withholding 7.5 s and claiming 9 s low",
                                             along_the_track(0.98 * pace), line_at(lap, 0.98 * pace), 7500,
                                             9000, false));
    Racer& honest = *racers.front();

    LinkupProcess host("host");
    host.start({"--frames", "20000"});
    std::uint16_t const port = network::loopback::free_port();
    ASSERT_NO_FATAL_FAILURE(test::host_a_game(host, port));
    auto const pump = [&] {
        for (auto& racer : racers) {
            racer->pump();
        }
    };
    auto const wait = [&](std::function<bool()> const& done) {
        return host.wait_for([&] {
            pump();
            return done();
        });
    };
    auto const every = [&](network::SessionPhase phase) {
        return std::all_of(racers.begin(), racers.end(),
                           [phase](auto const& r) { return r->runtime.state().phase == phase; });
    };

    for (std::size_t i = 0; i < racers.size(); ++i) {
        racers[i]->runtime.join({"127.0.0.1", port}, {fingerprint, "RACER" + std::to_string(i), 1, false, 2});
    }
    auto const players = static_cast<std::int64_t>(racers.size() + 1);
    ASSERT_TRUE(wait([&] {
        return every(network::SessionPhase::lobby) && host.network().number("players") == players;
    })) << host.network()["roster"];
    for (auto& racer : racers) {
        ASSERT_TRUE(racer->runtime.set_ready(true));
    }
    ASSERT_TRUE(wait([&] { return test::all_ready(host, players); })) << host.network()["roster"];
    host.press("Return", 0); // START RACE
    ASSERT_TRUE(wait([&] {
        for (auto& racer : racers) {
            NetworkRuntime& r = racer->runtime;
            if (r.state().phase == network::SessionPhase::loading) {
                r.report_loaded();
            }
            if (r.state().phase == network::SessionPhase::grid) {
                r.begin_racing();
            }
        }
        return every(network::SessionPhase::racing) && host.screen() == "scene" &&
               host.network()["race_phase"] == "racing";
    })) << host.screen()
        << ' ' << host.network()["race_phase"];
    for (auto& racer : racers) {
        racer->actor = racer->runtime.race_statistics().local_actor;
        ASSERT_LT(racer->actor, 8) << racer->name;
    }

    // The host's lights: its own lap clock runs from them.
    ASSERT_TRUE(wait([&] { return host.frame().number("lap_time_ms") > 0; }));
    std::uint64_t const lights =
        network::clock_ms() - static_cast<std::uint64_t>(host.frame().number("lap_time_ms"));
    auto const since_lights = [&] { return static_cast<double>(network::clock_ms() - lights); };

    // Everyone drives until the honest joiner's finish is placed, and every claim is judged.
    ASSERT_TRUE(wait([&] {
        double const ms = since_lights();
        for (auto& racer : racers) {
            racer->drive(ms, *surface);
        }
        std::vector<network::FinishRecord> const order = finish_order(host.network()["finish_order"]);
        return placed(order, honest.actor) && std::all_of(racers.begin(), racers.end(), [&](auto const& r) {
                   return r->ended_ms || (r->claimed && placed(order, r->actor));
               });
    })) << host.network()["finish_order"];

    std::vector<network::FinishRecord> const order = finish_order(host.network()["finish_order"]);
    std::uint32_t faster_than_honest = 0;
    for (auto const& racer : racers) {
        std::optional<network::FinishRecord> const record = placed(order, racer->actor);
        if (racer->refused_on_the_way) {
            EXPECT_LT(racer->ended_ms.value_or(racer->line_ms), racer->line_ms)
                << racer->name << ": not ended before its line";
            EXPECT_EQ(racer->runtime.state().error, network::end_reason_text(network::EndReason::invalid))
                << racer->name;
        } else {
            EXPECT_FALSE(racer->ended_ms) << racer->name << ' ' << racer->runtime.state().error;
        }
        if (record) {
            EXPECT_GE(record->time * 10.0, floor_ms) << racer->name;
        }
        if (racer.get() != &honest && record && placed(order, honest.actor)->time > record->time) {
            ++faster_than_honest;
        }
        std::cout << racer->name << ": "
                  << (record ? "placed " + std::to_string(record->place) + " at " +
                                   std::to_string(record->time / 100.0) + " s"
                             : std::string("placed nothing"))
                  << (racer->ended_ms
                          ? ", ended " + std::to_string(*racer->ended_ms / 1000) + " s after the lights"
                          : std::string())
                  << '\n';
    }
    // Placed only as the hosts' copies saw them drive: none of the cut or the cap, the silence's
    // claim no lower than its lap less the link's margin.
    Racer const& cutter = *racers[1];
    Racer const& capped = *racers[2];
    Racer const& silent = *racers[3];
    EXPECT_FALSE(placed(order, cutter.actor));
    EXPECT_FALSE(placed(order, capped.actor));
    std::optional<network::FinishRecord> const silent_record = placed(order, silent.actor);
    ASSERT_TRUE(silent_record);
    // The honest joiner at the time it claimed, behind only those placed lower, on both sides.
    std::optional<network::FinishRecord> const honest_record = placed(order, honest.actor);
    EXPECT_EQ(honest_record->time, static_cast<std::uint32_t>(honest.line_ms / 10));
    EXPECT_EQ(honest_record->place, faster_than_honest + 1);
    ASSERT_TRUE(wait(
        [&] { return placed(honest.runtime.race_statistics().finish_order, honest.actor).has_value(); }));
    EXPECT_EQ(placed(honest.runtime.race_statistics().finish_order, honest.actor), honest_record);

    test::quit_the_race(host);
    test::quit_the_program(host);
    test::ProcessResult const result = host.finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

} // namespace
} // namespace varn
