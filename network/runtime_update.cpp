/*
 * Drives one endpoint's session, as host or client: transport events become decoded messages, and
 * these change the session state, the race and the peer table. update first winds down a transport
 * being closed, then services the live one; handle_event passes messages to handle_message, which
 * gives race payloads to race_ and the rest to the host or client handler. A handler may end the
 * session midway, so transport_ is tested again after each event. Publishing runs the other way:
 * race_ takes the local payload first, and what it returns is dispatched.
 */
#include "network/codec.hpp"
#include "network/network_runtime.hpp"
#include "network/session_state.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn {

using namespace network;

// Runs the old transport until its closing connections have ended, the flush deadline passes or
// the service throws. It needs no live transport, so update calls it before testing for one.
void NetworkRuntime::service_disconnecting(std::uint64_t now)
{
    if (!disconnecting_) {
        return;
    }
    bool working = true;
    try {
        for (TransportEvent const& event : disconnecting_->service(now)) {
            if (event.kind == TransportEventKind::disconnected) {
                closing_connections_.erase(event.connection);
            }
        }
    } catch (std::runtime_error const&) {
        working = false; // nothing more will leave it
    }
    if (!working || now >= flush_deadline_ms_ || closing_connections_.empty()) {
        // Must precede the reset, which destroys the counters' source; a live transport makes the
        // copy needless.
        if (!transport_) {
            kept_statistics_ = disconnecting_->statistics();
        }
        disconnecting_.reset();
    }
}

void NetworkRuntime::update(std::uint64_t now)
{
    service_disconnecting(now);
    if (!transport_) {
        return;
    }
    if (race_) {
        race_->set_clock(now);
    }
    // Zero means no deadline. A start taken at 5000 with a timeout of 30000 sets 35000, and an
    // update at exactly 35000 already aborts, before reading what has arrived.
    if (state_.phase == SessionPhase::loading && loading_deadline_ms_ != 0 && now >= loading_deadline_ms_) {
        abort_loading(LoadingAbortCause::timed_out);
        return;
    }
    std::vector<TransportEvent> events;
    try {
        events = transport_->service(now);
    } catch (std::runtime_error const& error) {
        return fail_endpoint(error);
    }
    if (state_.hosting) {
        drain_backlogs(); // first: what waits goes before anything sent now
    }
    for (TransportEvent const& event : events) {
        handle_event(event, now);
        // The session ended in the handler; the rest of this batch belongs to a transport that is
        // gone.
        if (!transport_) {
            return;
        }
    }
    // Judged after the events, so a roster and settings arriving in this very update can still
    // open the lobby in time.
    if (state_.phase == SessionPhase::connecting && now >= connect_deadline_ms_) {
        fail(EndReason::timed_out, false);
        return;
    }
    if (state_.phase == SessionPhase::connecting && !state_.hosting) {
        retry_connect(now);
    }
    if (state_.hosting) {
        keep_room_for_joiners(now);
        if (race_) {
            // The latest Controls, Gear, VisualDamage and player status of each actor this update, once.
            dispatch_outgoing(race_->take_relays());
        }
        send_roster_change();
    }
    flush_state_publications(now);
}

