/*
 * Keeps the rules of one networked race, on the host and on clients alike: who may speak for which
 * car, when the phase moves on, and what is passed to whom. A peer's messages go through receive,
 * judge and apply; the program's own enter by publish_local, which on the host leads into the same
 * apply and on a client addresses the host. Answers come back as a RaceOutcome with a status and
 * the messages to send, while received car states, controls and events wait here until they are
 * taken. The host decides on loading, pauses and departures, and clients mirror what it announces.
 */
#include "network/linkup_race.hpp"

#include "network/linkup_race_outcome.hpp"
#include "network/session_state.hpp"
#include "simulation/network_ground_check.hpp"
#include "simulation/network_state_check.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace varn::network {
namespace {

// Channel 0 carries what judge counts in one sequence per sender. Controls and car states have
// channels of their own and are ordered per actor in apply_motion. apply refuses a message that
// came on another channel than the one given here.
std::uint8_t channel_of(Payload const& payload) noexcept
{
    switch (payload_kind(payload)) {
    case Kind::controls:
        return 1;
    case Kind::actor_state:
        return 2;
    default:
        return 0;
    }
}

} // namespace

// Roster players become actors 0 upwards in roster order. With settings.ai the set is filled up to
// 8 with entries of player id 0 that are not connected, which makes the host their owner: three
// players give actors 0 to 2, and 3 to 7 are the host's. Anything inconsistent throws
// std::invalid_argument, so the other methods can rely on a valid actor set and grid.
LinkupRace::LinkupRace(std::uint32_t generation, std::uint32_t local_player, std::uint32_t host_player,
                       std::uint32_t roster_revision, std::vector<RosterEntry> const& roster,
                       LobbySettings const& settings, RaceStart const& start)
{
    if (generation == 0 || local_player == 0 || host_player == 0 || roster.empty() || roster.size() > 8 ||
        roster_revision != start.roster_revision || settings.revision != start.settings_revision) {
        throw std::invalid_argument("Invalid race membership or lobby revisions");
    }
    generation_ = generation;
    seed_ = start.seed;
    grid_ = start.grid;
    local_player_ = local_player;
    host_player_ = host_player;
    for (RosterEntry const& entry : roster) {
        // The optional is tested for holding a value, so a player found at actor 0 counts as
        // found.
        if (entry.player_id == 0 || find_participant(entry.player_id)) {
            throw std::invalid_argument("Duplicate race player identity");
        }
        participants_.push_back(
            {static_cast<std::uint8_t>(participants_.size()), entry.player_id, true, false, false, false});
    }
    if (!find_participant(local_player) || !find_participant(host_player)) {
        throw std::invalid_argument("Race lacks the local player or host");
    }
    if (settings.ai) {
        while (participants_.size() < 8) {
            participants_.push_back(
                {static_cast<std::uint8_t>(participants_.size()), 0, false, false, false, false});
        }
    }
    if (grid_.size() != participants_.size()) {
        throw std::invalid_argument("Race grid does not cover its actor set");
    }
    std::array<bool, 8> seen{};
    // With the sizes equal, no slot out of range and none repeated, each actor stands on the grid
    // exactly once. For three actors {2, 0, 1} passes, and {0, 0, 1} throws at its second entry.
    for (std::uint8_t slot : grid_) {
        if (slot >= participants_.size() || seen[slot]) {
            throw std::invalid_argument("Race grid must be an actor permutation");
        }
        seen[slot] = true;
    }
}

std::optional<std::uint8_t> LinkupRace::find_participant(std::uint32_t player) const
{
    // Filled-up entries carry player id 0, so without this test a lookup of 0 would return the
    // first of them.
    if (player == 0) {
        return std::nullopt;
    }
    for (RaceParticipant const& p : participants_) {
        if (p.player_id == player) {
            return p.actor;
        }
    }
    return std::nullopt;
}

