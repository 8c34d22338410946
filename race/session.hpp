#pragma once

#include "data/fixed_point.hpp"
#include "race/lap_clock.hpp"
#include "race/race_mode.hpp"
#include "race/session_event.hpp"
#include "race/session_state.hpp"
#include "race/start_lights.hpp"
#include "simulation/gate_span.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn::race {

// The last checkpoint a car passed and whether it passed it in the last advance.
struct CheckpointState {
    std::uint32_t index = 0;
    bool passed = false;

    bool operator==(CheckpointState const&) const = default;
};

// The race bookkeeping of one car: its place along the route points, sectors and checkpoints, laps
// and lap clock, the start lights of a standing start and the finish sequence. A plain value, advanced
// once per 40 ms step on the main thread; failures leave it as it was before the call, except advance.
class Session {
  public:
    // Throws std::runtime_error "Session race lap limit must be0..99", "Session: truncated POINTS
    // field" or "Session requires18..256 original POINTS records".
    Session(std::span<const std::uint8_t> points, bool rolling_start, RaceMode mode, std::uint32_t lap_limit);

    // One step at the session time now_ms with the car's position; skip shortens the finish sequence.
    // Throws std::runtime_error when time goes back or exceeds 32 bits, or on a broken cursor or lap.
    std::vector<SessionEvent> advance(std::uint64_t now_ms, Q16Vector const& position, bool skip);

    // Runs the nearest-route check every (steps + 1)-th advance; throws std::runtime_error for bit 7.
    void set_route_cadence(std::uint8_t steps);
    void set_nearest_route_tracking(bool enabled); // on while a person drives the car
    void reset_route_cursor() noexcept;            // next record 0, previous N - 1
    // A car whose states come from another process: from its next advance on, it passes a gate only
    // where the way from its last position crosses the gate's span (one span per record), forward
    // or back, several in one step; or, standing on the road beyond gates it did not cross (a
    // state that put it on after a stall), up to where it stands. Either only as far along the
    // route as the car's pace covers over the session's time, with the reserve of a received car's
    // way (network_travel_reserve_at) kept, as the host's travel rule holds its states. Empty: the game's own
    // rule, the side of each gate's whole line. Throws std::invalid_argument "Gate spans must match the
    // POINTS records" for another count.
    void hold_gates_to(std::span<simulation::GateSpan const> gates);
    bool gates_held_to_spans() const noexcept { return !spans_.empty(); }
    void set_commentary_hold(bool enabled, bool speech_playing) noexcept; // championship finish wait
    void set_laps_complete(bool complete) noexcept; // stamps the time when it becomes true
    void set_local_players(std::uint32_t count);    // 1 or 2, else std::invalid_argument
    void set_network_finish_owner(bool owner);      // Linkup only, else std::logic_error
    bool network_finish_owner() const noexcept { return finish_owner_; }
    // Linkup only, centiseconds <= 429496729, else std::invalid_argument; only the first call counts.
    void apply_linkup_finish(std::uint32_t centiseconds);
    void finish_now() noexcept;             // a racing session becomes race_finished
    bool finish_rolling_session() noexcept; // qualifying_finished now; false if not
    // Places a fresh qualifying session on the approach to the line; throws std::runtime_error.
    void prepare_qualifying_approach(std::uint32_t first_slot, std::uint32_t actor_slot);
    void follow_local_finish(); // qualifying NPC only, else runtime_error

    SessionState state() const noexcept; // reported_state of the stored state
    StartLights start_phase() const noexcept;
    bool timing_started() const noexcept;
    bool holds_start() const noexcept; // the car must stay on the grid
    std::int32_t release_counter() const noexcept;
    bool awaiting_start() const noexcept; // rolling start before its first line crossing
    std::int32_t lap() const noexcept;    // displayed lap
    std::uint32_t completed_laps() const noexcept;
    std::uint32_t lap_time_ms() const noexcept; // displayed lap time
    std::int32_t lap_clock_ms() const noexcept;
    LapClock lap_clock() const noexcept;
    std::uint32_t best_lap_ms() const noexcept; // 0 before the first lap
    std::uint32_t last_lap_ms() const noexcept;
    std::uint32_t total_ms() const noexcept;      // race time
    std::uint32_t race_clock_ms() const noexcept; // time since the start lights, on after the finish
    std::uint64_t finish_time_ms() const noexcept;
    std::uint32_t next_point() const noexcept; // the record ahead of the car
    std::uint32_t route_point_count() const noexcept;
    CheckpointState checkpoint() const noexcept;
    bool behind_line() const noexcept;   // not (yet) on a counted lap
    bool finish_camera() const noexcept; // the finish view should show

