/*
 * Follows the cars of a race around the route and turns that into places, split times and a final
 * classification. The constructor measures the route and links the cars in grid order; advance
 * then runs once per step, moving the rivals' sessions, timing checkpoints, measuring distances
 * and reordering the cars. The local car's session belongs to the caller and is passed in wherever
 * it is needed. Outside linkup, advance classifies the race itself once the local players have
 * finished; in linkup, finishes arrive through apply_linkup_finish and classify_linkup closes the
 * race.
 */
#include "race/race_progression.hpp"

#include "simulation/horizontal_distance.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace varn::race {
namespace {

// Multiplies two 16.16 values into a 16.16 result. The product is formed unsigned, so an overflow
// wraps instead of being undefined, and the signed shift afterwards keeps the sign.
std::int32_t shifted_product(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int32_t>(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b)) >> 16);
}

std::uint32_t saturated_finish(std::int64_t centiseconds) noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(centiseconds, 0, max_finish_centiseconds));
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    // This check also guards the constructor, which reads the record count before it looks at the
    // size.
    if (offset + 4 > bytes.size()) {
        throw std::runtime_error("Race progression requires complete POINTS records");
    }
    // Each byte is widened before its shift, because a byte promoted to int and shifted by 24
    // could reach the sign bit.
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void set_text(std::array<char, 16>& slot, char sign, std::int32_t a, std::int32_t b, std::int32_t c)
{
    char buffer[64];
    int const length = sign != 0 ? std::snprintf(buffer, sizeof buffer, "%c%02d:%02d.%02d", sign, a, b, c)
                                 : std::snprintf(buffer, sizeof buffer, "%02d:%02d.%02d", a, b, c);
    // At most 15 characters are accepted, so the slot always ends in a zero; "+01:02.34" takes 9.
    if (length < 0 || length > 15) {
        throw std::runtime_error("Source split text exceeds its16-byte display slot");
    }
    // Clearing first removes the tail of a longer earlier text.
    slot.fill(0);
    std::copy(buffer, buffer + length, slot.begin());
}

using FinishRecords = std::array<FinishRecord, 16>;
using FinishOrder = std::array<std::uint32_t, 16>;

// The cars that have not finished take the places after the finishers by their race positions.
void place_unfinished(FinishRecords const& records, FinishOrder& order, std::uint32_t count,
                      std::uint32_t finishers)
{
    for (std::uint32_t place = finishers; place < count; ++place) {
        for (std::uint32_t actor = 0; actor < count; ++actor) {
            // Positions count from 1 and places from 0. If no car holds the position, the entry
            // given by the caller stays; if two do, the higher actor number wins, and
            // make_each_car_once settles the duplicates.
            if (records[actor].position == place + 1) {
                order[place] = actor;
            }
        }
    }
}

// Each car once: a car that stands in more than one place gives its last ones to the cars that stand
// in none.
void make_each_car_once(FinishOrder& order, std::uint32_t count)
{
    std::array<std::uint32_t, 16> occurrences{};
    for (std::uint32_t place = 0; place < count; ++place) {
        // Checked before the entry is used as an index into occurrences.
        if (order[place] >= count) {
            throw std::runtime_error("Finish classification order exceeds active actors");
        }
        ++occurrences[order[place]];
    }
    // With 4 cars and the order 2, 0, 2, 1, car 2 stands twice and car 3 nowhere. The search from
    // the back finds car 2 at place 2 and puts car 3 there, giving 2, 0, 3, 1. Surplus and missing
    // cars are equal in number, so every duplicate finds a replacement.
    for (std::uint32_t v = 0; v < count; ++v) {
        for (std::uint32_t j = 0; j < count && occurrences[v] > 1; ++j) {
            if (occurrences[j] != 0) {
                continue;
            }
            for (std::uint32_t place = count; place-- > 0;) {
                if (order[place] == v) {
                    order[place] = j;
                    break;
                }
            }
            --occurrences[v];
            ++occurrences[j];
        }
    }
}

