#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "network/message.hpp"
#include "simulation/drivable_ground.hpp"
#include "simulation/network_state_check.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace varn::network {

// One actor slot of a Linkup race.
struct RaceParticipant {
    std::uint8_t actor = 0;
    std::uint32_t player_id = 0; // 0 for a computer actor
    bool connected = false;      // a human still in the race
    bool finished = false;
    bool loaded = false;          // as the host last announced it
    bool pause_requested = false; // as the host last announced it
};

struct FinishRecord {
    std::uint8_t actor = 0;
    std::uint32_t time = 0;  // hundredths of a second
    std::uint32_t place = 0; // 1 = first
    friend bool operator==(FinishRecord const&, FinishRecord const&) = default;
};

enum class RaceStatus : std::uint32_t {
    applied = 0,
    ignored = 1, // nothing changed: duplicate, stale, already known
    refused = 2, // breaks a rule; nothing is sent
    busy = 3,    // the event queue is too full; treated like refused
};

struct OutgoingMessage {
    Message message;
    std::uint8_t channel = 0;
    std::uint32_t target = 0;   // player id, 0 = every joined peer
    std::uint32_t excluded = 0; // player id skipped, 0 = none
    std::optional<std::uint8_t> actor;
};

struct RaceOutcome {
    RaceStatus status = RaceStatus::applied;
    std::vector<OutgoingMessage> messages;
};

// The phase of a Linkup race; the number is what the traces write.
enum class RacePhase : std::uint32_t { loading = 0, grid = 1, racing = 2, results = 3 };

// The network side of one Linkup race: who drives which actor slot, the phase, loading, pause and
// finishes, the latest controls and state per actor, the race events and the messages to send.
// Operations never throw on bad input: they report refused, ignored or busy. Gear and VisualDamage
// are latest values: the queue keeps one of each per actor, and the host relays the latest of each
// (and of Controls) that arrived since the last take_relays; the peers' pause requests since then
// are announced there once too. So neither the event queue nor what floods of any number of peers
// make the host send grows with the floods. Main thread only.
class LinkupRace {
  public:
    static constexpr std::size_t event_limit = 128;
    // What a peer's finish may claim beyond the host's race clock: a joiner's lights may go out a
    // few steps before the host's, and the host's last report is up to a step old.
    static constexpr std::uint32_t finish_clock_allowance_ms = 1000;
    // Host steps a peer's finish is held: from the arrival of a state its car's program sent after
    // it, for the copy to reach the line (10 s); and at most (60 s), longer than the states of the
    // worst link lost in a row, or a stall of the sender's program, keep them away.
    static constexpr std::uint32_t finish_settle_steps = 250;
    static constexpr std::uint32_t finish_hold_steps = 1500;
    // Host: how long past its time a finish waits for a peer's finish of a lower time that may
    // still be on its way (its lights went out late, its finish was lost and sent again, its link
    // was down for eleven seconds), so that places follow the times.
    static constexpr std::uint32_t finish_order_wait_ms = 15000;
    // Host: how much less a peer's finish may claim than the host's copy of its car took from
    // leaving the grid to completing the last lap (claim_driven): a link's delay, more than a
    // 2 s round trip's, and as much again for each pause since the car left the grid. No silence of
    // the car's states widens it: a car whose states stopped for longer than an honest link keeps
    // them away (finish_silence_ms) may have stood still with its program, so its claim below that
    // is not refused but placed at the copy's time less the margin; any other claim below it is.
    static constexpr std::uint32_t finish_claim_margin_ms = 2000;
    static constexpr std::uint32_t finish_silence_ms = 1000;

    // Throws std::invalid_argument "Invalid race membership or lobby revisions", "Duplicate race
    // player identity", "Race lacks the local player or host", "Race grid does not cover its actor
    // set" or "Race grid must be an actor permutation".
    LinkupRace(std::uint32_t generation, std::uint32_t local_player, std::uint32_t host_player,
               std::uint32_t roster_revision, std::vector<RosterEntry> const& roster,
               LobbySettings const& settings, RaceStart const& start);