// A car without a connected player belongs to the host, whether it never had one or its player
// left. 0 stands for no such actor and matches no player, since the constructor refuses that id.
std::uint32_t LinkupRace::actor_owner(std::uint8_t actor) const
{
    if (!participant(actor)) {
        return 0;
    }
    RaceParticipant const& p = participants_[actor];
    return p.connected ? p.player_id : host_player_;
}

bool LinkupRace::owns_actor(std::uint8_t actor) const
{
    return participant(actor) && actor_owner(actor) == local_player_;
}

bool LinkupRace::connected_participant(std::uint32_t player) const
{
    std::optional<std::uint8_t> const slot = find_participant(player);
    return slot && participants_[*slot].connected;
}

// One counter serves messages on every channel, so a receiver sees gaps within a channel. The
// checks on arrival therefore ask for a later number, not for the next one.
Message LinkupRace::stamp(Payload payload)
{
    sequence_ = next_counter(sequence_);
    return Message{generation_, local_player_, sequence_, std::move(payload)};
}

void LinkupRace::queue(Payload payload)
{
    // Only the latest pause state, and the latest gear and damage of each actor, matter to the scene.
    Kind const kind = payload_kind(payload);
    if (kind == Kind::pause || kind == Kind::gear || kind == Kind::visual_damage) {
        std::optional<std::uint8_t> const actor = actor_slot(payload);
        std::erase_if(events_, [&](Payload const& event) {
            return payload_kind(event) == kind && actor_slot(event) == actor;
        });
    }
    // An event that replaces an older one goes to the back of the queue, behind those queued in
    // between. With the queue full the new event is dropped.
    if (events_.size() < event_limit) {
        events_.push_back(std::move(payload));
    }
}

// The zeros after the stamped message are its channel, its recipient, where 0 addresses all peers,
// and the player to leave out, here none.
void LinkupRace::to_every_peer(RaceOutcome& outcome, Payload payload)
{
    outcome.messages.push_back({stamp(std::move(payload)), 0, 0, 0, std::nullopt});
}

// Judges a peer's message and, on the host, turns a refusal or a full queue into that player's
// forfeit. A message that names another sender than the peer it came from is refused without one,
// and so is anything from a player who has already left.
RaceOutcome LinkupRace::receive(Message const& message, std::uint32_t peer_player, std::uint8_t channel)
{
    RaceOutcome outcome = judge(message, peer_player, channel);
    if (hosting() && (outcome.status == RaceStatus::refused || outcome.status == RaceStatus::busy) &&
        message.sender == peer_player && connected_participant(peer_player)) {
        forfeit(*find_participant(peer_player)); // the runtime ends it
    }
    return outcome;
}

RaceOutcome LinkupRace::judge(Message const& message, std::uint32_t peer_player, std::uint8_t channel)
{
    // Tested first, so that a leftover of another race is ignored; as a refusal it would cost the
    // peer its race on the host.
    if (message.generation != generation_) {
        return status(RaceStatus::ignored);
    }
    if (message.sequence == 0) {
        return status(RaceStatus::refused);
    }
    // The host hears each player directly, so sender and peer must be the same. A client hears the
    // others through the host, so there the peer must be the host while the sender may be any
    // participant.
    if (hosting()) {
        if (peer_player == host_player_ || message.sender != peer_player) {
            return status(RaceStatus::refused);
        }
    } else if (peer_player != host_player_) {
        return status(RaceStatus::refused);
    }
    std::optional<std::uint8_t> const sender_slot = find_participant(message.sender);
    if (!sender_slot) {
        return status(RaceStatus::refused);
    }
    if (channel != 0) {
        return apply(message, channel, false);
    }
    std::uint32_t& last = last_reliable_sequence_[*sender_slot];
    if (behind_or_equal(message.sequence, last)) {
        return status(RaceStatus::ignored);
    }
    RaceOutcome outcome = apply(message, channel, false);
    // A refused or busy message leaves the mark where it was. With last at 5, a message 7 answered
    // busy can be offered again and is still judged as new; once applied, a second 7 is ignored.
    if (outcome.status == RaceStatus::applied || outcome.status == RaceStatus::ignored) {
        last = message.sequence;
    }
    return outcome;
}

