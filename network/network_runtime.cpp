/*
 * Carries messages between the race model and the connected peers, and takes the session down when
 * a peer, a load or the socket fails. Race outcomes pass through dispatch_outgoing: channel 2
 * messages are parked per peer and actor, the rest are encoded and sent at once or, on a host's
 * channel 0, kept in order behind the peer's backlog. Parked states leave later in
 * flush_state_publications at the pace of each peer's cadence, held reliable messages in
 * drain_backlogs. Peers, race and transport are dropped together by drop_session, so code that has
 * just failed the session must not touch them again.
 */
#include "network/network_runtime.hpp"

#include "network/codec.hpp"
#include "network/join_slots.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn {

using namespace network;

namespace {

// The end reason a loading abort sends; none for a value outside the causes.
std::optional<EndReason> abort_reason(LoadingAbortCause cause) noexcept
{
    switch (cause) {
    case LoadingAbortCause::cancelled:
        return EndReason::cancelled;
    case LoadingAbortCause::load_failed:
        return EndReason::load_failed;
    case LoadingAbortCause::timed_out:
        return EndReason::load_timed_out;
    }
    return std::nullopt;
}

} // namespace

// Both ranges include their ends: a session timeout of 100 or 60000 passes, 99 or 60001 throws. No
// transport is opened here, so a throw leaves no socket behind.
NetworkRuntime::NetworkRuntime(std::uint32_t session_timeout_ms, std::uint32_t loading_timeout_ms,
                               std::string bind_address, TransportFactory transports)
    : bind_address_(std::move(bind_address)), transports_(std::move(transports)),
      session_timeout_ms_(session_timeout_ms), loading_timeout_ms_(loading_timeout_ms)
{
    if (session_timeout_ms < 100 || session_timeout_ms > 60000) {
        throw std::invalid_argument("Session timeout must be between100 and60000ms");
    }
    if (loading_timeout_ms < 100 || loading_timeout_ms > 600000) {
        throw std::invalid_argument("Loading timeout must be between100 and600000ms");
    }
}

NetworkRuntime::~NetworkRuntime() = default;

TransportConfig NetworkRuntime::transport_config(std::uint16_t port, std::size_t peer_slots) const
{
    return TransportConfig{bind_address_, port, peer_slots, session_timeout_ms_, 64};
}

std::unique_ptr<Transport> NetworkRuntime::open_transport(TransportConfig const& config) const
{
    return transports_ ? transports_(config) : Transport::create(config);
}

// The live transport comes first, then the one still closing, then the copy saved when a session
// failed, so the counters stay readable after the transport is gone.
TransportStatistics NetworkRuntime::statistics() const
{
    if (transport_) {
        return transport_->statistics();
    }
    if (disconnecting_) {
        return disconnecting_->statistics();
    }
    return kept_statistics_;
}

bool NetworkRuntime::owns_actor(std::uint8_t actor) const
{
    return race_ && race_->owns_actor(actor);
}

std::vector<ActorState> NetworkRuntime::take_actor_states()
{
    if (!race_) {
        return {};
    }
    std::vector<ActorState> states = race_->take_actor_states();
    race_stats_.state_consumed += states.size();
    return states;
}

void NetworkRuntime::check_states_over(std::shared_ptr<HpcSurface const> surface,
                                       std::span<Q16Vector const> places,
                                       std::shared_ptr<simulation::DrivableGround const> ground)
{
    if (race_) {
        race_->check_states_over(std::move(surface), places, std::move(ground));
    }
}

void NetworkRuntime::record_race_clock(std::uint32_t ms)
{
    if (race_) {
        dispatch_outgoing(race_->record_race_clock(ms));
    }
}

