#include "tests/fuzz/network_fuzz/route_count.hpp"

#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/lap_pace.hpp"
#include "tests/support/oval_track.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varn::fuzz {
namespace {

// The shortest way between two gates' centre points (the route's chords, as the race measures the
// way between its records), a hundredth short for rounding.
double least_gate_way()
{
    double const step = test::oval_lap_length() / test::oval_route_records;
    double least = step;
    for (int i = 0; i < test::oval_route_records; ++i) {
        test::OvalFrame const a = test::oval_centre(i * step);
        test::OvalFrame const b = test::oval_centre((i + 1) * step);
        least = std::min(least, std::hypot(b.x - a.x, b.z - a.z));
    }
    return least * 0.99;
}

// The way a car's pace covers in a ms, units.
constexpr double pace_per_ms = lap_pace_limit / 40.0;
// A car is followed only while its states' way along the centre line keeps within this share of
// its pace over the race's time, with what it left unused kept up to half the race so far (less a
// second), 2.5 s to 8 s: the copy's way is the pace's, kept as long, so a car that keeps within
// that never outruns what its copy may count. Two gates more, for the gate's way a copy passes
// at once.
constexpr double followed_share = 0.9;
double kept_way(std::uint64_t racing_ms)
{
    double const half = (static_cast<double>(racing_ms) - 1000) / 2;
    return std::clamp(half, 2500.0, 8000.0) * lap_pace_limit / 40.0;
}
// A move between two states is along the road when its way along the centre line is no more than
// this much the straight line between them (the inner edge of a bend and a chord of a few steps).
constexpr double along_the_road = 1.1;
// How far in from the centre line a followed car may lie: the road and its walls.
constexpr double road_reach = 12.0;
// How long after a state its copy counts the gates it drove through, and how many gates it may
// lag then: the state came with a step's delay, the way left may hold a long put-on for a while.
constexpr std::uint64_t count_lag_ms = 1000;
constexpr std::int64_t count_slack = 4;

double along(Q16Vector const& p)
{
    return test::oval_position(p[0] / 65536.0, p[2] / 65536.0).distance;
}

double unwrapped(double d)
{
    double const lap = test::oval_lap_length();
    return d > lap / 2 ? d - lap : d;
}

} // namespace

void RouteCount::begin(std::span<Q16Vector const> places)
{
    cars_ = {};
    for (std::size_t actor = 0; actor < places.size() && actor < cars_.size(); ++actor) {
        cars_[actor].start = unwrapped(along(places[actor]));
        cars_[actor].last = places[actor];
        cars_[actor].kept = 2 * least_gate_way();
    }
}

void RouteCount::accepted(std::uint8_t actor, Q16Vector const& position, std::uint64_t racing_ms)
{
    if (actor >= cars_.size()) {
        return;
    }
    Car& car = cars_[actor];
    test::OvalPosition const at = test::oval_position(position[0] / 65536.0, position[2] / 65536.0);
    if (car.last && car.followed) {
        double const lap = test::oval_lap_length();
        double way = std::fmod(at.distance - along(*car.last) + 1.5 * lap, lap) - lap / 2;
        double const straight =
            std::hypot((position[0] - (*car.last)[0]) / 65536.0, (position[2] - (*car.last)[2]) / 65536.0);
        static double const gate_way = least_gate_way();
        car.progress += way;
        // As the copy's way fills: over the race's time, as its steps ran (after the host stood
        // still, as they catch up).
        car.kept =
            std::min(kept_way(racing_ms),
                     car.kept + followed_share * pace_per_ms *
                                    static_cast<double>(racing_ms - std::min(racing_ms, car.kept_at))) -
            way;
        car.followed = std::abs(at.offset) <= road_reach && std::abs(way) <= straight * along_the_road + 1 &&
                       car.kept >= 2 * gate_way;
    }
    car.last = position;
    car.kept_at = racing_ms;
    if (!car.followed) {
        return;
    }
    double const step = test::oval_lap_length() / test::oval_route_records;
    auto const gates = static_cast<std::int64_t>(std::floor((car.start + car.progress) / step) -
                                                 std::floor(car.start / step));
    car.owed.emplace_back(racing_ms, gates);
}

void RouteCount::paused() noexcept
{
    for (Car& car : cars_) {
        car.followed = false;
    }
}

void RouteCount::counted(std::uint8_t actor, std::uint32_t next_gate, std::uint32_t gates,
                         std::uint64_t racing_ms)
{
    if (actor >= cars_.size() || gates == 0) {
        return;
    }
    Car& car = cars_[actor];
    if (car.last_gate) {
        auto const n = static_cast<std::int64_t>(gates);
        std::int64_t moved = (std::int64_t{next_gate} - *car.last_gate + n) % n;
        car.passed += moved > n / 2 ? moved - n : moved;
    }
    car.last_gate = next_gate;
    // No further than the pace: the copy's way fills at it from the lights (and its first step
    // may pass the gate it stands past).
    static double const gate_way = least_gate_way();
    double const most = pace_per_ms * static_cast<double>(racing_ms) / gate_way + 1;
    if (static_cast<double>(car.passed) > most) {
        std::fprintf(
            stderr, "fuzz: the host's copy of car %u passed %lld gates %llu ms into its race, at most %.1f\n",
            actor, static_cast<long long>(car.passed), static_cast<unsigned long long>(racing_ms), most);
    }
    fuzz::require(static_cast<double>(car.passed) <= most,
                  "the host's copy of a car passes no gate further than its pace reaches");
    // Every gate its states drove it through, a while after.
    std::int64_t owed = -1;
    while (!car.owed.empty() && car.owed.front().first + count_lag_ms <= racing_ms) {
        owed = car.owed.front().second;
        car.owed.erase(car.owed.begin());
    }
    if (!car.followed || owed < 0) {
        return;
    }
    if (car.passed + count_slack < owed) {
        std::fprintf(stderr,
                     "fuzz: the host's copy of car %u passed %lld gates %llu ms into its race, its states "
                     "drove it through %lld along the road\n",
                     actor, static_cast<long long>(car.passed), static_cast<unsigned long long>(racing_ms),
                     static_cast<long long>(owed));
    }
    fuzz::require(car.passed + count_slack >= owed,
                  "the host's copy of a car counts the gates its states drove it through");
}

} // namespace varn::fuzz