// The common gate for received messages and the host's own. `local` marks the latter: they skip
// the checks of received car states and are not put into this program's own inboxes or event queue
// for motion, gear and damage. The order matters, since actor_owner and the per-actor arrays are
// used only after the slot has been checked.
RaceOutcome LinkupRace::apply(Message const& message, std::uint8_t channel, bool local)
{
    Payload const& payload = message.payload;
    if (auto const* finish = std::get_if<Finish>(&payload); finish && finish->time > max_finish_time) {
        return status(RaceStatus::refused);
    }
    if (!is_race_phase(payload)) {
        return status(RaceStatus::refused);
    }
    if (channel != channel_of(payload)) {
        return status(RaceStatus::refused);
    }
    // Answered before anything changes. Past this line at least three places are free, so the
    // events a message brings are not lost to a full queue after its other effects were made.
    if (channel == 0 && events_.size() >= event_limit - 2) {
        return status(RaceStatus::busy);
    }
    RaceOutcome outcome;
    std::optional<std::uint8_t> const slot = actor_slot(payload);
    // An ActorConnection names an actor but speaks about it, not for it, so it goes by the
    // sender's role and skips the owner check below.
    if (!slot || std::holds_alternative<ActorConnection>(payload)) {
        if (slot && !participant(*slot)) {
            return status(RaceStatus::refused);
        }
        apply_by_role(message, outcome);
        return outcome;
    }
    if (!participant(*slot)) {
        return status(RaceStatus::refused);
    }
    RaceParticipant& p = participants_[*slot];
    if (message.sender != actor_owner(*slot)) {
        // Only the owner may speak for an actor; a late message of a player who left is dropped.
        // So is the host's on a client: it takes a departed player's car over at once, and its
        // unsequenced state may come before the reliable notice of the departure.
        bool const late_of_departed = !p.connected && p.player_id != 0 && p.player_id == message.sender;
        bool const host_ahead_of_notice =
            !hosting() && message.sender == host_player_ && actor_owner(*slot) != local_player_;
        return status(late_of_departed || host_ahead_of_notice ? RaceStatus::ignored : RaceStatus::refused);
    }
    // The host owns the cars without a connected player and may send their states, but not
    // controls for them.
    if (std::holds_alternative<Controls>(payload) && !p.connected) {
        return status(RaceStatus::refused); // controls drive connected humans only
    }
    if (phase_ == RacePhase::loading) {
        // The host's unsequenced controls and states of the grid may come before its reliable
        // GridReady (a datagram lost and sent again, or overtaken): dropped, not a broken rule.
        bool const ahead_of_grid =
            !hosting() && !local &&
            (std::holds_alternative<Controls>(payload) || std::holds_alternative<ActorState>(payload));
        return status(ahead_of_grid ? RaceStatus::ignored : RaceStatus::refused);
    }
    if (std::holds_alternative<Controls>(payload) || std::holds_alternative<ActorState>(payload)) {
        return apply_motion(message, channel, local, *slot);
    }
    if (std::holds_alternative<Gear>(payload) || std::holds_alternative<VisualDamage>(payload)) {
        return apply_event(message, channel, local, *slot);
    }
    // What is left with an actor is taken for a Finish. std::get throws for any other kind, so a
    // new payload with an actor needs its own branch above.
    return apply_finish(message, std::get<Finish>(payload));
}