void NetworkRuntime::record_laps_left(std::uint8_t actor, std::uint32_t laps)
{
    if (!race_) {
        return;
    }
    // Read before the laps are recorded, so that the player ended below is the one who owned the
    // actor when they were reported.
    std::uint32_t const owner = race_->actor_owner(actor);
    RaceOutcome const outcome = race_->record_laps_left(actor, laps);
    if (outcome.status == RaceStatus::applied) {
        dispatch_outgoing(outcome);
        return;
    }
    if (outcome.status != RaceStatus::refused) {
        return;
    }
    // The race knows players while peers_ is keyed by connection, so the owner has to be searched
    // for.
    for (auto const& [connection, peer] : peers_) {
        if (peer.player_id == owner && !peer.ending) {
            return end_peer(connection, EndReason::invalid); // its finish was of a race it did not drive
        }
    }
}

std::vector<Controls> NetworkRuntime::take_controls()
{
    if (!race_) {
        return {};
    }
    std::vector<Controls> controls = race_->take_controls();
    race_stats_.controls_consumed += controls.size();
    return controls;
}

std::optional<Payload> NetworkRuntime::take_event()
{
    if (!race_) {
        return std::nullopt;
    }
    std::optional<Payload> event = race_->take_event();
    if (event) {
        ++race_stats_.events_consumed;
    }
    return event;
}

// Goes straight to the transport, past the peer's backlog, and so can overtake messages held
// there. The sequence number is used up even when the send fails; true means queued and nothing
// else.
bool NetworkRuntime::send_to(std::uint32_t connection, Payload const& payload)
{
    sequence_ = next_counter(sequence_);
    std::vector<std::uint8_t> const bytes =
        encode(Message{state_.generation, state_.local_player, sequence_, payload});
    return transport_->send(connection, 0, bytes.data(), bytes.size(), 0) == SendStatus::queued;
}

void NetworkRuntime::broadcast(Payload const& payload)
{
    std::uint16_t const key = state_key(payload);
    for (auto& [connection, peer] : peers_) {
        if (peer.player_id == 0 || peer.ending) {
            continue;
        }
        // Each peer gets a number of its own, which is why the message is encoded anew inside the
        // loop: three joined peers use up three numbers.
        sequence_ = next_counter(sequence_);
        deliver(connection, peer, key,
                encode(Message{state_.generation, state_.local_player, sequence_, payload}));
    }
}

void NetworkRuntime::deliver(std::uint32_t connection, Peer& peer, std::uint16_t key,
                             std::vector<std::uint8_t> bytes)
{
    // What the others made this side send may fill a peer's queue: that waits, in order, and never
    // ends the peer. Only a link that takes nothing does.
    if (peer.backlog.empty()) {
        // A direct send is tried only with an empty backlog; otherwise this message would overtake
        // the older ones. A dropped send falls through to the backlog, while any other failure
        // loses the peer.
        SendStatus const sent = transport_->send(connection, 0, bytes.data(), bytes.size(), 0);
        if (sent == SendStatus::queued) {
            return;
        }
        if (sent != SendStatus::dropped) {
            return lose_peer(connection, peer);
        }
    }
    if (!peer.backlog.hold(key, std::move(bytes))) {
        lose_peer(connection, peer);
    }
}

void NetworkRuntime::drain_backlogs()
{
    for (auto& [connection, peer] : peers_) {
        if (peer.ending || peer.backlog.empty()) {
            continue;
        }
        // Tells a broken link from a queue that is merely full: both end the drain callback with
        // false, but only the first sets this. The peer is lost after the drain has returned,
        // because lose_peer clears the very backlog being drained.
        bool lost = false;
        peer.backlog.drain([&, id = connection](std::vector<std::uint8_t> const& bytes) {
            SendStatus const sent = transport_->send(id, 0, bytes.data(), bytes.size(), 0);
            lost = sent != SendStatus::queued && sent != SendStatus::dropped;
            return sent == SendStatus::queued;
        });
        if (lost) {
            lose_peer(connection, peer);
        }
    }
}

// Sends no SessionEnd, since the link takes nothing. The entry stays in peers_, marked as ending,
// so loops over the map may call this.
void NetworkRuntime::lose_peer(std::uint32_t connection, Peer& peer)
{
    peer.ending = true;
    peer.backlog.clear();
    transport_->disconnect(connection, end_code(EndReason::timed_out));
}