void NetworkRuntime::handle_event(TransportEvent const& event, std::uint64_t now)
{
    if (event.kind == TransportEventKind::connected) {
        if (state_.hosting) {
            // A fresh Peer, so no sequence, budget or player id carries over. Its player_id of 0
            // marks it as not seated yet.
            Peer& peer = peers_[event.connection] = Peer{};
            peer.address = event.address;
            peer.connected_ms = now;
            // The shorter limit wins: with a timeout of 3000 and a window of 5000, a connection
            // made at 1000 would have until 4000.
            peer.join_deadline_ms = now + std::min(session_timeout_ms_, join_window_ms);
        } else if (event.connection == host_connection_) {
            host_connected_ = true;
            if (!send_to(host_connection_, own_request_)) {
                return fail(EndReason::timed_out, false);
            }
            // Out now, not at the next update: until it arrives the host cannot tell this
            // connection from one that never asks, and gives such connections little time.
            transport_->flush_mailboxes();
        }
    } else if (event.kind == TransportEventKind::received) {
        DecodeResult const decoded = decode(event.bytes.data(), event.bytes.size());
        if (decoded.message) {
            handle_message(event.connection, *decoded.message, event.channel, now);
        } else {
            EndReason const reason =
                decoded.status == DecodeStatus::version ? EndReason::protocol : EndReason::invalid;
            if (state_.hosting) {
                end_peer(event.connection, reason);
            } else if (peers_.count(event.connection) != 0) {
                // Only a connection in the peer table can end a client's session with unreadable
                // bytes.
                fail(reason, false);
            }
        }
    } else if (state_.hosting) {
        auto const found = peers_.find(event.connection);
        bool const unsaid = event.cause == DisconnectCause::timed_out ||
                            (event.cause == DisconnectCause::remote && event.data == 0);
        // Noted before remove_player erases the address. A nonzero disconnect code counts as a
        // reason given, so such an end leaves no note.
        if (found != peers_.end() && found->second.player_id != 0 && !found->second.ending && unsaid &&
            !found->second.present) {
            vanished_.note(found->second.address, now); // a ghost gone without a word
        }
        // After a Leave the peer is already erased, and the later disconnect event changes nothing
        // here.
        remove_player(event.connection);
    } else if (event.connection == host_connection_) {
        // A host that ends a connection says why; one ended without a reason was given up by ENet
        // (no acknowledgement came back for its limit), never left by the host.
        bool const timed_out = event.cause == DisconnectCause::timed_out ||
                               event.data == end_code(EndReason::timed_out) ||
                               (event.cause == DisconnectCause::remote && event.data == 0);
        fail(timed_out ? EndReason::timed_out : EndReason::host_left, false);
    }
}

// Answers a broken rule: a host ends that one peer and plays on, while a client fails its whole
// session. Callers return straight after it.
void NetworkRuntime::invalid(std::uint32_t connection)
{
    if (state_.hosting) {
        end_peer(connection, EndReason::invalid);
    } else {
        fail(EndReason::invalid, false);
    }
}

void NetworkRuntime::handle_message(std::uint32_t connection, Message const& message, std::uint8_t channel,
                                    std::uint64_t now)
{
    auto const found = peers_.find(connection);
    if (found == peers_.end() || found->second.ending) {
        return;
    }
    Peer& peer = found->second;
    if (!state_.hosting && connection != host_connection_) {
        return;
    }
    // Spent before the payload is looked at, so repeats and stragglers cost as much as useful
    // messages. A new peer's 65th reliable message at one instant ends it.
    if (state_.hosting && channel == 0 && !peer.budget.spend(now)) {
        // Every reliable message may make the host send to every peer: a flood ends its sender.
        return end_peer(connection, EndReason::invalid);
    }
    // Taken before the race and sequence checks: its handler makes its own sequence test and
    // destroys the race.
    if (std::holds_alternative<ReturnToLobby>(message.payload)) {
        handle_return_to_lobby(connection, peer, message, channel);
        return;
    }
    if (is_race_phase(message.payload)) {
        // accept_join sets this id on the host and JoinAccept on a client, so 0 means a race
        // message came before the join.
        if (peer.player_id == 0) {
            return invalid(connection);
        }
        if (!race_) {
            // A return to the lobby moves the generation on, so a late race message carries
            // another one and is dropped without blame.
            if (state_.phase == SessionPhase::lobby && message.generation != state_.generation) {
                return; // a straggler of the last race
            }
            return invalid(connection);
        }
        RaceOutcome const outcome = race_->receive(message, peer.player_id, channel);
        bool const state = std::holds_alternative<ActorState>(message.payload);
        if (state && outcome.status == RaceStatus::applied) {
            ++race_stats_.state_received;
            ++race_stats_.actor_packets[std::get<ActorState>(message.payload).actor & 7u];
        } else if (state && outcome.status == RaceStatus::ignored) {
            ++race_stats_.state_discarded;
        } else if (std::holds_alternative<Controls>(message.payload) &&
                   outcome.status == RaceStatus::applied) {
            ++race_stats_.controls_received;
        }
        if (outcome.status == RaceStatus::refused || outcome.status == RaceStatus::busy) {
            // A busy race would lose a reliable message that is never sent again. Its queue holds
            // a bounded few events per actor, so only a rule broken by this sender gets here.
            return invalid(connection);
        }
        dispatch_outgoing(outcome);
        refresh_race_statistics();
        return;
    }
    if (channel != 0) {
        return invalid(connection);
    }
    // Zero is no sequence. After 10, a repeat of 10 or a late 9 is dropped and 11 taken; 1 counts
    // as after 0xFFFFFFFF, the unsigned difference being 2.
    if (message.sequence == 0 ||
        (peer.session_sequence != 0 && !counter_after(message.sequence, peer.session_sequence))) {
        return;
    }
    // Stored before the handler runs, because a Leave erases the peer and would leave this
    // reference dangling.
    peer.session_sequence = message.sequence;
    if (state_.hosting) {
        handle_host_session(connection, peer, message, now);
    } else {
        handle_client_session(message);
    }
}