// Takes a car state or controls if they are newer than the last of their kind for this actor. The
// two kinds have separate marks, as they travel on separate channels and may overtake each other.
// The checks of received states begin once check_states_over has given a surface.
RaceOutcome LinkupRace::apply_motion(Message const& message, std::uint8_t channel, bool local,
                                     std::uint8_t slot)
{
    Payload const& payload = message.payload;
    RaceOutcome outcome;
    bool const state = std::holds_alternative<ActorState>(payload);
    std::uint32_t& last = state ? last_state_sequence_[slot] : last_controls_sequence_[slot];
    if (behind_or_equal(message.sequence, last)) {
        return status(RaceStatus::ignored);
    }
    // The one check of a received car state: the fleet and the body take what passes as it is.
    if (state && !local && state_surface_) {
        simulation::NetworkBodyState const& body = std::get<ActorState>(payload).state;
        if (simulation::network_state_fault(body, *state_surface_) != nullptr) {
            return status(RaceStatus::refused); // a later step of the car could not take it
        }
        // The host, which places the finishes, also holds a car to the ground it can drive on and
        // to the way it could have come.
        if (hosting() && state_ground_ &&
            simulation::network_ground_fault(body.position, *state_ground_) != nullptr) {
            return status(RaceStatus::refused);
        }
        // Passing this check updates the car's movement records, so it comes last, for a state
        // that nothing after it refuses.
        if (hosting() && !travel_within(slot, body.position)) {
            return status(RaceStatus::refused);
        }
    }
    // Moved only now, so a refused state does not make later ones look old.
    last = message.sequence;
    // Each inbox holds one entry per actor: a newer one replaces an entry not yet taken. A car
    // this program drives itself is left out.
    if (!local && !owns_actor(slot)) {
        if (state) {
            state_inbox_[slot] = std::get<ActorState>(payload);
        } else {
            controls_inbox_[slot] = std::get<Controls>(payload);
        }
    }
    // Received controls wait so that a burst costs one relay per actor; car states and the host's
    // own controls go out at once.
    if (!state && hosting() && !local) {
        held_controls_[slot] = message; // relayed by take_relays, the latest per actor
    } else {
        relay_to_peers(message, channel, slot, outcome);
    }
    return outcome;
}

// Gear and damage belong to cars with a connected player: for the others they are refused even
// from the host, their owner. The program's own events are not queued, since the queue carries
// what others did to the scene.
RaceOutcome LinkupRace::apply_event(Message const& message, std::uint8_t channel, bool local,
                                    std::uint8_t slot)
{
    Payload const& payload = message.payload;
    RaceOutcome outcome;
    if (!participants_[slot].connected) {
        return status(RaceStatus::refused);
    }
    if (!local) {
        queue(payload);
    }
    if (hosting() && !local) {
        hold_relay(message); // relayed by take_relays, the latest of each per actor
    } else {
        relay_to_peers(message, channel, slot, outcome);
    }
    return outcome;
}

// Passes the message on with its original sender and sequence, which clients need for the owner
// and order checks, and leaves out the player it came from. On a client it adds nothing.
void LinkupRace::relay_to_peers(Message const& message, std::uint8_t channel, std::uint8_t slot,
                                RaceOutcome& outcome) const
{
    if (hosting()) {
        outcome.messages.push_back({message, channel, 0, message.sender, slot});
    }
}

// Checks a received position against where the car last was and the time since, and keeps the
// figures of its lap: where it started, when it first moved and the longest gap between its
// accepted states after that.
bool LinkupRace::travel_within(std::uint8_t slot, std::array<std::int32_t, 3> const& position)
{
    simulation::NetworkTravel& travel = travel_[slot];
    std::uint64_t const now = travel_clock_ms();
    // Copied before network_travel_fault gets the record, because the lap figures below need the
    // values from before this state.
    std::uint64_t const since = travel.at_ms;
    bool const known = travel.known;
    // race_time_ms can be negative, which would turn huge when made unsigned, so it is held at 0.
    std::uint64_t const raced =
        race_clock_lead_ ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, race_time_ms())) : 0;
    std::uint32_t const reserve = simulation::network_travel_reserve_at(raced);
    if (simulation::network_travel_fault(travel, position, now, reserve, raced) != nullptr) {
        return false;
    }
    CarLap& lap = laps_[slot];
    if (!known) {
        lap.start = position;
    } else if (lap.moved_at) {
        // States accepted at 1000, 1050 and 1300 ms after the car has moved give a longest gap of
        // 250.
        lap.longest_gap_ms = std::max(lap.longest_gap_ms, now - since);
    } else {
        // In 16.16 fixed point this is 1.0. A car that started at 655360 (10.0) still counts as
        // standing at 720896 (11.0) and as moved at 720897. Axis 1 is left out.
        std::int64_t const moved = std::int64_t{1} << 16; // beyond a standing car's settling
        for (std::size_t const c : {0u, 2u}) {
            // Widened to 64 bits first, as the difference of two 32-bit positions can overflow 32
            // bits.
            if (std::llabs(std::int64_t{position[c]} - lap.start[c]) > moved) {
                lap.moved_at = race_clock_lead_ ? race_ms_ : 0;
                lap.pauses_at_move = pauses_;
                break;
            }
        }
    }
    return true;
}