    // A race-phase message from the peer with that player id, on that channel. On the host a peer
    // whose message is refused is to be ended: its car places nothing from then on, and a finish of
    // it not yet placed is dropped.
    RaceOutcome receive(Message const& message, std::uint32_t peer_player, std::uint8_t channel);
    // A race-phase publication of the local game.
    RaceOutcome publish_local(Payload const& payload);
    // Host only: a player has left; refused only for a player who is no connected participant.
    RaceOutcome remove_player(std::uint32_t player);
    // Host: the relays of the received Controls, Gear and VisualDamage held since the last call,
    // the latest of each per actor, one player status and pause for the pause requests received
    // since, and the finishes whose wait for lower times is over (record_race_clock); ignored, with
    // nothing to send, when there are none.
    RaceOutcome take_relays();
    // Grid to racing, recording the finishes that came before; false in any other phase.
    bool begin_racing();
    // From now on a received car state is refused unless every step of its car can take it over
    // this surface (the race scene's), and on the host also unless its car could have driven there
    // from its last accepted state by the network clock (network_travel_fault), its first from its
    // place in `places` (by actor, this process's grid; a car without one may be anywhere), and
    // unless it lies on `ground` (network_ground_fault; none: not judged); states received before
    // are dropped.
    void check_states_over(std::shared_ptr<HpcSurface const> surface, std::span<Q16Vector const> places = {},
                           std::shared_ptr<simulation::DrivableGround const> ground = {});
    // The network clock of the current update, in ms: the host measures its race clock by it.
    void set_clock(std::uint64_t now_ms) noexcept { clock_ms_ = now_ms; }
    // Host: the scene's race clock, ms since this side's start lights, reported once a step. A
    // peer's finish before the first report (no lap was driven yet), or claiming more time than has
    // passed since those lights, is refused. That
    // time runs on in network time from the report with the least delay, so neither a step run late
    // nor a pause sets it back (a joiner may race on while the pause is on its way); a pause before
    // the first report is added. From then on, too, finishes are placed in the order of their
    // times: one waits until no car can still bring a lower time, that is until the race clock
    // as last reported (which stands while the host's program does) has passed its time for the
    // host's own cars, the race time run on in network time by finish_order_wait_ms more for a
    // peer's car still racing, or until every connected player's finish is in. Applied with the finishes
    // this report places, ignored when it places none.
    RaceOutcome record_race_clock(std::uint32_t ms);
    // Host: the laps the scene's copy of an actor's car has left, reported once a step. From then on
    // a peer's finish of that car is placed only once the copy has none left; until then it is held
    // and this step's report answers: applied with the placed finish's messages, refused when the
    // copy still has laps left finish_settle_steps after a state its program sent after the finish
    // arrived, or finish_hold_steps after the finish (its sender is to be ended), else ignored.
    RaceOutcome record_laps_left(std::uint8_t actor, std::uint32_t laps);

    // Once check_states_over was called, every state given here passed network_state_fault.
    std::vector<ActorState> take_actor_states();
    std::vector<Controls> take_controls();
    std::optional<Payload> take_event();

    std::optional<std::uint8_t> find_participant(std::uint32_t player) const;
    // The participant's player while connected, the host otherwise; 0 for a slot that is none.
    std::uint32_t actor_owner(std::uint8_t actor) const;
    bool owns_actor(std::uint8_t actor) const;

    RacePhase phase() const noexcept { return phase_; }
    std::uint32_t generation() const noexcept { return generation_; }
    std::uint32_t seed() const noexcept { return seed_; }
    std::vector<std::uint8_t> const& grid() const noexcept { return grid_; }
    std::vector<RaceParticipant> const& participants() const noexcept { return participants_; }
    std::vector<FinishRecord> const& finish_order() const noexcept { return finish_order_; }
    bool paused() const noexcept { return paused_ != 0; }
    std::uint32_t local_player() const noexcept { return local_player_; }
    std::uint32_t host_player() const noexcept { return host_player_; }
    bool hosting() const noexcept { return local_player_ == host_player_; }
    std::size_t event_count() const noexcept { return events_.size(); }
    // A finish of the car is in and not placed yet (held for its copy, or waiting for lower times):
    // on the host its later gears and dents wait with it.
    bool finish_waiting(std::uint8_t actor) const { return participant(actor) && finish_pending(actor); }
    // Host: the time the car's finish claims while it is in and not placed yet (held for its copy,
    // or waiting for lower times).
    std::optional<std::uint32_t> waiting_finish_time(std::uint8_t actor) const;