void NetworkRuntime::end_peer(std::uint32_t connection, EndReason reason)
{
    auto const found = peers_.find(connection);
    if (found == peers_.end()) {
        return;
    }
    // Must precede the disconnect, so that the reason is queued while the connection still takes
    // messages. The same reason also travels as the disconnect code.
    send_to(connection, SessionEnd{reason});
    found->second.ending = true;
    found->second.backlog.clear();
    transport_->disconnect(connection, end_code(reason));
    if (found->second.player_id == 0) {
        // Not yet a player: its slot is freed without it if it does not acknowledge in time.
        found->second.join_deadline_ms =
            std::min(found->second.join_deadline_ms, clock_ms() + unjoined_close_ms);
    }
}

// Fails the session, and where the host may still answer, keeps the transport alive to finish
// closing. With already_ended no second disconnect is sent.
void NetworkRuntime::fail(EndReason reason, bool already_ended)
{
    enter_failed(std::string(end_reason_text(reason)));
    if (transport_) {
        kept_statistics_ = transport_->statistics();
        // After a timeout the host is not expected to acknowledge anything, so the transport is
        // dropped at once unless the connection had already been ended.
        if (host_connection_ != 0 && (reason != EndReason::timed_out || already_ended)) {
            if (!already_ended) {
                transport_->disconnect(host_connection_, end_code(reason));
            }
            closing_connections_ = {host_connection_};
            // Moving the transport out leaves transport_ null, so drop_session below does not
            // destroy it. The deadline bounds how long the close may take.
            disconnecting_ = std::move(transport_);
            flush_deadline_ms_ = clock_ms() + session_timeout_ms_;
        }
    }
    drop_session();
}

void NetworkRuntime::fail_endpoint(std::runtime_error const& error)
{
    // The socket no longer works: nothing can be said to anyone, the transport goes at once.
    enter_failed(error.what());
    if (transport_) {
        kept_statistics_ = transport_->statistics();
    }
    drop_session();
}

// Empties the roster and both player ids, but leaves the hosting flag and the generation as they
// were.
void NetworkRuntime::enter_failed(std::string error)
{
    state_.phase = SessionPhase::failed;
    state_.error = std::move(error);
    state_.roster.clear();
    state_.roster_revision = 0;
    ++state_.change_counter;
    state_.local_player = 0;
    state_.host_player = 0;
}

// Leaves disconnecting_ and state_ alone: a transport handed over for closing outlives the session
// it served.
void NetworkRuntime::drop_session()
{
    peers_.clear();
    race_.reset();
    loading_deadline_ms_ = 0;
    transport_.reset();
    host_connection_ = 0;
}

bool NetworkRuntime::abort_loading(LoadingAbortCause cause)
{
    std::optional<EndReason> const reason = abort_reason(cause);
    bool const loading = race_ && state_.phase == SessionPhase::loading;
    // Once the grid is reached a deadline no longer ends the load.
    bool const grid = race_ && state_.phase == SessionPhase::grid && cause != LoadingAbortCause::timed_out;
    if (!reason || !(loading || grid)) {
        return false;
    }
    // Joined players are given the actual cause before leave() takes the session down.
    if (state_.hosting && transport_) {
        for (auto& [connection, peer] : peers_) {
            if (peer.player_id != 0 && !peer.ending) {
                end_peer(connection, *reason);
            }
        }
    }
    leave();
    // Written after leave(), so that nothing it does to the state can overwrite the phase and the
    // error.
    state_.phase = SessionPhase::failed;
    state_.error = std::string(end_reason_text(*reason));
    ++state_.change_counter;
    return true;
}

bool NetworkRuntime::abandon_race()
{
    if (!race_) {
        return false;
    }
    leave();
    state_.phase = SessionPhase::failed;
    state_.error = std::string(end_reason_text(EndReason{}));
    ++state_.change_counter;
    return true;
}