// The lead counts from its first value, so the clock does not jump when the lead becomes known: a
// first lead of 200 and a present one of 350 add 150 ms. race_clock_first_lead_ must be set
// whenever race_clock_lead_ is, since it is read on that condition alone.
std::uint64_t LinkupRace::travel_clock_ms() const noexcept
{
    // The network clock, and the host's race clock where its steps ran ahead of it (a host that
    // steps faster than the network clock runs, as a driven test does, sees its peers' cars go as
    // far in its steps).
    return clock_ms_ +
           static_cast<std::uint64_t>(race_clock_lead_ ? *race_clock_lead_ - *race_clock_first_lead_ : 0);
}

std::int64_t LinkupRace::race_time_ms() const noexcept
{
    // Pauses from before the clock was matched are taken out again. With the clock at 12000, a
    // lead of -7000 and 3000 ms paused, 1000 of them before, the race stands at 12000 - 7000 -
    // 2000 = 3000.
    return static_cast<std::int64_t>(clock_ms_) + race_clock_lead_.value_or(0) -
           static_cast<std::int64_t>(paused_for() - pauses_before_clock_ms_);
}

std::uint64_t LinkupRace::paused_for() const noexcept
{
    // Ended pauses plus the one still running: 4000 ms of earlier pauses and one begun at 10000
    // give 6500 at clock 12500. The maximum keeps the unsigned difference from wrapping if the
    // clock is behind the start.
    return paused_ms_ + (paused_ != 0 ? std::max(clock_ms_, paused_since_ms_) - paused_since_ms_ : 0);
}