// A car without a finish time gets the local car's time and what the laps it is behind and the rest
// of its lap would take at the local car's best lap.
void estimate_unfinished_times(FinishRecords& records, std::uint32_t count, std::uint32_t local_actor,
                               std::int32_t route_length)
{
    FinishRecord const& local = records[local_actor];
    for (std::uint32_t q = 0; q < count; ++q) {
        FinishRecord& r = records[q];
        // A time of 0 means that the car has none; real times are left as they are.
        if (r.time != 0) {
            continue;
        }
        // The share of the lap already driven, in 16.16; a quarter of the route gives 0x4000. The
        // caller's check of route_length keeps the divisor above zero.
        std::int64_t const frac = (static_cast<std::int64_t>(r.distance) << 16) / route_length;
        // Whole seconds only: a best lap of 80500 ms counts as 80.
        std::int32_t const bs = static_cast<std::int32_t>(local.best_lap_ms / 1000);
        auto const remaining =
            static_cast<std::int32_t>(((0x10000 - frac) * (static_cast<std::int64_t>(bs) << 16)) >> 16);
        std::int32_t const behind =
            std::max(0, static_cast<std::int32_t>(local.laps) - static_cast<std::int32_t>(r.laps));
        // Wide enough for many laps down at a slow best lap; the table's range caps the result.
        std::int64_t const sum = ((static_cast<std::int64_t>(behind) * bs) << 16) * 100 +
                                 static_cast<std::int64_t>(remaining) * 100;
        r.time = saturated_finish((sum >> 16) + local.time);
    }
}

// A car timed ahead of the leader takes a time between the nearest cars around it that are not, or
// three seconds a place from the one there is.
void time_behind_leader(FinishRecords& records, FinishOrder const& order, std::uint32_t count)
{
    std::uint32_t const leader_time = records[order[0]].time;
    // The inverse of the order, to find a car's place from its actor number; it needs an order
    // that names each car once.
    std::array<std::uint32_t, 16> place_of{};
    for (std::uint32_t place = 0; place < count; ++place) {
        place_of[order[place]] = place;
    }
    for (std::uint32_t q = 0; q < count; ++q) {
        if (q == order[0] || records[q].time >= leader_time) {
            continue;
        }
        std::uint32_t const p = place_of[q];
        std::optional<std::uint32_t> a;
        std::optional<std::uint32_t> b;
        // Looks towards the front for the nearest car whose time is not below the leader's. Times
        // already corrected for lower actor numbers count as well.
        for (std::uint32_t place = p; place-- > 0;) {
            if (records[order[place]].time >= leader_time) {
                a = place;
                break;
            }
        }
        for (std::uint32_t place = p + 1; place < count; ++place) {
            if (records[order[place]].time >= leader_time) {
                b = place;
                break;
            }
        }
        // With the leader at 30000 and the next usable car behind at 30600, a car between them
        // gets 30300.
        if (a && b) {
            records[q].time = (records[order[*a]].time + records[order[*b]].time) / 2;
        } else if (a) {
            // With no usable car behind, 3000 hundredths, which is 30 seconds, are added for each
            // place: one place behind a car at 31000 gives 34000.
            records[q].time = saturated_finish(std::int64_t{records[order[*a]].time} + (p - *a) * 3000);
        } else if (b) {
            records[q].time = saturated_finish(std::int64_t{records[order[*b]].time} + (*b - p) * 3000);
        }
    }
}

// The times, sorted along the places.
void sort_times_by_place(FinishRecords& records, FinishOrder const& order, std::uint32_t count)
{
    // Only the times move; the cars keep their places. Times of 300, 280 and 310 along the places
    // become 280, 300 and 310. One pass per car is enough even for a fully reversed list.
    for (std::uint32_t pass = 0; pass < count; ++pass) {
        for (std::uint32_t place = 1; place < count; ++place) {
            std::uint32_t& here = records[order[place]].time;
            std::uint32_t& before = records[order[place - 1]].time;
            if (here < before) {
                std::swap(here, before);
            }
        }
    }
}

} // namespace

// Completes the order, fills in missing times and makes the times agree with the places. It
// changes the times in the caller's records and returns the new order. The first `finishers`
// entries of the order must already hold the finishers.
std::array<std::uint32_t, 16> classify_finish(std::array<FinishRecord, 16>& records,
                                              std::array<std::uint32_t, 16> order, std::uint32_t count,
                                              std::uint32_t local_actor, std::uint32_t finishers,
                                              std::int32_t route_length)
{
    if (count < 2 || count > 16 || local_actor >= count || finishers > count || route_length < 1) {
        throw std::runtime_error("Finish classification requires bounded actors and positive route length");
    }
    place_unfinished(records, order, count, finishers);
    // Must come before the order is used below: the leader, the place lookup and the sort all rely
    // on each car standing exactly once.
    make_each_car_once(order, count);
    FinishRecord& leader = records[order[0]];
    // The leader needs a time before the others are compared with it. The time is in hundredths,
    // so 60000 is ten minutes, while the best lap is in milliseconds, so 60000 is one minute.
    if (leader.time == 0) {
        leader.time = 60000;
        leader.best_lap_ms = 60000;
    }
    estimate_unfinished_times(records, count, local_actor, route_length);
    time_behind_leader(records, order, count);
    sort_times_by_place(records, order, count);
    return order;
}