// Handles one session message on the host. An unseated peer may only ask to join; a seated one may
// leave in any phase, but may choose a car or set its ready flag only in the lobby.
void NetworkRuntime::handle_host_session(std::uint32_t connection, Peer& peer, Message const& message,
                                         std::uint64_t now)
{
    Payload const& payload = message.payload;
    if (peer.player_id == 0) {
        auto const* request = std::get_if<JoinRequest>(&payload);
        // A joiner has been given neither a generation nor an id, so its request must carry 0 for
        // both.
        if (request == nullptr || message.generation != 0 || message.sender != 0) {
            return invalid(connection);
        }
        // Tested first, so a joiner with different data is told that even when the race has
        // started or the roster is full.
        if (request->fingerprint != own_request_.fingerprint) {
            return end_peer(connection, EndReason::game_data);
        }
        if (state_.phase != SessionPhase::lobby) {
            return end_peer(connection, EndReason::started);
        }
        // Zero means no player, so once the 32-bit counter has wrapped to it nobody more can be
        // seated.
        if (next_player_id_ == 0) {
            return end_peer(connection, EndReason::full);
        }
        // A join asked again (its first try went unanswered) waits from when it first asked.
        std::uint64_t const asked_ms = waited_.since(peer.address, now, session_timeout_ms_);
        // Eight entries fill the roster: at 7 this peer becomes the eighth, at 8 its request is
        // parked.
        if (state_.roster.size() > 7) {
            // Seated, or told the session is full, once a place frees or the wait ends.
            if (!peer.place_request) {
                // Only the first request is kept, so asking again over this connection changes
                // neither the choice nor the waiting time.
                peer.place_request = *request;
                peer.place_since_ms = asked_ms;
            }
            return;
        }
        return accept_join(connection, peer, *request);
    }
    if (message.sender != peer.player_id) {
        return invalid(connection);
    }
    if (message.generation != state_.generation) {
        // Sent in the lobby just before this side left it (a race start or a return to the lobby
        // was on its way): a car choice or a ready flag no longer applies; a leave still does.
        bool const just_left = next_counter(message.generation) == state_.generation;
        // With the state at generation 6, a message of 5 has just been left behind and is excused,
        // while one of 4 ends the peer. Past this block an older message can only be a Leave.
        if (!just_left ||
            (!std::holds_alternative<Leave>(payload) && !std::holds_alternative<CarChoice>(payload) &&
             !std::holds_alternative<Ready>(payload))) {
            return invalid(connection);
        }
        if (!std::holds_alternative<Leave>(payload)) {
            return;
        }
    }
    if (std::holds_alternative<Leave>(payload)) {
        // The transport is told first; remove_player then erases the entry, and peer must not be
        // used after it.
        transport_->disconnect(connection, 0);
        remove_player(connection);
        return;
    }
    if (state_.phase != SessionPhase::lobby) {
        return end_peer(connection, EndReason::started);
    }
    auto const entry = std::find_if(state_.roster.begin(), state_.roster.end(),
                                    [&](RosterEntry const& e) { return e.player_id == peer.player_id; });
    if (state_.roster.empty() || entry == state_.roster.end()) {
        return invalid(connection);
    }
    if (auto const* choice = std::get_if<CarChoice>(&payload)) {
        // Repeating the same choice returns before the ready flag is cleared and causes no
        // broadcast.
        if (entry->car == choice->car && entry->manual == choice->manual) {
            return;
        }
        entry->car = choice->car;
        entry->manual = choice->manual;
        entry->ready = false;
        broadcast_roster();
        // Raises the sender's floor to the revision now in force, so a Ready it sent on seeing an
        // older roster fails roster_ok below.
        peer.recorded_roster_revision = state_.roster_revision;
        return;
    }
    if (auto const* ready = std::get_if<Ready>(&payload)) {
        // The named revision must lie between the peer's recorded one and the host's current one.
        // With 3 recorded and 5 current, 3 to 5 pass, 2 is stale and 6 was not issued yet.
        bool const settings_ok =
            ready->settings_revision != 0 &&
            revision_not_older(ready->settings_revision, peer.recorded_settings_revision) &&
            state_.settings.revision != 0 &&
            revision_not_older(state_.settings.revision, ready->settings_revision);
        bool const roster_ok = ready->roster_revision != 0 &&
                               revision_not_older(ready->roster_revision, peer.recorded_roster_revision) &&
                               state_.roster_revision != 0 &&
                               revision_not_older(state_.roster_revision, ready->roster_revision);
        // A Ready outside either range is dropped without blame, as the lobby may have changed
        // while it was on its way. An unchanged flag causes no broadcast.
        if (settings_ok && roster_ok && entry->ready != ready->ready) {
            entry->ready = ready->ready;
            broadcast_roster();
        }
        return;
    }
    invalid(connection);
}