// Handles what depends on the sender's role instead of a car's owner. A Pause means two things
// here: to the host it is one player's request, to a client it is the host's decision for the
// whole race.
void LinkupRace::apply_by_role(Message const& message, RaceOutcome& outcome)
{
    Payload const& payload = message.payload;
    bool const from_host = message.sender == host_player_;
    auto const refuse = [&outcome] { outcome = status(RaceStatus::refused); };
    if (std::holds_alternative<Loaded>(payload)) {
        if (!hosting() || !connected_participant(message.sender)) {
            return refuse();
        }
        std::uint8_t const slot = *find_participant(message.sender);
        // Before the phase test, so that a repeated Loaded after the grid was formed is ignored
        // and not refused.
        if (loaded_[slot] != 0) {
            outcome = status(RaceStatus::ignored);
            return;
        }
        if (phase_ != RacePhase::loading) {
            return refuse();
        }
        loaded_[slot] = 1;
        // The status goes first: a client refuses GridReady while a connected player is not marked
        // as loaded, and try_grid may add that message next.
        announce_status(outcome);
        try_grid(outcome);
    } else if (std::holds_alternative<GridReady>(payload)) {
        if (hosting() || !from_host || phase_ != RacePhase::loading) {
            return refuse();
        }
        for (RaceParticipant const& p : participants_) {
            if (p.connected && !p.loaded) {
                return refuse();
            }
        }
        phase_ = RacePhase::grid;
        queue(GridReady{});
    } else if (auto const* pause = std::get_if<Pause>(&payload)) {
        if (hosting()) {
            if (!connected_participant(message.sender)) {
                return refuse();
            }
            pause_requests_[*find_participant(message.sender)] = pause->paused ? 1 : 0;
            if (message.sender == host_player_) {
                announce_status(outcome);
                update_pause(outcome);
            } else {
                status_changed_ = true; // announced by take_relays, once for every request since
            }
        } else {
            if (!from_host) {
                return refuse();
            }
            // Only a change reaches the scene; a repeated pause state is accepted without an
            // event.
            if ((paused_ != 0) != pause->paused) {
                paused_ = pause->paused ? 1 : 0;
                queue(*pause);
            }
        }
    } else if (auto const* status_mask = std::get_if<PlayerStatus>(&payload)) {
        if (hosting() || !from_host) {
            return refuse();
        }
        // The whole mask is checked before the second loop stores any of it, so a refused status
        // changes nothing. A loaded mask of 5 (binary 101) marks actors 0 and 2. Bits of actors
        // without a connected player must be clear, a loaded player cannot become unloaded, and
        // after loading the loaded bits must stay as they are.
        for (std::uint8_t slot = 0; slot < 8; ++slot) {
            bool const loaded = (status_mask->loaded_mask >> slot & 1u) != 0;
            bool const pausing = (status_mask->pause_mask >> slot & 1u) != 0;
            bool const connected = participant(slot) && participants_[slot].connected;
            if (!connected) {
                if (loaded || pausing) {
                    return refuse();
                }
                continue;
            }
            RaceParticipant const& p = participants_[slot];
            if ((p.loaded && !loaded) || (phase_ != RacePhase::loading && loaded != p.loaded)) {
                return refuse();
            }
        }
        for (RaceParticipant& p : participants_) {
            p.loaded = (status_mask->loaded_mask >> p.actor & 1u) != 0;
            p.pause_requested = (status_mask->pause_mask >> p.actor & 1u) != 0;
        }
    } else if (auto const* connection = std::get_if<ActorConnection>(&payload)) {
        // apply has already checked that the actor exists, so it can be used as an index. A client
        // accepts only departures, and each of them once.
        if (hosting() || !from_host || connection->connected || !participants_[connection->actor].connected) {
            return refuse();
        }
        depart(connection->actor);
        queue(ActorConnection{connection->actor, false});
        if (phase_ == RacePhase::racing) {
            end_when_all_finished();
        }
    } else {
        refuse(); // ReturnToLobby never reaches a race
    }
}

// Clears what is held for the car, because it passes to the host. The host's messages have their
// own sequence numbers, so marks left by the old player could make them look late. player_id
// stays, which lets apply recognise and ignore late messages of the departed player, and
// last_reliable_sequence_ stays because it belongs to the sender, not the car.
void LinkupRace::depart(std::uint8_t slot)
{
    RaceParticipant& p = participants_[slot];
    p.connected = false;
    p.loaded = false;
    p.pause_requested = false;
    loaded_[slot] = 0;
    pause_requests_[slot] = 0;
    last_controls_sequence_[slot] = 0;
    last_state_sequence_[slot] = 0;
    state_inbox_[slot].reset();
    controls_inbox_[slot].reset();
    held_gear_[slot].reset();
    held_damage_[slot].reset();
    held_controls_[slot].reset();
    held_finishes_[slot].reset();
    travel_[slot] = {};
    laps_[slot] = {};
}

// Cars without a connected player do not hold the race open.
void LinkupRace::end_when_all_finished()
{
    for (RaceParticipant const& p : participants_) {
        if (p.connected && !p.finished) {
            return;
        }
    }
    phase_ = RacePhase::results;
}

