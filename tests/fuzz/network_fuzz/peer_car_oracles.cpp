#include "tests/fuzz/network_fuzz/peer_car_oracles.hpp"

#include "tests/fuzz/fuzz_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varn::fuzz {
namespace {

// The pace in units a ms: the top speed of 2.38 a step (9.52 of the engine in a top gear of 1.0,
// four turns of a wheel a unit) and a quarter, of the 40 ms step; the way kept at the lights and the
// most kept later, in ms of it. The harness's own figures, not the rule's constants.
constexpr double pace_per_ms = 9.52 / 4 * 1.25 / 40 * 1.0002;
constexpr double least_kept_ms = 2500;
constexpr double most_kept_ms = 8000;
// A step of the host's clocks either way, and a unit of rounding.
constexpr double reach_slack = 2 * 40 * pace_per_ms + 1;

double distance(Q16Vector const& a, Q16Vector const& b)
{
    double squared = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        double const d = (static_cast<double>(a[c]) - b[c]) / 65536.0;
        squared += d * d;
    }
    return std::sqrt(squared);
}

} // namespace

void CarReach::begin(std::span<Q16Vector const> places, std::uint64_t now_ms, std::uint64_t steps)
{
    cars_ = {};
    for (std::size_t actor = 0; actor < places.size() && actor < cars_.size(); ++actor) {
        cars_[actor].last = Seen{places[actor], now_ms, steps};
        cars_[actor].ceiling = {0, most_kept_ms * pace_per_ms};
    }
}

void CarReach::accepted(std::uint8_t actor, Q16Vector const& position, std::uint64_t now_ms,
                        std::uint64_t steps)
{
    if (actor >= cars_.size()) {
        return;
    }
    Car& car = cars_[actor];
    if (!car.last) {
        car.last = Seen{position, now_ms, steps}; // a car with no grid place may start anywhere
        car.ceiling = {0, most_kept_ms * pace_per_ms};
        return;
    }
    // The host judges way by its network clock, or by its steps where they ran ahead of it.
    Seen const& from = *car.last;
    double const gap = std::max<double>(static_cast<double>(now_ms - std::min(now_ms, from.at_ms)),
                                        40.0 * static_cast<double>(steps - std::min(steps, from.steps)));
    car.since += gap;
    car.way += distance(position, from.position);
    car.last = Seen{position, now_ms, steps};
    // After a silence of its states longer than the most kept, a car may keep the silence's way
    // for as long again: what it drove meanwhile may come after a state sent before it, which
    // took the silence's time. No more than the race has run, with a step either way.
    if (double const silent = std::min(gap, car.since); silent > most_kept_ms) {
        car.silence_ms = silent;
        car.silence_until_ms = car.since + silent + 2 * 40;
    }
    double const kept_ms =
        car.since < car.silence_until_ms ? std::max(most_kept_ms, car.silence_ms) : most_kept_ms;
    // Way beyond the pace since the grid, and beyond what any state before this one let the car
    // keep from there.
    double const beyond = car.way - car.since * pace_per_ms;
    auto const require = [&](double past, double most, char const* what) {
        if (past > most) {
            std::fprintf(stderr,
                         "fuzz: car %u drove %.1f units past its pace since %s, %.1f at most (%.1f units, "
                         "%.0f ms in all)\n",
                         actor, past, what, most, car.way, car.since);
        }
        fuzz::require(past <= most, "no accepted state lies further than its car's pace reaches");
    };
    require(beyond, least_kept_ms * pace_per_ms + reach_slack, "its grid place");
    require(beyond - car.ceiling.from_beyond, car.ceiling.kept + reach_slack, "a state before");
    if (beyond + kept_ms * pace_per_ms < car.ceiling.from_beyond + car.ceiling.kept) {
        car.ceiling = {beyond, kept_ms * pace_per_ms};
    }
}

void ClaimFloor::begin(std::span<Q16Vector const> places)
{
    cars_ = {};
    pauses_ = 0;
    paused_ = false;
    for (std::size_t actor = 0; actor < places.size() && actor < cars_.size(); ++actor) {
        cars_[actor].start = places[actor];
    }
}

void ClaimFloor::pause(bool paused) noexcept
{
    pauses_ += paused && !paused_ ? 1 : 0;
    paused_ = paused;
}

void ClaimFloor::accepted(std::uint8_t actor, Q16Vector const& position, std::uint32_t race_ms)
{
    if (actor >= cars_.size()) {
        return;
    }
    Car& car = cars_[actor];
    if (!car.start) {
        car.start = position;
    } else if (!car.moved_at && (std::llabs(std::int64_t{position[0]} - (*car.start)[0]) > 65536 ||
                                 std::llabs(std::int64_t{position[2]} - (*car.start)[2]) > 65536)) {
        car.moved_at = race_ms;
        car.pauses_at_move = pauses_;
    }
}

void ClaimFloor::laps(std::uint8_t actor, std::int32_t completed, std::uint32_t lap_limit,
                      std::uint32_t race_ms)
{
    if (actor < cars_.size() && !cars_[actor].done_at && completed >= static_cast<std::int32_t>(lap_limit)) {
        cars_[actor].done_at = race_ms;
        cars_[actor].pauses_at_done = pauses_;
    }
}

std::optional<double> ClaimFloor::floor_ms(std::uint8_t actor) const
{
    if (actor >= cars_.size() || !cars_[actor].moved_at || !cars_[actor].done_at ||
        *cars_[actor].done_at <= *cars_[actor].moved_at) {
        return std::nullopt;
    }
    Car const& car = cars_[actor];
    double const margin = 2000.0 * (1 + car.pauses_at_done - car.pauses_at_move);
    return static_cast<double>(*car.done_at - *car.moved_at) - margin;
}

void ClaimFloor::require(network::LinkupRace const& race, std::uint32_t host_player)
{
    for (network::FinishRecord const& f : race.finish_order()) {
        if (f.actor >= cars_.size() || cars_[f.actor].judged) {
            continue;
        }
        Car& car = cars_[f.actor];
        car.judged = true;
        network::RaceParticipant const& p = race.participants().at(f.actor);
        if (!p.connected || p.player_id == host_player || !car.moved_at || !car.done_at ||
            *car.done_at <= *car.moved_at) {
            continue; // the host's own car, or one no copy's lap judges
        }
        // Two steps of the reports' lag either way.
        double const margin = 2000.0 * (1 + car.pauses_at_done - car.pauses_at_move) + 80;
        double const seen = *car.done_at - *car.moved_at;
        bool const held = f.time * 10.0 + margin >= seen;
        if (!held) {
            std::fprintf(stderr, "fuzz: car %u placed at %u0 ms, its copy on the host took %.0f ms\n",
                         f.actor, f.time, seen);
        }
        fuzz::require(held,
                      "no finish is placed below what the host saw its car take, less the link's margin");
    }
}

} // namespace varn::fuzz