  private:
    struct Record {
        Q16Vector gate_start{};
        Q16Vector gate_end{};
        Q16Vector reference{};
    };

    bool beyond_gate(std::uint32_t record, Q16Vector const& p) const;
    bool crosses_gate(std::uint32_t record, Q16Vector const& from, Q16Vector const& to, bool forward) const;
    bool on_section(std::uint32_t record, Q16Vector const& p) const; // between its gate and the next
    std::uint32_t section_ahead(Q16Vector const& p) const;
    void refill_way(std::uint64_t elapsed_ms) noexcept;
    void finish_phases(std::uint64_t previous_time, bool skip, std::vector<SessionEvent>& events);
    void start_lights(std::vector<SessionEvent>& events);
    void update_lap_clock() noexcept;
    void move_cursor(Q16Vector const& p, std::vector<SessionEvent>& events, bool& kept_lap_time);
    void move_cursor_across_spans(Q16Vector const& from, Q16Vector const& p,
                                  std::vector<SessionEvent>& events, bool& kept_lap_time);
    void pass_next_gate(std::vector<SessionEvent>& events, bool& kept_lap_time);
    void pass_previous_gate() noexcept;
    void sector_step() noexcept;
    void cross_line(std::vector<SessionEvent>& events);
    void check_nearest_route(Q16Vector const& p);
    std::uint32_t since(std::uint64_t stamp) const noexcept;

    std::vector<Record> records_;
    std::vector<std::uint8_t> nearest_;
    std::vector<simulation::GateSpan> spans_; // empty: the gates' whole lines
    std::vector<std::int64_t> gate_way_;      // route length from the record before, 16.16
    std::optional<Q16Vector> last_position_;  // of the last advance, while spans hold
    std::int64_t way_left_ = 0;               // route length the cursor may still pass, 16.16
    bool put_ahead_ = false;                  // a state put the car beyond gates it did not cross
    std::int32_t release_counter_ = 0;
    std::uint8_t cadence_steps_ = 0;
    bool cadence_set_ = false;
    std::uint8_t cadence_counter_ = 0;
    bool nearest_tracking_ = true;
    std::uint32_t sector_marks_[6]{};
    std::uint32_t next_ = 0;
    std::uint32_t previous_ = 0;
    std::uint32_t next_mark_ = 0;
    std::uint32_t next_checkpoint_mark_ = 2;
    std::uint32_t checkpoint_index_ = 0;
    bool checkpoint_passed_ = false;
    LapClock clock_{};
    std::uint32_t release_time_ = 0;
    std::uint32_t last_light_time_ = 0;
    std::uint32_t time32_ = 0;
    StartLights start_phase_ = StartLights::dark;
    std::int32_t lap_ = 1;
    std::uint32_t completed_laps_ = 0;
    std::uint32_t lap_limit_ = 0;
    std::uint32_t best_lap_ms_ = 0;
    std::uint32_t last_lap_ms_ = 0;
    std::uint32_t lap_time_ms_ = 0;
    std::uint64_t time_ = 0;
    std::uint64_t lap_start_ = 0;
    std::uint64_t finish_time_ = 0;
    std::uint64_t phase_stamp_ = 0;
    std::uint64_t race_start_ = 0;
    std::uint64_t laps_complete_stamp_ = 0;
    SessionState stored_state_ = SessionState::racing;
    std::uint32_t local_players_ = 1;
    RaceMode mode_ = RaceMode::single_race;
    bool rolling_ = false;
    bool qualifying_npc_ = false;
    bool follows_local_finish_ = false;
    bool timing_started_ = false;
    bool reversed_over_line_ = false;
    bool not_over_line_ = false;
    bool release_step_ = false;
    bool end_signal_sent_ = false;
    bool commentary_hold_ = false;
    bool commentary_speech_ = false;
    bool laps_complete_ = true;
    bool finish_owner_ = true;
    bool linkup_finish_received_ = false;
    std::uint32_t linkup_finish_ms_ = 0;
};

} // namespace varn::race