// Checks the race setup and the route data, opens a session for each rival and puts every car in
// its grid place. The grid lists actor numbers from the front, each exactly once. Any bad input
// throws, so a finished object always has a positive route length.
RaceProgression::RaceProgression(std::span<const std::uint8_t> points, std::uint32_t lap_limit,
                                 std::uint32_t local_actor, simulation::RaceGrid const& grid,
                                 std::uint32_t actor_count, RaceMode mode, bool qualifying)
{
    bool const count_ok = mode == RaceMode::linkup ? actor_count >= 1 && actor_count <= 8
                                                   : actor_count == 2 || actor_count == 16;
    if (!count_ok || mode > RaceMode::linkup || lap_limit < 1 || lap_limit > 99 ||
        local_actor >= actor_count) {
        throw std::runtime_error("Invalid race actor count or finite lap limit");
    }
    std::uint32_t const n = read_u32(points, 0);
    // The points hold a 4-byte count and then 64-byte records. The read above has already proved
    // that 4 bytes exist, so the subtraction cannot wrap.
    if (n < 18 || n > 256 || (points.size() - 4) / 64 < n) {
        throw std::runtime_error("Race progression requires18..256 complete POINTS records");
    }
    local_ = local_actor;
    count_ = actor_count;
    mode_ = mode;
    qualifying_ = qualifying;
    std::array<bool, 16> seen{};
    for (std::uint32_t g = 0; g < actor_count; ++g) {
        std::uint32_t const actor = grid[g];
        if (actor >= actor_count || seen[actor]) {
            throw std::runtime_error("Race grid must contain each original actor exactly once");
        }
        seen[actor] = true;
        // The local car gets no session here; session_of returns the caller's instead.
        if (actor == local_actor) {
            continue;
        }
        Session& s = sessions_[actor].emplace(points, qualifying, mode, lap_limit);
        if (qualifying) {
            s.prepare_qualifying_approach(local_actor, actor);
        }
        if (mode == RaceMode::single_race && actor_count == 2) {
            s.set_local_players(2);
        }
        if (mode == RaceMode::linkup) {
            s.set_network_finish_owner(false);
        }
    }
    // No distance is known until the first advance. The first change is then measured from -1, so
    // a car placed late in the lap shows a large jump and update_ring leaves its position alone.
    distance_.fill(-1);
    for (std::uint32_t g = 0; g < actor_count; ++g) {
        std::uint32_t const actor = grid[g];
        rank_[actor] = g;
        position_[actor] = g + 1;
        // The cars form a closed ring: the first car's predecessor is the last one. Rank counts
        // from 0 and position from 1.
        predecessor_[actor] = grid[(g + actor_count - 1) % actor_count];
        successor_[actor] = grid[(g + 1) % actor_count];
        order_[g] = actor;
    }
    references_.resize(n);
    for (std::uint32_t r = 0; r < n; ++r) {
        std::size_t const base = 4 + std::size_t{r} * 64 + 12;
        // Only the first and third components are read; the middle one stays 0 because distances
        // here are horizontal.
        references_[r] = {static_cast<std::int32_t>(read_u32(points, base)), 0,
                          static_cast<std::int32_t>(read_u32(points, base + 8))};
    }
    // Entry r is the route length from point 0 to point r. The extra last entry adds the stretch
    // from the last point back to point 0, so it is the whole lap.
    cumulative_.assign(n + 1, 0);
    for (std::uint32_t r = 1; r <= n; ++r) {
        cumulative_[r] = wrap_add(cumulative_[r - 1],
                                  simulation::horizontal_distance(references_[r - 1], references_[r % n]));
    }
    // Also catches a sum that wrapped round to a negative value.
    if (cumulative_[n] <= 0) {
        throw std::runtime_error("Race progression requires a positive original route length");
    }
}

