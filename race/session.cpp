/*
 * Follows one car around a closed route of gates and turns its movement into laps, checkpoints,
 * lap times and the start and finish phases. The constructor decodes the POINTS bytes into
 * records; after that advance drives the work, once per step with a non-decreasing time. It runs
 * the finish phases, start lights and lap clock first, then moves a cursor made of the next and
 * previous gate, so a line crossing reaches the phases and the clock one step later. The setters
 * adjust the same shared state between steps, and the accessors read what the last step left.
 */
#include "race/session.hpp"

#include "data/wrapping.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace varn::race {
namespace {

char const* const points_count_message = "Session requires18..256 original POINTS records";

std::int32_t read_points_field(std::span<const std::uint8_t> points, std::size_t offset)
{
    // Checked per field, so a short buffer throws before a byte past its end is read.
    if (offset + 4 > points.size()) {
        throw std::runtime_error("Session: truncated POINTS field");
    }
    // Bytes are little-endian; assembling them unsigned keeps the top byte's shift from
    // overflowing a signed value.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(points[offset]) |
                                     static_cast<std::uint32_t>(points[offset + 1]) << 8 |
                                     static_cast<std::uint32_t>(points[offset + 2]) << 16 |
                                     static_cast<std::uint32_t>(points[offset + 3]) << 24);
}

Q16Vector read_point(std::span<const std::uint8_t> points, std::size_t offset)
{
    return {read_points_field(points, offset), read_points_field(points, offset + 4),
            read_points_field(points, offset + 8)};
}

// Squared planar distance in whole units, as the route map compares it (sum wraps in 32 bits).
std::int32_t planar_distance(Q16Vector const& a, Q16Vector const& b) noexcept
{
    // The shift drops the Q16 fraction, which leaves -32768..32767, so each square fits 32 bits
    // and just the sum can wrap.
    std::int32_t const dx = wrap_sub(a[0], b[0]) >> 16;
    std::int32_t const dz = wrap_sub(a[2], b[2]) >> 16;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(dx * dx) +
                                     static_cast<std::uint32_t>(dz * dz));
}

// Tells whether record i lies far enough from record j along the closed route, at least 23 records
// either way, to belong to another stretch. With n = 100, j = 50 accepts i up to 27 or from 73, j
// = 10 accepts 33..86, and j = 90 accepts 13..67. The last two cases handle windows that run over
// the ends of the array.
bool is_candidate(std::uint32_t j, std::uint32_t i, std::uint32_t n) noexcept
{
    if (j >= 23 && j + 23 < n) {
        return i + 23 <= j || i >= j + 23;
    }
    if (j <= 22 && j + 23 < n) {
        return i >= j + 23 && i + 24 <= j + n;
    }
    if (j >= 1 && j + 23 >= n) {
        return i + n >= j + 23 && i + 23 <= j;
    }
    return false;
}

} // namespace