// Seats a peer. The id, the peer and the roster change only after both messages were accepted for
// sending, so a failed send leaves no half-seated player.
void NetworkRuntime::accept_join(std::uint32_t connection, Peer& peer, JoinRequest const& request)
{
    std::uint32_t const player = next_player_id_;
    std::uint32_t const announced = next_counter(state_.roster_revision);
    // Announces the revision the roster will have with this player in it: at 8 it names 9, and the
    // client skips older rosters. This relies on broadcast_roster advancing the revision by one
    // step.
    if (!send_to(connection, JoinAccept{player, state_.host_player, announced, state_.settings.revision}) ||
        !send_to(connection, state_.settings)) {
        return end_peer(connection, EndReason::timed_out);
    }
    ++next_player_id_;
    peer.player_id = player;
    peer.place_request.reset();
    // Marks the slot as kept, which the transport passes to its admission rules when a new
    // connection arrives.
    transport_->keep(connection);
    state_.roster.push_back({player, request.name, request.car, request.manual, false, request.profile});
    broadcast_roster();
    // Read after the broadcast, so this player's Ready must name a roster that already lists it.
    peer.recorded_roster_revision = state_.roster_revision;
    peer.recorded_settings_revision = state_.settings.revision;
}

// Applies one session message from the host. JoinAccept gives this side its ids, Roster and
// LobbySettings complete the join in either order, RaceStart creates the race, and SessionEnd
// closes the session. A payload of another kind fails it as invalid.
void NetworkRuntime::handle_client_session(Message const& message)
{
    Payload const& payload = message.payload;
    bool const from_host = message.sender == state_.host_player && state_.host_player != 0;
    auto const client_invalid = [this] { fail(EndReason::invalid, false); };
    if (auto const* accept = std::get_if<JoinAccept>(&payload)) {
        // An accept is valid once, while local_player is still 0. Revisions of 0 would mean none
        // and could not serve as floors for what follows.
        if (state_.phase != SessionPhase::connecting || state_.local_player != 0 || message.generation == 0 ||
            message.sender != accept->host_player_id || accept->host_player_id == accept->player_id ||
            accept->roster_revision == 0 || accept->settings_revision == 0) {
            return client_invalid();
        }
        state_.generation = message.generation;
        state_.local_player = accept->player_id;
        state_.host_player = accept->host_player_id;
        peers_[host_connection_].player_id = accept->host_player_id;
        // Floors for the roster and settings still to come; the phase stays connecting until both
        // have arrived.
        expected_roster_revision_ = accept->roster_revision;
        expected_settings_revision_ = accept->settings_revision;
        ++state_.change_counter;
        return;
    }
    if (auto const* end = std::get_if<SessionEnd>(&payload)) {
        // Before an accept there is no known host id or generation to compare with, so nonzero
        // values suffice; afterwards both must match.
        bool const valid = state_.local_player == 0 ? state_.phase == SessionPhase::connecting &&
                                                          message.generation != 0 && message.sender != 0
                                                    : message.generation == state_.generation && from_host;
        if (!valid) {
            return client_invalid();
        }
        return fail(end->reason, true);
    }
    if (auto const* start = std::get_if<RaceStart>(&payload)) {
        // Judged by this side's own roster copy. Channel 0 delivers in order, so a roster sent
        // before the start has already been handled.
        bool const all_ready = std::all_of(state_.roster.begin(), state_.roster.end(),
                                           [](RosterEntry const& e) { return e.ready; });
        if (state_.phase != SessionPhase::lobby || state_.local_player == 0 || !from_host ||
            message.generation == 0 ||
            (state_.generation != 0 && !counter_after(message.generation, state_.generation)) || !all_ready) {
            return client_invalid();
        }
        try {
            // Built before the generation and deadline change; arguments the constructor rejects
            // end the session instead.
            race_ =
                std::make_unique<LinkupRace>(message.generation, state_.local_player, state_.host_player,
                                             state_.roster_revision, state_.roster, state_.settings, *start);
        } catch (std::invalid_argument const&) {
            return fail(EndReason::invalid, false);
        }
        state_.generation = message.generation;
        // update compares this with the time it is given, so its caller must use the same clock.
        loading_deadline_ms_ = clock_ms() + loading_timeout_ms_;
        reset_race_statistics();
        refresh_race_statistics();
        return;
    }
    bool const roster = std::holds_alternative<Roster>(payload);
    if (roster || std::holds_alternative<LobbySettings>(payload)) {
        if (state_.local_player == 0 || message.generation != state_.generation || !from_host ||
            (state_.phase != SessionPhase::connecting && state_.phase != SessionPhase::lobby)) {
            return client_invalid();
        }
        std::uint32_t const revision =
            roster ? std::get<Roster>(payload).revision : std::get<LobbySettings>(payload).revision;
        std::uint32_t const current = roster ? state_.roster_revision : state_.settings.revision;
        std::uint32_t const expected = roster ? expected_roster_revision_ : expected_settings_revision_;
        // Skips, without blame, a revision that is 0, not newer than the one held, or older than
        // the accept announced. Holding 9, a second 9 is dropped and 10 replaces it.
        if (revision == 0 || (current != 0 && !counter_after(revision, current)) ||
            !revision_not_older(revision, expected)) {
            return;
        }
        if (roster) {
            std::vector<RosterEntry> const& entries = std::get<Roster>(payload).entries;
            auto const has = [&entries](std::uint32_t id) {
                return std::any_of(entries.begin(), entries.end(),
                                   [id](RosterEntry const& e) { return e.player_id == id; });
            };
            // Tested before anything is stored, so a roster lacking this player or the host never
            // replaces the current one.
            if (!has(state_.local_player) || !has(state_.host_player)) {
                return client_invalid();
            }
            state_.roster_revision = revision;
            state_.roster = entries;
        } else {
            state_.settings = std::get<LobbySettings>(payload);
        }
        // Whichever of the two arrives second opens the lobby.
        if (state_.roster_revision != 0 && state_.settings.revision != 0) {
            state_.phase = SessionPhase::lobby;
        }
        ++state_.change_counter;
        return;
    }
    client_invalid();
}