// Builds the 16-car qualifying run and then takes out the actors whose body is absent. An absent
// player actor would throw, since remove_actor refuses the local car.
RaceProgression RaceProgression::from_qualifying(std::span<const std::uint8_t> points,
                                                 std::uint32_t lap_limit,
                                                 simulation::QualifyingStartInitResult const& start)
{
    simulation::ColdGridInitResult const& run = start.second;
    RaceProgression progression(points, lap_limit, run.setup.player_actor, run.grid, 16,
                                RaceMode::single_race, true);
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        if (run.actors[actor].body_mode == simulation::BodyMode::absent) {
            progression.remove_actor(actor);
        }
    }
    return progression;
}

// The actor must be below the actor count: higher numbers within the array have no session behind
// them.
Session const& RaceProgression::session_of(std::uint32_t actor, Session const& local) const
{
    return actor == local_ ? local : *sessions_.at(actor);
}

// Measures how far along the lap a point lies, given the route point the car is heading for. The
// way still to go is projected on the segment's direction, so a car's sideways offset does not
// count.
std::int32_t RaceProgression::distance_of(std::uint32_t next_record, Q16Vector const& p) const
{
    auto const n = static_cast<std::uint32_t>(references_.size());
    Q16Vector const& a = references_.at(next_record);
    Q16Vector const& b = references_[(next_record + n - 1) % n];
    std::int32_t const length = cumulative_[n];
    std::int32_t const seg = simulation::horizontal_distance(b, a);
    std::int32_t remaining = 0;
    // Two route points in the same spot have no direction; the distance is then that of the point
    // itself.
    if (seg != 0) {
        // The reciprocal of the segment length in 16.16, which scales the segment's two components
        // to a direction of length one.
        std::int64_t const inv = (std::int64_t{1} << 32) / seg;
        std::int32_t const ux = shifted_product(wrap_sub(a[0], b[0]), inv);
        std::int32_t const uz = shifted_product(wrap_sub(a[2], b[2]), inv);
        auto const sum =
            wrap_add(shifted_product(wrap_sub(a[2], p[2]), uz), shifted_product(wrap_sub(a[0], p[0]), ux));
        remaining = wrap_abs(sum);
    }
    // Heading for point 0 means finishing the lap, so the whole length is used instead of 0. With
    // the point at 500 and 30 left to go, the result is 470.
    std::int32_t const base = next_record == 0 ? length : cumulative_[next_record];
    std::int32_t d = wrap_sub(base, remaining);
    // A car further back than point 0 belongs to the end of the lap: -20 on a route of 1000
    // becomes 980.
    if (d < 0) {
        d = wrap_add(d, length);
    }
    return std::min(d, length);
}

// Runs one race step. The local session is only read here, so the caller must have brought it to
// this step already.
void RaceProgression::advance(std::uint64_t now_ms, Session& local,
                              std::array<Q16Vector, 16> const& positions)
{
    finished_this_step_ = false;
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (removed_[i]) {
            continue;
        }
        if (sessions_[i]) {
            // The rivals are told of the local finish before they advance, so they take it into
            // account in this same step.
            if (qualifying_ && (local.state() == SessionState::qualifying_finished ||
                                local.state() == SessionState::qualifying_finish_view)) {
                sessions_[i]->follow_local_finish();
            }
            sessions_[i]->advance(now_ms, positions[i], false);
        }
        Session const& s = session_of(i, local);
        // Positions are still those of the step before, because update_ring runs only after every
        // car has been measured.
        if (s.checkpoint().passed) {
            time_checkpoint(i, s.checkpoint().index, s.lap(), now_ms, s);
        }
        // Lap counts freeze at classification, so cars that drive on cannot alter the results.
        if (!classified_) {
            completed_laps_[i] = static_cast<std::int32_t>(s.completed_laps());
        }
        std::int32_t const d = distance_of(s.next_point(), positions[i]);
        std::int32_t const change = wrap_sub(d, distance_[i]);
        // The jump since the last step. Crossing the line makes it nearly a whole lap, which
        // update_ring uses to hold back position changes.
        change_[i] = change < 0 ? -change : change;
        distance_[i] = d;
        counted_lap_[i] = !s.behind_line();
        // Linkup finishes are excluded, since they come in through apply_linkup_finish. Cars that
        // finish in the same step are listed by actor number.
        if (mode_ != RaceMode::linkup && !classified_ && !finished_[i] &&
            s.state() == SessionState::race_finished) {
            finished_[i] = true;
            finished_this_step_ = true;
            finish_order_[finishers_++] = i;
            // Milliseconds cut down to whole hundredths: 83457 becomes 83450.
            finish_time_[i] = (s.total_ms() * 100 / 1000) * 10;
        }
    }
    // A two-car race has two displays, the second for the car that is not local; other races have
    // one.
    for (std::uint32_t player = 0; player < (count_ == 2 ? 2u : 1u); ++player) {
        std::uint32_t const actor = player == 0 ? local_ : (local_ == 0 ? 1u : 0u);
        CheckpointDisplay& display = displays_[player];
        if (display.shown != 0 && !finished_[actor]) {
            ++display.shown_steps;
            // The display goes out when the count passes 200 steps. The crossing step itself
            // counts as the first, and a finished car's display stays on.
            if (display.shown_steps > 200) {
                display.shown = 0;
            }
        }
        // Updated after the checkpoints have been timed, so time_checkpoint compares against the
        // lap number of the previous step.
        display.lap = session_of(actor, local).lap();
    }
    update_ring();
    // A two-car race waits for both cars before it is classified.
    bool const locals_finished = finished_[local_] && (count_ != 2 || finished_[local_ == 0 ? 1 : 0]);
    if (mode_ != RaceMode::linkup && !classified_ && locals_finished) {
        classify(local);
    }
}