// Checks the lap limit and the POINTS size before reading records, then precomputes the
// nearest-route table and sector marks, and places the cursor for a rolling or a standing start. A
// lap limit of 0 means no limit.
Session::Session(std::span<const std::uint8_t> points, bool rolling_start, RaceMode mode,
                 std::uint32_t lap_limit)
{
    if (lap_limit > 99) {
        throw std::runtime_error("Session race lap limit must be0..99");
    }
    if (points.size() < 4) {
        throw std::runtime_error("Session: truncated POINTS field");
    }
    // The unsigned cast turns a negative count into a huge one, so the range check below rejects
    // it too. At least 18 records are needed because a rolling start begins at n - 18, and at most
    // 256 keep a record index within the bytes of nearest_.
    auto const n = static_cast<std::uint32_t>(read_points_field(points, 0));
    if (n < 18 || n > 256 || (points.size() - 4) / 64 < n) {
        throw std::runtime_error(points_count_message);
    }
    records_.resize(n);
    for (std::uint32_t r = 0; r < n; ++r) {
        // Records are 64 bytes each and follow the 4-byte count; three points are taken from
        // offsets 0, 12 and 36.
        std::size_t const base = 4 + std::size_t{r} * 64;
        records_[r] = {read_point(points, base), read_point(points, base + 36),
                       read_point(points, base + 12)};
    }
    nearest_.assign(n, 0);
    for (std::uint32_t j = 0; j < n; ++j) {
        // The bound is a squared distance, so candidates 5000 units away or more are ignored. An
        // entry without a candidate stays 0, and on a tie the lowest index wins because the
        // comparison is strict.
        std::int32_t bound = 25'000'000;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!is_candidate(j, i, n)) {
                continue;
            }
            std::int32_t const d = planar_distance(records_[i].reference, records_[j].reference);
            if (d < bound) {
                bound = d;
                nearest_[j] = static_cast<std::uint8_t>(i);
            }
        }
    }
    // Spaces six marks about 17% of the route apart, with mark 0 on the line. For n = 200 the step
    // is 33, giving marks 0, 33, 66, 99, 132 and 165.
    std::uint32_t const hi = (n * 11141u) >> 16;
    for (std::uint32_t j = 0; j < 6; ++j) {
        sector_marks_[j] = j * hi;
    }
    next_checkpoint_mark_ = 2;
    mode_ = mode;
    lap_limit_ = lap_limit;
    rolling_ = rolling_start || mode == RaceMode::time_trial;
    // A rolling start expects mark 0 next, so its first pass over the line reaches cross_line and
    // starts the clock. A standing start already expects mark 1, so rolling over the line from the
    // grid does not count as a lap.
    if (rolling_) {
        next_ = n - 17;
        previous_ = n - 18;
        next_mark_ = 0;
    } else {
        next_ = 0;
        previous_ = 0;
        next_mark_ = 1;
        not_over_line_ = true;
    }
}

// Time from the stamp to the current step in Q16 seconds, where 0x10000 is one second; the
// thresholds in this class use that unit. The subtraction is done in 32 bits.
std::uint32_t Session::since(std::uint64_t stamp) const noexcept
{
    return milliseconds_to_q16_seconds(time32_ - static_cast<std::uint32_t>(stamp));
}

// Equal times are accepted, but a time that goes back or exceeds 32 bits throws before any state
// changes. The returned events are those raised in this step, in the order they occurred.
std::vector<SessionEvent> Session::advance(std::uint64_t now_ms, Q16Vector const& position, bool skip)
{
    if (now_ms < time_ || now_ms > 0xFFFFFFFFull) {
        throw std::runtime_error(
            "Session time must be monotonic active milliseconds within the source32-bit range");
    }
    std::uint64_t const previous_time = time_;
    time_ = now_ms;
    time32_ = static_cast<std::uint32_t>(now_ms);
    if (stored_state_ == SessionState::race_finished) {
        start_phase_ = StartLights::dark;
    }
    // Cleared before state() is asked, so the step after the green light is the first to report a
    // running clock and to count release_counter_ down.
    release_step_ = false;
    if (state() == SessionState::clock_running && release_counter_ > 0) {
        --release_counter_;
    }
    bool check_route = false;
    if (cadence_set_) {
        // The check comes round every cadence_steps_ + 1 steps: with a cadence of 4, four steps
        // count up and the fifth resets the counter and checks.
        if (cadence_counter_ < cadence_steps_) {
            ++cadence_counter_;
        } else {
            cadence_counter_ = 0;
            check_route = true;
        }
    }
    // Lowered before the cursor moves, so a passed checkpoint is visible for one step only.
    checkpoint_passed_ = false;
    std::vector<SessionEvent> events;
    finish_phases(previous_time, skip, events);
    start_lights(events);
    update_lap_clock();
    bool kept_lap_time = false;
    if (!spans_.empty()) {
        refill_way(now_ms - previous_time);
    }
    move_cursor(position, events, kept_lap_time);
    if (check_route && nearest_tracking_) {
        check_nearest_route(position);
    }
    // Skipped when pass_next_gate has already stored the time of an aborted lap; recomputing here
    // would replace it with 0, because lap_start_ was just moved to the current time.
    if (!kept_lap_time) {
        if (stored_state_ != SessionState::racing) {
            lap_time_ms_ = last_lap_ms_;
        } else if (timing_started_ || qualifying_npc_) {
            lap_time_ms_ = static_cast<std::uint32_t>(time_ - lap_start_);
        } else {
            lap_time_ms_ = 0;
        }
    }
    return events;
}