// Takes a client from the results back to the lobby, keeping its roster and settings. A host ends
// a peer that sends it this.
void NetworkRuntime::handle_return_to_lobby(std::uint32_t connection, Peer& peer, Message const& message,
                                            std::uint8_t channel)
{
    if (state_.hosting) {
        return invalid(connection);
    }
    // Repeats the sequence test of handle_message, which hands this payload over before reaching
    // its own.
    if (message.sequence == 0 ||
        (peer.session_sequence != 0 && !counter_after(message.sequence, peer.session_sequence))) {
        return;
    }
    // The generation must be newer than the finished race's: after 6, 7 passes and another 6 ends
    // the session.
    if (channel != 0 || state_.phase != SessionPhase::results || message.sender != state_.host_player ||
        message.generation == 0 ||
        (state_.generation != 0 && !counter_after(message.generation, state_.generation))) {
        return fail(EndReason::invalid, false);
    }
    peer.session_sequence = message.sequence;
    for (auto& [connection, p] : peers_) {
        // Waiting states belong to the race about to be destroyed and must not outlive it.
        for (auto& pending : p.pending_states) {
            pending.reset();
        }
    }
    race_.reset();
    state_.phase = SessionPhase::lobby;
    state_.generation = message.generation;
    for (RosterEntry& entry : state_.roster) {
        // Flags left set would let the next RaceStart pass the all_ready test without anyone
        // agreeing again.
        entry.ready = false;
    }
    ++state_.change_counter;
}