// Records a crossing under the car's current position and, for a displayed player, writes the gap
// to the car ahead and the split against the reference lap.
void RaceProgression::time_checkpoint(std::uint32_t actor, std::uint32_t checkpoint, std::int32_t lap,
                                      std::uint64_t now, Session const& session)
{
    std::uint32_t const p = position_[actor];
    if (actor > 15 || checkpoint > 2 || p < 1 || p > 16) {
        throw std::runtime_error("Checkpoint timing requires original actor/sector/rank bounds");
    }
    // Checkpoint 0 on the first lap has no completed lap to time.
    if (checkpoint == 0 && lap <= 1) {
        return;
    }
    auto const time = static_cast<std::uint32_t>(now);
    crossings_[checkpoint][p - 1] = {time, lap, actor};
    std::int32_t ahead = -1;
    std::uint32_t gap = 0;
    // The entry one position ahead counts only if it was made on the same lap; otherwise it is
    // left from an earlier lap and there is no gap to show.
    if (p > 1 && crossings_[checkpoint][p - 2].lap == lap) {
        ahead = static_cast<std::int32_t>(crossings_[checkpoint][p - 2].actor);
        gap = time - crossings_[checkpoint][p - 2].time_ms;
    }
    std::uint32_t player = 2;
    if (actor == local_) {
        player = 0;
    } else if (count_ == 2) {
        player = 1;
    }
    if (player > 1) {
        return;
    }
    CheckpointDisplay& display = displays_[player];
    display.actor_ahead = ahead;
    // Without a car ahead the old gap text stays, and actor_ahead of -1 marks it as not valid. A
    // gap of 62345 ms reads +01:02.34.
    if (ahead >= 0) {
        set_text(display.gap_text, '+', static_cast<std::int32_t>(gap / 60000),
                 static_cast<std::int32_t>((gap % 60000) / 1000),
                 static_cast<std::int32_t>((gap % 1000) * 100 / 1000));
    }
    display.shown = 1;
    display.shown_steps = 0;
    LapClock const clock = session.lap_clock();
    std::int32_t const t = (clock.minutes * 60 + clock.seconds) * 100 + clock.centiseconds;
    // The first lap has nothing to be compared with, so its times are shown plainly and become the
    // reference.
    if (display.lap == 1) {
        display.clock = clock;
        display.reference_splits[checkpoint] = t;
        set_text(display.split_text, 0, clock.minutes, clock.seconds, clock.centiseconds);
        return;
    }
    display.current_splits[checkpoint] = t;
    std::int32_t const diff = t - display.reference_splits[checkpoint];
    std::int32_t const size = diff < 0 ? -diff : diff;
    // The difference is in hundredths, 6000 to a minute: -152 reads -00:01.52.
    set_text(display.split_text, diff < 0 ? '-' : '+', size / 6000, (size % 6000) / 100, size % 100);
    // A better time at checkpoint 0 replaces all the reference splits together, so later splits
    // are compared with the faster lap as a whole.
    if (diff < 0 && checkpoint == 0) {
        display.reference_splits = display.current_splits;
    }
}