// Moves a finished session through its closing phases. It runs before the cursor, so a finish made
// in this step is first looked at in the next one. end_signal_sent_ keeps finish_sequence_ended
// from being raised twice.
void Session::finish_phases(std::uint64_t previous_time, bool skip, std::vector<SessionEvent>& events)
{
    auto enter_race_view = [&] {
        stored_state_ = SessionState::race_finish_view;
        phase_stamp_ = previous_time;
        events.push_back(SessionEvent::finish_view_started);
    };
    std::uint32_t const e = since(laps_complete_stamp_);
    switch (stored_state_) {
    case SessionState::race_finished:
        if (mode_ == RaceMode::championship) {
            // While speech plays, the hold delays the view for just under 15 seconds at most. Once
            // the speech ends, a held session needs just laps_complete_, whereas one without the
            // hold waits about 5 seconds.
            if (commentary_hold_ && commentary_speech_ && e <= 0xEFFFF) {
                break;
            }
            if (commentary_hold_ ? laps_complete_ : laps_complete_ && e > 0x4FFFF) {
                enter_race_view();
            }
        } else if (mode_ == RaceMode::single_race && local_players_ == 2) {
            // With two local players a single race has no finish view: the sequence ends directly,
            // a little over 5 seconds after the laps were completed.
            if (laps_complete_ && !end_signal_sent_ && e > 0x50000) {
                end_signal_sent_ = true;
                events.push_back(SessionEvent::finish_sequence_ended);
            }
        } else if (laps_complete_ && e > 0x4FFFF) {
            enter_race_view();
        }
        break;
    case SessionState::race_finish_view:
        // The view lasts about 40 seconds unless skipped.
        if (!end_signal_sent_ && (skip || since(phase_stamp_) > 0x27FFFF)) {
            end_signal_sent_ = true;
            events.push_back(SessionEvent::finish_sequence_ended);
        }
        break;
    case SessionState::qualifying_finished: {
        std::uint32_t const t = since(finish_time_);
        // The view follows after 6 seconds, and a skip request is honoured only once more than 1
        // second has gone by.
        if (t > 0x60000 || (skip && t > 0x10000)) {
            stored_state_ = SessionState::qualifying_finish_view;
            phase_stamp_ = time_;
            events.push_back(SessionEvent::finish_view_started);
        }
        break;
    }
    case SessionState::qualifying_finish_view:
        if (skip || since(phase_stamp_) > 0x27FFFF) {
            stored_state_ = SessionState::after_qualifying_view;
            events.push_back(SessionEvent::qualifying_view_ended);
        }
        break;
    default:
        break;
    }
}

// Steps the lights of a standing start, more than 3 seconds apart, until green sets
// timing_started_ and so stops the sequence. Rolling sessions start their clock in cross_line
// instead.
void Session::start_lights(std::vector<SessionEvent>& events)
{
    if (!rolling_ && !timing_started_ && last_light_time_ < time32_ && since(last_light_time_) > 0x30000) {
        last_light_time_ = time32_;
        start_phase_ = next_start_lights(start_phase_);
        if (start_phase_ == StartLights::red) {
            events.push_back(SessionEvent::start_ready);
        } else if (start_phase_ == StartLights::green) {
            release_time_ = time32_;
            events.push_back(SessionEvent::start_go);
            events.push_back(SessionEvent::clock_started);
            timing_started_ = true;
            // Marks the step of the green light itself: holds_start() stays true during it, and
            // state() still treats the clock as not started.
            release_step_ = true;
            // Counts steps, not milliseconds; advance takes one off per step while the clock runs.
            release_counter_ = mode_ == RaceMode::time_trial ? 0 : 360;
            lap_start_ = time_;
            race_start_ = time_;
        }
    }
    // Green is shown for a little over 1.5 seconds before the lights are done.
    if (start_phase_ == StartLights::green && release_time_ < time32_ && since(release_time_) > 0x18000) {
        start_phase_ = StartLights::done;
    }
}