// Rebuilds the public flags from loaded_ and pause_requests_, with one bit per actor: with actors
// 0 and 2 loaded the mask is 1 + 4 = 5. It covers requests still waiting to be announced, so the
// changed mark is cleared.
void LinkupRace::announce_status(RaceOutcome& outcome)
{
    status_changed_ = false;
    PlayerStatus mask;
    for (RaceParticipant& p : participants_) {
        p.loaded = p.connected && loaded_[p.actor] != 0;
        p.pause_requested = p.connected && pause_requests_[p.actor] != 0;
        mask.loaded_mask |= static_cast<std::uint8_t>((p.loaded ? 1u : 0u) << p.actor);
        mask.pause_mask |= static_cast<std::uint8_t>((p.pause_requested ? 1u : 0u) << p.actor);
    }
    to_every_peer(outcome, mask);
}

// Called after each new load and each departure, since the last player still loading may leave
// instead of finishing. Host only.
void LinkupRace::try_grid(RaceOutcome& outcome)
{
    if (!hosting() || phase_ != RacePhase::loading || grid_announced_) {
        return;
    }
    for (RaceParticipant const& p : participants_) {
        if (p.connected && loaded_[p.actor] == 0) {
            return;
        }
    }
    grid_announced_ = true;
    phase_ = RacePhase::grid;
    queue(GridReady{});
    to_every_peer(outcome, GridReady{});
}

// One request is enough to pause, and the race goes on when the last is lifted: with actors 1 and
// 3 asking, it stays paused after 1 withdraws. An unchanged result sends nothing, so it may be
// called after any change of requests or players.
void LinkupRace::update_pause(RaceOutcome& outcome)
{
    std::uint8_t wanted = 0;
    for (RaceParticipant const& p : participants_) {
        if (p.connected && pause_requests_[p.actor] != 0) {
            wanted = 1;
        }
    }
    if (wanted != paused_) {
        if (wanted != 0) {
            paused_since_ms_ = clock_ms_;
            ++pauses_;
        } else {
            paused_ms_ += std::max(clock_ms_, paused_since_ms_) - paused_since_ms_;
        }
        paused_ = wanted;
        queue(Pause{wanted != 0});
        to_every_peer(outcome, Pause{wanted != 0});
    }
}

// Takes a message from this program. GridReady, PlayerStatus and ActorConnection are refused,
// because the race makes them itself. A client applies rules like the host's before sending, as a
// refusal by the host would cost it the race, and remembers what it has sent so that repeats are
// ignored here.
RaceOutcome LinkupRace::publish_local(Payload const& payload)
{
    if (auto const* finish = std::get_if<Finish>(&payload); finish && finish->time > max_finish_time) {
        return status(RaceStatus::refused);
    }
    std::optional<std::uint8_t> const slot = actor_slot(payload);
    if (slot && (std::holds_alternative<ActorConnection>(payload) || !owns_actor(*slot))) {
        return status(RaceStatus::refused);
    }
    if (!is_race_phase(payload) || std::holds_alternative<GridReady>(payload) ||
        std::holds_alternative<PlayerStatus>(payload)) {
        return status(RaceStatus::refused);
    }
    std::uint8_t const channel = channel_of(payload);
    if (hosting()) {
        return apply(stamp(payload), channel, true);
    }
    std::optional<std::uint8_t> const own = find_participant(local_player_);
    if (!own || !participants_[*own].connected) {
        return status(RaceStatus::refused);
    }
    if (std::holds_alternative<Loaded>(payload)) {
        if (loaded_[*own] != 0) {
            return status(RaceStatus::ignored);
        }
        if (phase_ != RacePhase::loading) {
            return status(RaceStatus::refused);
        }
        loaded_[*own] = 1;
    } else if (auto const* pause = std::get_if<Pause>(&payload)) {
        if ((pause_requests_[*own] != 0) == pause->paused) {
            return status(RaceStatus::ignored);
        }
        pause_requests_[*own] = pause->paused ? 1 : 0;
    } else {
        if (phase_ == RacePhase::loading || !slot) {
            return status(RaceStatus::refused);
        }
        if (auto const* finish = std::get_if<Finish>(&payload)) {
            // A client must leave the place at 0, as the host gives the places.
            if (finish->place != 0 || (phase_ != RacePhase::racing && phase_ != RacePhase::results)) {
                return status(RaceStatus::refused);
            }
            if (finish_sent_[*slot] != 0 || participants_[*slot].finished || phase_ == RacePhase::results) {
                return status(RaceStatus::ignored);
            }
            finish_sent_[*slot] = 1;
        }
    }
    RaceOutcome outcome;
    // Addressed to the host alone, which passes on what the other players need.
    outcome.messages.push_back({stamp(payload), channel, host_player_, 0, slot});
    return outcome;
}