// Compares each car once with the one before it in the ring and swaps them where needed. The ring
// and rank follow distance along the lap alone, while position also takes laps into account. A car
// that has to pass several others may therefore need several steps.
void RaceProgression::update_ring()
{
    // The work is done on copies, so an error thrown midway leaves the stored ring and positions
    // as they were.
    auto rank = rank_;
    auto position = position_;
    auto pred = predecessor_;
    auto succ = successor_;
    std::int32_t const half = cumulative_.back() / 2;
    for (std::uint32_t r = 0; r < count_; ++r) {
        if (pred[r] >= count_ || succ[r] >= count_) {
            throw std::runtime_error("Source race ring exceeds active actor allocation");
        }
        // The car at rank 0 is skipped because its predecessor is the last car, around the back of
        // the ring.
        if (removed_[r] || rank[r] == 0) {
            continue;
        }
        std::uint32_t const e = pred[r];
        bool const running = !finished_[r] && !finished_[e];
        auto const laps_r = static_cast<std::int16_t>(completed_laps_[r]);
        auto const laps_e = static_cast<std::int16_t>(completed_laps_[e]);
        bool const same_lap = laps_r == laps_e && counted_lap_[r] == counted_lap_[e];
        // On a route of 1000, going from 995 to 5 is a change of 990 and not clean: the distance
        // dropped although the car moved on.
        bool const clean = change_[r] < half;
        if (distance_[e] < distance_[r]) {
            // When only two cars are left in the ring, each is already both neighbours of the
            // other. Relinking would tie a car to itself, so only the ranks change.
            if (pred[e] != r) {
                std::uint32_t const before = pred[e];
                if (before >= count_) {
                    throw std::runtime_error("Source race ring predecessor exceeds actor allocation");
                }
                std::uint32_t const after = succ[r];
                // Turns before, e, r, after into before, r, e, after. All four cars need their
                // links changed, or walks forwards and backwards would disagree.
                succ[before] = r;
                pred[after] = e;
                pred[r] = before;
                pred[e] = r;
                succ[e] = after;
                succ[r] = e;
            }
            --rank[r];
            ++rank[e];
            if (running && position[e] < position[r] && same_lap && clean) {
                std::swap(position[e], position[r]);
            }
        } else if (position[r] < position[e] && running && same_lap && clean) {
            std::swap(position[e], position[r]);
        } else if (position[e] < position[r] && running &&
                   (laps_r > laps_e || (laps_r == laps_e && counted_lap_[r] && !counted_lap_[e]))) {
            std::swap(position[e], position[r]);
        }
    }
    rank_ = rank;
    position_ = position;
    predecessor_ = pred;
    successor_ = succ;
    // After classification order_ holds the final result and must not be overwritten by running
    // positions.
    if (!classified_) {
        rebuild_order();
    }
}

// Makes order_ the inverse of the positions, place to actor; a position outside the race is passed
// over.
void RaceProgression::rebuild_order()
{
    for (std::uint32_t actor = 0; actor < count_; ++actor) {
        if (position_[actor] >= 1 && position_[actor] <= count_) {
            order_[position_[actor] - 1] = actor;
        }
    }
}

// Fixes the final order and times for races other than linkup, then ends the rivals' sessions.
void RaceProgression::classify(Session const& local)
{
    std::array<std::uint32_t, 16> order{};
    std::uint32_t place = 0;
    for (; place < finishers_; ++place) {
        order[place] = finish_order_[place];
    }
    // Those still driving follow the finishers in running order. Finishers and the rest add up to
    // the actor count, so the order is filled exactly.
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (!finished_[order_[i]]) {
            order[place++] = order_[i];
        }
    }
    std::array<FinishRecord, 16> records{};
    for (std::uint32_t a = 0; a < count_; ++a) {
        FinishRecord& r = records[a];
        r.time = finish_time_[a] / 10;
        r.distance = distance_[a];
        r.best_lap_ms = session_of(a, local).best_lap_ms();
        // The lap in progress counts as one for a car still driving, and its unfinished part is
        // estimated by distance. A rival with 2 laps done is thus level with a local car that
        // finished 3. A car that dropped out gets 0 laps.
        std::int32_t const laps = did_not_finish_[a] ? 0 : completed_laps_[a] + (finished_[a] ? 0 : 1);
        r.laps = static_cast<std::uint16_t>(laps);
        r.position = static_cast<std::uint8_t>(position_[a]);
    }
    order_ = classify_finish(records, order, count_, local_, finishers_, cumulative_.back());
    for (std::uint32_t a = 0; a < count_; ++a) {
        // Written back for every car, since sorting may have moved finishers' times too. finished_
        // is not changed, so estimated times can still be told from real ones.
        finish_time_[a] = records[a].time * 10;
        if (sessions_[a]) {
            sessions_[a]->finish_now();
        }
    }
    classified_ = true;
}