// Splits the lap time into the displayed clock, cutting off rather than rounding: 83,456 ms
// becomes 1:23.45. It runs before the cursor moves, so in the step that crosses the line the clock
// still shows the lap just ended. From one hour on it stays at 59:59.99.
void Session::update_lap_clock() noexcept
{
    if (!timing_started_ || qualifying_npc_) {
        clock_ = {};
        return;
    }
    std::uint32_t const elapsed =
        stored_state_ == SessionState::racing ? static_cast<std::uint32_t>(time_ - lap_start_) : last_lap_ms_;
    auto const s = static_cast<std::int16_t>(elapsed / 1000);
    if (s > 3599) {
        clock_ = {59, 59, 99};
    } else {
        clock_ = {static_cast<std::int16_t>(s / 60), static_cast<std::int16_t>(s % 60),
                  static_cast<std::int16_t>((elapsed % 1000) * 100 / 1000)};
    }
}

// Tells on which side of the gate's line a position lies, from the sign of a cross product in the
// x-z plane; height is ignored. For a gate from (0, 0) to (1, 0), points with z of 0 or more are
// beyond it, so a car exactly on the line counts as past.
bool Session::beyond_gate(std::uint32_t record, Q16Vector const& p) const
{
    Record const& r = records_.at(record);
    Q16Vector const& a = r.gate_start;
    Q16Vector const& b = r.gate_end;
    // The products need 64 bits; each is shifted back to Q16 on its own before the wrapping sum.
    auto const first = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(wrap_sub(a[2], b[2])) * wrap_sub(p[0], a[0])) >> 16);
    auto const second = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(wrap_sub(b[0], a[0])) * wrap_sub(p[2], a[2])) >> 16);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) +
                                     static_cast<std::uint32_t>(second)) >= 0;
}

// Moves on to the next of the six marks. The even ones are checkpoints: marks 2, 4 and 0 give
// checkpoint indices 1, 2 and 0. After a fresh start the first checkpoint expected is mark 2, so
// the opening pass over the line raises none.
void Session::sector_step() noexcept
{
    if (next_mark_ == next_checkpoint_mark_) {
        checkpoint_passed_ = true;
        checkpoint_index_ = next_mark_ / 2;
        next_checkpoint_mark_ = (next_mark_ + 2) % 6;
    }
    next_mark_ = (next_mark_ + 1) % 6;
}

// Without spans the cursor moves by at most one gate per step, forward being tested first, so a
// car that jumps several gates catches up over the following steps.
void Session::move_cursor(Q16Vector const& p, std::vector<SessionEvent>& events, bool& kept_lap_time)
{
    auto const n = static_cast<std::uint32_t>(records_.size());
    if (std::max(next_, previous_) >= n) {
        throw std::runtime_error("Route cursor exceeds initialized POINTS");
    }
    if (!spans_.empty()) {
        // The first call with spans has no earlier position to travel from, so it stores this one
        // and uses the plain gate test.
        std::optional<Q16Vector> const from = std::exchange(last_position_, p);
        if (from) {
            move_cursor_across_spans(*from, p, events, kept_lap_time);
            return;
        }
    }
    if (beyond_gate(next_, p)) {
        pass_next_gate(events, kept_lap_time);
    } else if (!beyond_gate(previous_, p)) {
        pass_previous_gate();
    }
}

// Advances the cursor over the next gate. Gate 0 is the line, and a lap counts there only when
// next_mark_ has come back to 0, which means the other five marks were passed in order.
void Session::pass_next_gate(std::vector<SessionEvent>& events, bool& kept_lap_time)
{
    auto const n = static_cast<std::uint32_t>(records_.size());
    std::uint32_t const following = (next_ + 1) % n;
    if (next_ != 0) {
        // Only the expected mark matches, so a mark reached out of turn changes nothing and the
        // lap will not count at the line.
        if (next_ == sector_marks_[next_mark_]) {
            sector_step();
        }
        previous_ = next_;
        next_ = following;
        return;
    }
    not_over_line_ = false;
    // The car had backed over the line and is now returning. The marks are left as they were, so
    // going back and forth cannot earn a lap.
    if (reversed_over_line_) {
        reversed_over_line_ = false;
    } else if (next_mark_ == 0) {
        cross_line(events);
        sector_step();
    } else {
        // Reached the line out of sector order: no lap counts.
        next_mark_ = 1;
        next_checkpoint_mark_ = 2;
        if (mode_ == RaceMode::time_trial) {
            if (timing_started_) {
                lap_start_ = time_;
                events.push_back(SessionEvent::lap_restarted);
            }
        } else if (rolling_) {
            // The aborted lap's time is stored before lap_start_ moves, and the flag tells advance
            // to leave it alone for this step.
            lap_time_ms_ =
                timing_started_ || qualifying_npc_ ? static_cast<std::uint32_t>(time_ - lap_start_) : 0;
            lap_start_ = time_;
            kept_lap_time = true;
        }
    }
    next_ = following;
    previous_ = 0;
}