bool NetworkRuntime::begin_racing()
{
    if (!race_ || !race_->begin_racing()) {
        return false;
    }
    // Carries the race's new phase over into the session state.
    refresh_race_statistics();
    return true;
}

std::size_t NetworkRuntime::pending_total() const
{
    std::size_t total = 0;
    for (auto const& [connection, peer] : peers_) {
        for (auto const& pending : peer.pending_states) {
            total += pending ? 1 : 0;
        }
    }
    return total;
}

bool NetworkRuntime::dispatch_outgoing(RaceOutcome const& outcome)
{
    if (outcome.status == RaceStatus::refused || outcome.status == RaceStatus::busy) {
        return false;
    }
    for (OutgoingMessage const& out : outcome.messages) {
        std::vector<std::uint8_t> bytes;
        // Encoded once for all receivers, as the message already has its sequence number. Channel
        // 2 messages are encoded when they are sent, because a newer one may replace them first.
        if (out.channel != 2) {
            // The actor indexes pending_states, which has eight places, so it must be present and
            // at most 7.
            bytes = encode(out.message);
        } else if (!out.actor || *out.actor > 7) {
            return false;
        }
        for (auto& [connection, peer] : peers_) {
            // Zero in excluded or target means no such limit. With excluded 3 and target 0,
            // players 2 and 4 get the message and player 3 does not.
            if (peer.player_id == 0 || peer.ending || (out.excluded != 0 && peer.player_id == out.excluded) ||
                (out.target != 0 && peer.player_id != out.target)) {
                continue;
            }
            if (out.channel == 2) {
                // One place per car: an unsent older state is overwritten, as only the newest
                // matters to the receiver.
                std::optional<Message>& pending = peer.pending_states[*out.actor];
                if (pending) {
                    ++race_stats_.state_replaced;
                }
                pending = out.message;
                race_stats_.latest_pending_peak =
                    std::max<std::uint64_t>(race_stats_.latest_pending_peak, pending_total());
                continue;
            }
            if (state_.hosting) {
                if (out.channel == 0) {
                    deliver(connection, peer, state_key(out.message.payload), bytes);
                } else {
                    transport_->send(connection, out.channel, bytes.data(), bytes.size(), 0); // lost is fine
                }
                continue;
            }
            SendStatus const sent = transport_->send(connection, out.channel, bytes.data(), bytes.size(), 0);
            if (out.channel == 1 && sent == SendStatus::dropped) {
                // Controls past the link's budget before the next service (the steps a stalled
                // program catches up on) are lost as on the wire; the car's states correct the host.
                continue;
            }
            if (sent != SendStatus::queued && sent != SendStatus::replaced) {
                // Failing clears peers_, which this loop is walking, so the return must follow at
                // once.
                fail(EndReason::timed_out, false);
                return false;
            }
        }
    }
    refresh_race_statistics();
    return true;
}