// Lists the cars by their order along the lap, starting at the lowest rank. It fills all 16
// places, with removed and unused actor numbers at the end.
std::array<std::uint32_t, 16> RaceProgression::running_order() const noexcept
{
    std::array<std::uint32_t, 16> result{};
    std::uint32_t active_count = 0;
    // The local car can never be removed, so it is a valid start for the search.
    std::uint32_t head = local_;
    for (std::uint32_t a = 0; a < count_; ++a) {
        if (!removed_[a]) {
            ++active_count;
            if (rank_[a] < rank_[head]) {
                head = a;
            }
        }
    }
    std::uint32_t out = 0;
    // Ends after as many cars as are active, which needs the ring to hold exactly those;
    // remove_actor keeps it so.
    for (std::uint32_t a = head; out < active_count; a = successor_[a]) {
        result[out++] = a;
    }
    for (std::uint32_t a = 0; a < 16 && out < 16; ++a) {
        if (removed_[a] || a >= count_) {
            result[out++] = a;
        }
    }
    return result;
}

// Points at the live distances: each advance changes them, the entries are -1 before the first
// one, and a removed car keeps its last value.
std::int32_t const* RaceProgression::route_distances() const noexcept
{
    return distance_.data();
}
std::uint32_t RaceProgression::route_length() const noexcept
{
    return static_cast<std::uint32_t>(cumulative_.back());
}

std::array<std::uint32_t, 16> RaceProgression::next_points(Session const& local) const
{
    std::array<std::uint32_t, 16> result{};
    for (std::uint32_t a = 0; a < count_; ++a) {
        result[a] = session_of(a, local).next_point();
    }
    return result;
}

bool RaceProgression::finished_this_step() const noexcept
{
    return finished_this_step_;
}

CheckpointDisplay const& RaceProgression::checkpoint_display(std::uint32_t player) const
{
    if (player > 1 || (player == 1 && count_ != 2)) {
        throw std::runtime_error("Checkpoint display requires an active local player");
    }
    return displays_[player];
}

std::uint32_t RaceProgression::race_position(std::uint32_t actor) const
{
    if (actor > 15) {
        throw std::runtime_error("Race position requires original actor0..15");
    }
    // Searches order_ and not position_, because after classification only order_ is sure to hold
    // the final places. An actor outside the race gets 17.
    for (std::uint32_t place = 0; place < count_; ++place) {
        if (order_[place] == actor) {
            return place + 1;
        }
    }
    return 17;
}

bool RaceProgression::finished(std::uint32_t actor) const
{
    return finished_.at(actor);
}
std::int32_t RaceProgression::completed_laps(std::uint32_t actor) const
{
    return completed_laps_.at(actor);
}
bool RaceProgression::active(std::uint32_t actor) const
{
    return !removed_.at(actor) && actor < count_;
}
bool RaceProgression::did_not_finish(std::uint32_t actor) const
{
    return did_not_finish_.at(actor);
}
bool RaceProgression::classified() const noexcept
{
    return classified_;
}

Session& RaceProgression::participant(std::uint32_t actor)
{
    // The local car is refused because its session is not held here. A removed car's session can
    // still be reached.
    if (actor == local_ || actor >= count_) {
        throw std::runtime_error("Participant must select a nonlocal active race actor");
    }
    return *sessions_[actor];
}

Session const& RaceProgression::participant(std::uint32_t actor) const
{
    if (actor == local_ || actor >= count_) {
        throw std::runtime_error("Participant must select a nonlocal active race actor");
    }
    return *sessions_[actor];
}