// Steps the cursor back one gate. A standing car still behind the line also comes through here on
// its first step, as both cursor gates are 0; the flag set then is cleared when it first crosses.
void Session::pass_previous_gate() noexcept
{
    auto const n = static_cast<std::uint32_t>(records_.size());
    if (previous_ != 0) {
        next_ = previous_;
        previous_ = (previous_ + n - 1) % n;
    } else {
        reversed_over_line_ = true;
        next_ = 0;
        previous_ = n - 1;
    }
}

// Handles a valid pass over the line: it starts a rolling session's clock, or completes a lap and
// checks whether that ends the session. Once the session has finished, or a qualifying NPC follows
// the local finish, crossings no longer count.
void Session::cross_line(std::vector<SessionEvent>& events)
{
    if (stored_state_ != SessionState::racing || follows_local_finish_) {
        return;
    }
    // The first pass of a rolling start begins lap 1 and completes nothing.
    if (rolling_ && !timing_started_ && !qualifying_npc_) {
        timing_started_ = true;
        release_counter_ = 0;
        lap_start_ = time_;
        nearest_tracking_ = true;
        lap_ = 1;
        events.push_back(SessionEvent::clock_started);
        return;
    }
    if (!rolling_ && !timing_started_ && !qualifying_npc_) {
        return;
    }
    std::uint32_t const last = time32_ - static_cast<std::uint32_t>(lap_start_);
    std::uint32_t const limit = lap_limit_ == 0 ? 99 : lap_limit_;
    if (limit > 99) {
        throw std::runtime_error("Lap timing limit exceeds original displayed bounds");
    }
    auto const shown = static_cast<std::uint16_t>(lap_);
    std::int32_t new_lap = 0;
    bool wrapped = false;
    // The displayed lap returns to 0 after 99, while completed_laps_ goes on counting.
    if (shown == 99) {
        wrapped = true;
    } else if (shown > 99) {
        throw std::runtime_error("Lap timing requires the original0..99 displayed lap");
    } else {
        new_lap = shown + 1;
    }
    last_lap_ms_ = last;
    // A best lap of 0 means none has been set yet.
    if (best_lap_ms_ == 0 || best_lap_ms_ > last) {
        best_lap_ms_ = last;
    }
    lap_ = new_lap;
    ++completed_laps_;
    lap_start_ = time_;
    events.push_back(SessionEvent::lap_completed);
    if (rolling_) {
        // Lap 1 began at the first crossing, so lap 4 would begin at the fourth: qualifying ends
        // after three timed laps.
        if (mode_ != RaceMode::time_trial && !qualifying_npc_ && new_lap > 3) {
            nearest_tracking_ = false;
            stored_state_ = SessionState::qualifying_finished;
            finish_time_ = time_;
            events.push_back(SessionEvent::qualifying_finished);
        }
        return;
    }
    // With a limit of 3, the third completed lap makes new_lap 4 and finishes the race; the
    // display is then put back to 3. A session that is not the finish owner keeps racing until
    // apply_linkup_finish is called.
    if (mode_ != RaceMode::time_trial && lap_limit_ != 0 && !wrapped &&
        static_cast<std::uint32_t>(new_lap) > lap_limit_ && finish_owner_) {
        lap_ = static_cast<std::int32_t>(lap_limit_);
        nearest_tracking_ = false;
        stored_state_ = SessionState::race_finished;
        finish_time_ = time_;
        laps_complete_stamp_ = time_;
        events.push_back(SessionEvent::race_finished);
    }
}