  private:
    Message stamp(Payload payload);
    RaceOutcome judge(Message const& message, std::uint32_t peer_player, std::uint8_t channel);
    RaceOutcome apply(Message const& message, std::uint8_t channel, bool local);
    RaceOutcome apply_finish(Message const& message, Finish const& finish);
    // A car's controls or state from its owner, in the race: taken if newer than the last and, for a
    // state, one the car could take; relayed by the host.
    RaceOutcome apply_motion(Message const& message, std::uint8_t channel, bool local, std::uint8_t slot);
    // A car's gear change or dents from its owner, in the race; relayed by the host.
    RaceOutcome apply_event(Message const& message, std::uint8_t channel, bool local, std::uint8_t slot);
    // On the host, `message` to every other joined peer.
    void relay_to_peers(Message const& message, std::uint8_t channel, std::uint8_t slot,
                        RaceOutcome& outcome) const;
    RaceOutcome place_finish(Message const& message, Finish const& finish);
    RaceOutcome order_finish(Message const& message, Finish const& finish);
    void place_due(RaceOutcome& outcome);
    bool may_place(std::uint32_t hundredths, std::uint8_t actor) const;
    bool finish_pending(std::uint8_t actor) const;
    bool travel_within(std::uint8_t slot, std::array<std::int32_t, 3> const& position);
    // The time in hundredths a peer's finish is placed at: its claim, or no less than the host's
    // copy of the car saw less the margin; none when it is refused.
    std::optional<std::uint32_t> claim_driven(Finish const& finish) const;
    std::uint64_t travel_clock_ms() const noexcept;
    std::int64_t race_time_ms() const noexcept;
    void forfeit(std::uint8_t slot);
    bool clock_reaches(std::uint32_t hundredths) const noexcept;
    std::uint64_t paused_for() const noexcept;
    void record_finish(FinishRecord const& record);
    void apply_by_role(Message const& message, RaceOutcome& outcome);
    void announce_status(RaceOutcome& outcome);
    void try_grid(RaceOutcome& outcome);
    void update_pause(RaceOutcome& outcome);
    void depart(std::uint8_t slot);
    void end_when_all_finished();
    void queue(Payload payload);
    void hold_relay(Message const& message);
    // Host: relays the slot's held Controls, and its held Gear and VisualDamage sent before the
    // reliable sequence `before` (all of them without one), in the sender's order.
    void release_relays(std::uint8_t slot, RaceOutcome& outcome, std::optional<std::uint32_t> before);
    // Host: the message of the car's finish not yet placed, held or waiting for lower times.
    Message const* waiting_finish_message(std::uint8_t actor) const;
    void to_every_peer(RaceOutcome& outcome, Payload payload);
    bool participant(std::uint8_t slot) const noexcept { return slot < participants_.size(); }
    bool connected_participant(std::uint32_t player) const;

    RacePhase phase_ = RacePhase::loading;
    std::uint32_t generation_ = 0;
    std::uint32_t seed_ = 0;
    std::vector<std::uint8_t> grid_;
    std::vector<RaceParticipant> participants_;
    std::vector<FinishRecord> finish_order_;
    std::uint8_t paused_ = 0;
    std::uint32_t local_player_ = 0;
    std::uint32_t host_player_ = 0;
    std::uint32_t sequence_ = 0;
    std::array<std::uint32_t, 8> last_state_sequence_{};
    std::array<std::uint32_t, 8> last_controls_sequence_{};
    std::array<std::optional<ActorState>, 8> state_inbox_;
    std::array<std::optional<Controls>, 8> controls_inbox_;
    std::array<std::uint8_t, 8> loaded_{};
    std::array<std::uint8_t, 8> pause_requests_{};
    std::array<std::uint8_t, 8> finish_sent_{};
    std::array<std::uint32_t, 8> last_reliable_sequence_{};
    std::deque<Payload> events_;
    // A joiner's finishes relayed while its own grid still waits for the lights: the host races
    // from its own start, so they may come first. Recorded when this side begins racing.
    std::vector<FinishRecord> early_finishes_;
    std::array<std::optional<Message>, 8> held_gear_;
    std::array<std::optional<Message>, 8> held_damage_;
    std::array<std::optional<Message>, 8> held_controls_;
    bool grid_announced_ = false;
    bool status_changed_ = false; // a peer's pause request not yet announced
    std::shared_ptr<HpcSurface const> state_surface_;
    std::shared_ptr<simulation::DrivableGround const> state_ground_; // host: where a car can be
    std::array<std::optional<std::uint32_t>, 8> laps_left_;
    // Host: a peer's finish waiting for the copy of its car to drive the last lap.
    struct HeldFinish {
        Message message;
        std::uint32_t steps = 0;                  // reports of the car's laps since it arrived
        std::optional<std::uint32_t> state_since; // the step a state sent after it was first here
    };
    std::array<std::optional<HeldFinish>, 8> held_finishes_;
    // Host: finishes passed and waiting for those of lower times, in the order they came.
    std::vector<std::pair<Message, Finish>> ready_finishes_;
    // Host: the way of each peer's car as its accepted states showed it.
    std::array<simulation::NetworkTravel, 8> travel_{};
    // Host: the lap of each peer's car as the host's copy drove it, in the host's race clock.
    struct CarLap {
        std::array<std::int32_t, 3> start{};       // its first accepted state
        std::optional<std::uint32_t> moved_at;     // the first state away from it came
        std::optional<std::uint32_t> copy_done_at; // the copy had no laps left
        std::uint64_t longest_gap_ms = 0;          // between its accepted states since it moved
        std::uint32_t pauses_at_move = 0;
    };
    std::array<CarLap, 8> laps_{};
    // Host: cars whose player was refused: they place nothing.
    std::array<std::uint8_t, 8> forfeited_{};
    std::uint64_t clock_ms_ = 0;
    std::optional<std::int64_t> race_clock_lead_; // the race clock less the network clock, at its best
    std::optional<std::int64_t> race_clock_first_lead_;
    std::uint32_t race_ms_ = 0;   // the last race clock reported
    std::uint32_t pauses_ = 0;    // host: pauses begun
    std::uint64_t paused_ms_ = 0; // host: network time the race stood paused
    std::uint64_t paused_since_ms_ = 0;
    std::uint64_t pauses_before_clock_ms_ = 0; // of that, before the first race clock report
};

} // namespace varn::network