RaceOutcome LinkupRace::remove_player(std::uint32_t player)
{
    if (!hosting() || player == host_player_ || !connected_participant(player)) {
        return status(RaceStatus::refused);
    }
    // No busy here: the queue holds a bounded few events per actor, far below its limit, and a
    // departure must be recorded whatever the others sent.
    std::uint8_t const slot = *find_participant(player);
    // The player leaves first, so that the status, pause and grid steps below count without it:
    // its departure can lift a pause or complete the loading.
    depart(slot);
    RaceOutcome outcome;
    queue(ActorConnection{slot, false});
    // Must go out before the status. A client that still counts the player as connected refuses a
    // status in which its loaded bit has been withdrawn.
    to_every_peer(outcome, ActorConnection{slot, false});
    announce_status(outcome);
    update_pause(outcome);
    try_grid(outcome);
    if (phase_ == RacePhase::racing) {
        place_due(outcome); // the finishes that waited for its car
        end_when_all_finished();
    }
    return outcome;
}

// Works from the grid phase alone and otherwise returns false without a change. Finishes kept from
// before are recorded after the phase has become racing, in the order they were kept.
bool LinkupRace::begin_racing()
{
    if (phase_ != RacePhase::grid) {
        return false;
    }
    phase_ = RacePhase::racing;
    for (FinishRecord const& record : early_finishes_) {
        record_finish(record);
    }
    early_finishes_.clear();
    return true;
}

// Sets what received states are checked against and starts the movement records afresh. States
// waiting in the inbox are dropped, as they were not checked against this surface. A null ground
// leaves out the ground check, and an actor without an entry in places starts at its first state.
void LinkupRace::check_states_over(std::shared_ptr<HpcSurface const> surface,
                                   std::span<Q16Vector const> places,
                                   std::shared_ptr<simulation::DrivableGround const> ground)
{
    state_surface_ = std::move(surface);
    state_ground_ = std::move(ground);
    state_inbox_ = {};
    travel_ = {};
    laps_ = {};
    // A car stands on its grid place until its first state: that one may lie no further from it
    // than any later one from the one before, or a player could start its race down the track.
    for (std::size_t slot = 0; slot < places.size() && slot < travel_.size(); ++slot) {
        travel_[slot] = {places[slot], travel_clock_ms(), simulation::network_travel_reserve, true};
        laps_[slot].start = places[slot];
    }
}

// Hands over at most one state per actor, in actor order, and empties the inbox.
std::vector<ActorState> LinkupRace::take_actor_states()
{
    std::vector<ActorState> out;
    for (std::optional<ActorState>& slot : state_inbox_) {
        if (slot) {
            out.push_back(std::move(*slot));
            // A moved-from optional still holds a value, so without the reset the same slot would
            // be handed out again.
            slot.reset();
        }
    }
    return out;
}

// Works like take_actor_states: the latest controls of each actor, once.
std::vector<Controls> LinkupRace::take_controls()
{
    std::vector<Controls> out;
    for (std::optional<Controls>& slot : controls_inbox_) {
        if (slot) {
            out.push_back(std::move(*slot));
            slot.reset();
        }
    }
    return out;
}

// Gives the oldest event, or nothing when the queue is empty. Taking events also makes room: near
// its limit apply answers busy to messages on channel 0.
std::optional<Payload> LinkupRace::take_event()
{
    if (events_.empty()) {
        return std::nullopt;
    }
    Payload front = std::move(events_.front());
    events_.pop_front();
    return front;
}

} // namespace varn::network