// Forgets a connection and any player seated on it; an unknown connection is ignored. During a
// race the roster stays as it is here and the race handles the departure; otherwise the entry is
// erased and the roster broadcast.
void NetworkRuntime::remove_player(std::uint32_t connection)
{
    auto const found = peers_.find(connection);
    if (found == peers_.end()) {
        return;
    }
    std::uint32_t const player = found->second.player_id;
    // A joiner lost while waiting for a place has its first asking time noted by address, so a new
    // request can count from then.
    if (player == 0 && found->second.place_request && !found->second.ending) {
        waited_.note(found->second.address, found->second.place_since_ms);
    }
    peers_.erase(found);
    if (player == 0) {
        return;
    }
    if (race_) {
        // A departure is never refused for what the others sent: the session goes on without
        // the player whatever its race's queue holds.
        if (race_->find_participant(player)) {
            dispatch_outgoing(race_->remove_player(player));
        }
        ++state_.change_counter;
        return;
    }
    auto const entry = std::find_if(state_.roster.begin(), state_.roster.end(),
                                    [player](RosterEntry const& e) { return e.player_id == player; });
    if (entry != state_.roster.end()) {
        state_.roster.erase(entry);
    }
    broadcast_roster();
}

// Offers a local payload to the race and dispatches the outcome. False means there is no race, the
// payload cannot be encoded, or the dispatch did not succeed.
bool NetworkRuntime::publish(Payload const& payload)
{
    if (!race_) {
        return false;
    }
    try {
        // The bytes are discarded: this only makes a payload that cannot be encoded throw before
        // publish_local touches the race.
        encode(Message{state_.generation, state_.local_player, 1, payload});
    } catch (std::invalid_argument const&) {
        return false;
    }
    RaceOutcome const outcome = race_->publish_local(payload);
    bool const sent = dispatch_outgoing(outcome);
    if (sent && std::holds_alternative<ActorState>(payload)) {
        ++race_stats_.state_publications;
    }
    return sent;
}

bool NetworkRuntime::publish_actor_state(std::uint8_t actor, simulation::NetworkBodyState const& state)
{
    return publish(ActorState{actor, state});
}

// Publishes controls only when their packed form differs from the last one published. True can
// therefore mean that nothing needed sending.
bool NetworkRuntime::publish_controls(std::uint8_t actor, simulation::NetworkControls const& controls)
{
    if (!race_ || !owns_actor(actor)) {
        return false;
    }
    PackedControls packed;
    try {
        packed = pack_controls(controls);
    } catch (std::invalid_argument const&) {
        return false;
    }
    std::optional<PackedControls>& last = last_controls_[actor & 7u];
    if (last && !controls_differ(*last, packed)) {
        ++race_stats_.controls_unchanged;
        return true;
    }
    if (!publish(Controls{actor, controls})) {
        return false;
    }
    // Remembered only after success; otherwise controls that failed to go out would look unchanged
    // next time and be skipped.
    last = packed;
    ++race_stats_.controls_changed;
    return true;
}

// Tests the deadline itself, since it may have passed after the last update; a late load then
// aborts and announces nothing.
bool NetworkRuntime::report_loaded()
{
    if (state_.phase == SessionPhase::loading && loading_deadline_ms_ != 0 &&
        clock_ms() >= loading_deadline_ms_) {
        abort_loading(LoadingAbortCause::timed_out);
        return false;
    }
    return publish(Loaded{});
}

} // namespace varn