// Moves the cursor to another stretch of the route when the car is strictly closer to it than to
// the next gate. The marks stay untouched, so a jump that skips the expected mark leads to a line
// crossing without a lap.
void Session::check_nearest_route(Q16Vector const& p)
{
    auto const n = static_cast<std::uint32_t>(records_.size());
    if (next_ >= n || previous_ >= n) {
        throw std::runtime_error("Nearest-route cursor exceeds initialized POINTS");
    }
    std::uint32_t const m = nearest_[next_];
    if (planar_distance(p, records_[m].reference) < planar_distance(p, records_[next_].reference)) {
        next_ = m;
        previous_ = (m + n - 1) % n;
    }
}

// Accepts 0..127, where 0 means a check on every step. Without this call the nearest-route check
// never runs, even with tracking enabled.
void Session::set_route_cadence(std::uint8_t steps)
{
    if ((steps & 0x80) != 0) {
        throw std::runtime_error("Session route cadence exceeds signed source byte");
    }
    cadence_steps_ = steps;
    cadence_set_ = true;
}

void Session::set_nearest_route_tracking(bool enabled)
{
    nearest_tracking_ = enabled;
}

// Puts the cursor just before the line but leaves the sector marks and the flags behind
// behind_line() as they are.
void Session::reset_route_cursor() noexcept
{
    next_ = 0;
    previous_ = static_cast<std::uint32_t>(records_.size()) - 1;
}

void Session::set_commentary_hold(bool enabled, bool speech_playing) noexcept
{
    commentary_hold_ = enabled;
    commentary_speech_ = speech_playing;
}

// Only the change from false to true restarts the wait before the finish view; repeating true
// leaves the stamp alone.
void Session::set_laps_complete(bool complete) noexcept
{
    if (!laps_complete_ && complete) {
        laps_complete_stamp_ = time_;
    }
    laps_complete_ = complete;
}

void Session::set_local_players(std::uint32_t count)
{
    if (count < 1 || count > 2) {
        throw std::invalid_argument("Session requires one or two local players");
    }
    local_players_ = count;
}

// A session without ownership runs past its last lap without finishing, so its finish has to be
// delivered.
void Session::set_network_finish_owner(bool owner)
{
    if (mode_ != RaceMode::linkup) {
        throw std::logic_error("Network finish ownership requires Linkup");
    }
    finish_owner_ = owner;
}

// Takes a finish time decided elsewhere; a second delivery is ignored. The bound keeps the
// conversion in range, as 429,496,729 * 10 = 4,294,967,290 still fits 32 bits. From then on
// total_ms() returns this time instead of the session's own.
void Session::apply_linkup_finish(std::uint32_t centiseconds)
{
    if (mode_ != RaceMode::linkup || centiseconds > 429496729u) {
        throw std::invalid_argument("Invalid owner-authored Linkup finish time");
    }
    if (linkup_finish_received_) {
        return;
    }
    linkup_finish_received_ = true;
    linkup_finish_ms_ = centiseconds * 10;
    lap_ = static_cast<std::int32_t>(lap_limit_);
    completed_laps_ = lap_limit_;
    finish_now();
}

// Does nothing unless the session is still racing, so an earlier finish keeps its stamps. Unlike a
// finish at the line, it raises no event.
void Session::finish_now() noexcept
{
    if (stored_state_ == SessionState::racing) {
        stored_state_ = SessionState::race_finished;
        finish_time_ = time_;
        laps_complete_stamp_ = time_;
    }
}

// Ends qualifying early and returns false when there was nothing to end. A best lap under one
// second, including the 0 of no lap, becomes one hour, so it cannot rank as the fastest.
bool Session::finish_rolling_session() noexcept
{
    if (!rolling_ || mode_ == RaceMode::time_trial || stored_state_ != SessionState::racing) {
        return false;
    }
    stored_state_ = SessionState::qualifying_finished;
    finish_time_ = time_;
    lap_time_ms_ = last_lap_ms_;
    if (best_lap_ms_ <= 999) {
        best_lap_ms_ = 3600000;
    }
    return true;
}