// Returns false only when a client's send failed and the session is gone; with no race or
// transport there is nothing to do and it returns true.
bool NetworkRuntime::flush_state_publications(std::uint64_t now)
{
    if (!race_ || !transport_) {
        return true;
    }
    for (auto& [connection, peer] : peers_) {
        if (peer.player_id == 0 || peer.ending) {
            continue;
        }
        std::optional<std::uint32_t> const rtt = transport_->round_trip_ms(connection);
        // Without a measured round trip the cadence cannot start, so the states stay parked for a
        // later call.
        if (!rtt) {
            continue;
        }
        if (!peer.cadence_started) {
            peer.cadence.start(*rtt);
            peer.cadence_started = true;
            peer.last_cadence_update_ms = now;
        } else if (now >= peer.last_cadence_update_ms && now - peer.last_cadence_update_ms > 1000) {
            peer.cadence.add_sample(*rtt);
            peer.last_cadence_update_ms = now;
            ++race_stats_.rtt_samples;
        }
        race_stats_.last_rtt_ms = *rtt;
        race_stats_.cadence_level = std::max(race_stats_.cadence_level, peer.cadence.level());
        race_stats_.cadence_interval_ms =
            std::max<std::uint64_t>(race_stats_.cadence_interval_ms, peer.cadence.interval_ms());
        for (std::uint8_t slot = 0; slot < 8; ++slot) {
            std::optional<Message>& pending = peer.pending_states[slot];
            if (!pending) {
                continue;
            }
            Peer::LastSend& last = peer.last_sends[slot];
            // A car's first state is due at once. After that the interval must be exceeded: with
            // 50 ms and a last send at 1000, 1050 is too early and 1051 is due.
            bool const due =
                !last.sent || (now >= last.last_ms && peer.cadence.interval_ms() < now - last.last_ms);
            if (!due) {
                // The state stays parked and can still be replaced by a newer one; it is counted
                // again on each call that holds it back.
                ++race_stats_.cadence_suppressed;
                continue;
            }
            std::vector<std::uint8_t> const bytes = encode(*pending);
            // The last argument differs per car, so that one car's state cannot take the place of
            // another's. A replaced result therefore counts as success.
            SendStatus const sent =
                transport_->send(connection, 2, bytes.data(), bytes.size(), 0x100u + slot);
            if (sent != SendStatus::queued && sent != SendStatus::replaced) {
                // A client has lost its only link and fails the session; a host ends just this
                // peer and goes on with the others.
                if (!state_.hosting) {
                    fail(EndReason::timed_out, false);
                    return false;
                }
                peer.ending = true;
                for (auto& state : peer.pending_states) {
                    state.reset();
                }
                transport_->disconnect(connection, end_code(EndReason::timed_out));
                break;
            }
            last.last_ms = now;
            last.sent = true;
            pending.reset();
            ++race_stats_.state_link_sent;
        }
    }
    transport_->flush_mailboxes();
    return true;
}

void NetworkRuntime::refresh_race_statistics()
{
    if (!race_) {
        return;
    }
    race_stats_.race_generation = race_->generation();
    race_stats_.actors = race_->participants().size();
    race_stats_.active_humans =
        static_cast<std::uint64_t>(std::count_if(race_->participants().begin(), race_->participants().end(),
                                                 [](RaceParticipant const& p) { return p.connected; }));
    race_stats_.finish_count = race_->finish_order().size();
    race_stats_.race_phase = race_->phase();
    race_stats_.paused = race_->paused();
    race_stats_.finish_order = race_->finish_order();
    // When the local player is not among the participants, local_actor keeps its earlier value.
    if (std::optional<std::uint8_t> const own = race_->find_participant(state_.local_player)) {
        race_stats_.local_actor = *own;
    }
    // Race phases not named in the switch are shown as loading.
    SessionPhase phase = SessionPhase::loading;
    switch (race_->phase()) {
    case RacePhase::grid:
        phase = SessionPhase::grid;
        break;
    case RacePhase::racing:
        phase = SessionPhase::racing;
        break;
    case RacePhase::results:
        phase = SessionPhase::results;
        break;
    default:
        break;
    }
    // The counter moves only on a real change, so calling this after every dispatch does not
    // signal one falsely.
    if (phase != state_.phase) {
        ++state_.change_counter;
        state_.phase = phase;
    }
}

// Clears the per-peer send records along with the counters: parked states of an earlier race are
// not sent into the next, each car's first state is due at once, and the cadence starts afresh
// from a new round trip.
void NetworkRuntime::reset_race_statistics()
{
    race_stats_ = RaceStatistics{};
    for (auto& controls : last_controls_) {
        controls.reset();
    }
    for (auto& [connection, peer] : peers_) {
        for (auto& pending : peer.pending_states) {
            pending.reset();
        }
        peer.last_sends = {};
        peer.cadence_started = false;
        peer.last_cadence_update_ms = 0;
    }
}

void NetworkRuntime::reset_session_record()
{
    // The counter survives the reset, so that a reader comparing it with a remembered value never
    // sees it run backwards.
    std::uint64_t const counter = state_.change_counter;
    state_ = SessionState{};
    state_.change_counter = counter;
    roster_changed_ = false;
}

} // namespace varn