// Takes a rival out of the race. It leaves the ring at once, and unless it has finished or the
// race is classified, it also drops to last position as a car that did not finish. Removing it
// twice does nothing.
void RaceProgression::remove_actor(std::uint32_t actor)
{
    if (actor == local_ || actor > 15) {
        throw std::runtime_error("Only nonplayer race actors can be removed");
    }
    if (removed_[actor] || actor >= count_) {
        return;
    }
    removed_[actor] = true;
    // Joins the two neighbours directly, so walks round the ring no longer meet this car.
    successor_[predecessor_[actor]] = successor_[actor];
    predecessor_[successor_[actor]] = predecessor_[actor];
    for (std::uint32_t a = 0; a < count_; ++a) {
        if (!removed_[a] && rank_[a] > rank_[actor]) {
            --rank_[a];
        }
    }
    // Set only after the loop, which still needs the old rank; 16 lies behind every rank in use.
    rank_[actor] = 16;
    if (finished_[actor] || classified_) {
        return;
    }
    did_not_finish_[actor] = true;
    completed_laps_[actor] = 0;
    counted_lap_[actor] = false;
    std::uint32_t moved = 0;
    for (std::uint32_t a = 0; a < count_; ++a) {
        // Finished cars keep their positions. Taking out position 5 of 16 moves 11 cars up and
        // leaves this one at 5 + 11 = 16. Cars removed earlier move up too, so the latest to leave
        // is last.
        if (a != actor && !finished_[a] && position_[a] > position_[actor]) {
            --position_[a];
            ++moved;
        }
    }
    position_[actor] += moved;
    rebuild_order();
}

// Takes one finish reported for a linkup race. Deliveries count from 1 and must come without gaps,
// so every finish lands in its proper place in finish_order_.
void RaceProgression::apply_linkup_finish(std::uint32_t actor, std::uint32_t centiseconds,
                                          std::uint32_t delivery, Session& local)
{
    if (mode_ != RaceMode::linkup || actor >= count_ || centiseconds > max_finish_centiseconds) {
        throw std::runtime_error("Invalid Linkup finish record");
    }
    if (finished_[actor]) {
        // The same finish delivered again is ignored; another time or delivery number for the car
        // is an error. Testing for 0 first keeps delivery - 1 from wrapping.
        bool const repeat = delivery != 0 && delivery <= finishers_ && finish_order_[delivery - 1] == actor &&
                            finish_time_[actor] == centiseconds * 10;
        if (!repeat) {
            throw std::runtime_error("Conflicting Linkup finish record");
        }
        return;
    }
    // After two finishes only delivery 3 is accepted.
    if (classified_ || delivery != finishers_ + 1) {
        throw std::runtime_error("Linkup finishes require consecutive host delivery order");
    }
    Session& s = actor == local_ ? local : *sessions_[actor];
    s.apply_linkup_finish(centiseconds);
    finished_[actor] = true;
    completed_laps_[actor] = static_cast<std::int32_t>(s.completed_laps());
    finish_time_[actor] = centiseconds * 10;
    finish_order_[finishers_++] = actor;
}

// Closes a linkup race once the local car has finished. Unlike classify, it estimates no times and
// lists the unfinished cars by actor number. A second call does nothing.
void RaceProgression::classify_linkup(Session const& local)
{
    if (mode_ != RaceMode::linkup || !finished_[local_]) {
        throw std::runtime_error("Linkup classification requires the local owner's finish");
    }
    if (classified_) {
        return;
    }
    std::uint32_t place = 0;
    for (; place < finishers_; ++place) {
        order_[place] = finish_order_[place];
    }
    for (std::uint32_t a = 0; a < count_; ++a) {
        if (!finished_[a]) {
            order_[place++] = a;
        }
    }
    for (std::uint32_t p = 0; p < count_; ++p) {
        // The running positions are replaced so that they agree with the final order.
        position_[order_[p]] = p + 1;
    }
    completed_laps_[local_] = static_cast<std::int32_t>(local.completed_laps());
    for (std::uint32_t a = 0; a < count_; ++a) {
        if (sessions_[a]) {
            sessions_[a]->finish_now();
        }
    }
    classified_ = true;
}

// Builds the result table in final order. It needs a classified race and the driver list of the
// same local player; rows past the actor count keep their defaults.
RaceResults RaceProgression::results(simulation::QualifyingSetup const& drivers) const
{
    if (!classified_ || drivers.player_actor != local_) {
        throw std::runtime_error("Race results require the actual local finish classification");
    }
    RaceResults results;
    for (std::uint32_t place = 0; place < count_; ++place) {
        std::uint32_t const a = order_[place];
        results.rows[place] = {a,
                               drivers.drivers[a].car,
                               finish_time_[a],
                               static_cast<std::uint32_t>(completed_laps_[a]),
                               drivers.drivers[a].name,
                               static_cast<std::uint8_t>(finished_[a]),
                               static_cast<std::uint8_t>(did_not_finish_[a])};
    }
    results.local_actor = local_;
    // race_position counts from 1, while the rows are indexed from 0.
    results.local_place = race_position(local_) - 1;
    results.actor_count = count_;
    return results;
}

} // namespace varn::race