// Lines cars up before the line, seven records per slot behind the first, counting slots around
// sixteen. With first slot 14 and actor slot 1 the difference is 3, so the car starts 39 records
// before the end of the route. The first slot itself gets the constructor's rolling position and
// is the only one not treated as an NPC.
void Session::prepare_qualifying_approach(std::uint32_t first_slot, std::uint32_t actor_slot)
{
    auto const n = static_cast<std::uint32_t>(records_.size());
    std::uint32_t const c = ((actor_slot - first_slot) & 15u) * 7 + 18;
    if (!rolling_ || mode_ == RaceMode::time_trial || first_slot > 15 || actor_slot > 15 || time_ != 0 ||
        completed_laps_ != 0 || c > n) {
        throw std::runtime_error("Qualifying actor setup requires a fresh Single Race POINTS approach");
    }
    previous_ = n - c;
    next_ = (n - c + 1) % n;
    next_mark_ = 0;
    qualifying_npc_ = first_slot != actor_slot;
    nearest_tracking_ = first_slot == actor_slot;
}

void Session::follow_local_finish()
{
    if (!qualifying_npc_) {
        throw std::runtime_error("Only qualifying NPC lap clocks follow the local finish");
    }
    follows_local_finish_ = true;
}

SessionState Session::state() const noexcept
{
    return reported_state(stored_state_, timing_started_ && !release_step_, rolling_);
}

StartLights Session::start_phase() const noexcept
{
    return start_phase_;
}
bool Session::timing_started() const noexcept
{
    return timing_started_;
}
bool Session::holds_start() const noexcept
{
    return !rolling_ && (!timing_started_ || release_step_);
}
std::int32_t Session::release_counter() const noexcept
{
    return release_counter_;
}
bool Session::awaiting_start() const noexcept
{
    return rolling_ && !timing_started_ && stored_state_ == SessionState::racing;
}
std::int32_t Session::lap() const noexcept
{
    return lap_;
}
std::uint32_t Session::completed_laps() const noexcept
{
    return completed_laps_;
}
std::uint32_t Session::lap_time_ms() const noexcept
{
    return lap_time_ms_;
}
// Built from the displayed clock, so it moves in steps of 10 ms and stops at 3,599,990.
std::int32_t Session::lap_clock_ms() const noexcept
{
    return clock_.minutes * 60000 + clock_.seconds * 1000 + clock_.centiseconds * 10;
}
LapClock Session::lap_clock() const noexcept
{
    return clock_;
}
std::uint32_t Session::best_lap_ms() const noexcept
{
    return best_lap_ms_;
}
std::uint32_t Session::last_lap_ms() const noexcept
{
    return last_lap_ms_;
}

// A delivered finish time takes priority. Otherwise the total stops at the finish, while
// race_clock_ms() keeps running.
std::uint32_t Session::total_ms() const noexcept
{
    if (linkup_finish_received_) {
        return linkup_finish_ms_;
    }
    if (!timing_started_) {
        return 0;
    }
    std::uint64_t const end = stored_state_ != SessionState::racing ? finish_time_ : time_;
    return static_cast<std::uint32_t>(end - race_start_);
}

std::uint32_t Session::race_clock_ms() const noexcept
{
    return timing_started_ ? static_cast<std::uint32_t>(time_ - race_start_) : 0;
}

std::uint64_t Session::finish_time_ms() const noexcept
{
    return finish_time_;
}
std::uint32_t Session::next_point() const noexcept
{
    return next_;
}
std::uint32_t Session::route_point_count() const noexcept
{
    return static_cast<std::uint32_t>(records_.size());
}
CheckpointState Session::checkpoint() const noexcept
{
    return {checkpoint_index_, checkpoint_passed_};
}
// True before a standing start has first crossed the line, and again while the car has backed over
// it.
bool Session::behind_line() const noexcept
{
    return not_over_line_ || reversed_over_line_;
}

// The finish views use the camera at once; the finished states switch to it after about 2 seconds,
// and a race also needs its laps marked complete.
bool Session::finish_camera() const noexcept
{
    switch (stored_state_) {
    case SessionState::qualifying_finish_view:
    case SessionState::race_finish_view:
        return true;
    case SessionState::qualifying_finished:
        return since(finish_time_) > 0x1FFFF;
    case SessionState::race_finished:
        return laps_complete_ && since(laps_complete_stamp_) > 0x1FFFF;
    default:
        return false;
    }
}

} // namespace varn::race
