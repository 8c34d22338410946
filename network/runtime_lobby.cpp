/*
 * Opens, runs and leaves a session's lobby, seats joiners, and moves the host into a race and
 * back. The host changes state_ itself and broadcasts the result, while a client sends its choices
 * over host_connection_. Roster edits raise the revision at once but only mark the roster as
 * changed, and send_roster_change later sends it in one broadcast. The regular steps take the time
 * from their caller and compare it with deadlines stored in the peers and the runtime.
 */
#include "network/codec.hpp"
#include "network/join_slots.hpp"
#include "network/network_runtime.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <tuple>

namespace varn {

using namespace network;

namespace {

void check_request(JoinRequest const& request)
{
    encode(Message{0, 0, 1, request}); // throws for a bad name, car or profile
}

} // namespace

void NetworkRuntime::host(std::uint16_t port, JoinRequest request)
{
    // Checked before leave(), so a request that throws does not end the session already running.
    check_request(request);
    leave();
    TransportConfig config = transport_config(port, host_slots);
    config.event_limit = 256; // as many events a service again as its slots: a timeout each
    config.address_slots = address_slots;
    transport_ = open_transport(config);
    own_request_ = std::move(request);
    reset_session_record();
    state_.phase = SessionPhase::lobby;
    state_.hosting = true;
    vanished_.clear();
    waited_.clear();
    std::random_device device;
    state_.generation = static_cast<std::uint32_t>(device());
    // A drawn 0 is replaced, so a hosted session starts with a nonzero generation.
    if (state_.generation == 0) {
        state_.generation = 1;
    }
    state_.local_player = 1;
    state_.host_player = 1;
    // Taken from the opened transport rather than the argument, because the endpoints built below
    // must name the port really in use.
    state_.port = transport_->port();
    for (std::string const& address : list_lan_endpoints()) {
        state_.host_endpoints.push_back(address + ':' + std::to_string(state_.port));
    }
    state_.settings.revision = 1;
    // The host's own entry goes in first. select_car, set_ready and can_start_race all reach it
    // through roster.front(), so it has to stay there.
    state_.roster = {RosterEntry{1, own_request_.name, own_request_.car, own_request_.manual, false,
                                 own_request_.profile}};
    state_.roster_revision = 1;
    state_.change_counter = 1;
    next_player_id_ = 2;
    sequence_ = 0;
    kept_statistics_ = {};
    reset_race_statistics();
}

void NetworkRuntime::join(Endpoint const& endpoint, JoinRequest request)
{
    // Both the address and the request are checked before leave(), so bad input does not cost the
    // current session.
    Endpoint const parsed = parse_endpoint(endpoint.address + ':' + std::to_string(endpoint.port));
    check_request(request);
    leave();
    transport_ = open_transport(transport_config(0, 1));
    own_request_ = std::move(request);
    reset_session_record();
    state_.phase = SessionPhase::connecting;
    state_.change_counter = 1;
    // The socket layer refuses leading zeros: it gets the canonical form of the typed address.
    host_endpoint_ = Endpoint{canonical_address(parsed.address), parsed.port};
    host_connection_ = transport_->connect(host_endpoint_.address, host_endpoint_.port);
    host_connected_ = false;
    peers_[host_connection_] = Peer{};
    sequence_ = 0;
    // Bounds the whole attempt. The wait set below only spaces the tries within it, and
    // retry_connect does not move this deadline.
    connect_deadline_ms_ = clock_ms() + session_timeout_ms_;
    connect_wait_ms_ = connect_retry_ms;
    next_connect_ms_ = clock_ms() + connect_wait_ms_;
    expected_roster_revision_ = 0;
    expected_settings_revision_ = 0;
    kept_statistics_ = {};
    reset_race_statistics();
}

// Says goodbye where there is someone to tell, services the transport once so that the messages
// can go out, then clears the session. If connections are still closing, the transport is handed
// to disconnecting_ with a flush deadline instead of being destroyed here.
void NetworkRuntime::leave()
{
    if (transport_) {
        closing_connections_.clear();
        for (auto& [connection, peer] : peers_) {
            if (state_.hosting) {
                // A peer already ending gets no second message, but its connection is still closed
                // below.
                if (!peer.ending) {
                    send_to(connection, SessionEnd{EndReason::host_left});
                }
            } else if (state_.local_player != 0) {
                if (!peer.ending) {
                    send_to(connection, Leave{});
                }
            } else {
                // A client without a player id has nothing to leave, so no message is sent and
                // this connection does not keep the transport alive.
                continue;
            }
            transport_->disconnect(connection, end_code(EndReason::host_left));
            closing_connections_.insert(connection);
        }
        std::uint64_t const now = clock_ms();
        bool working = true;
        try {
            transport_->service(now);
        } catch (std::runtime_error const&) {
            working = false; // a socket that fails flushes nothing: the peers time out
        }
        // Read before the transport may be moved away, so the figures outlast it and include the
        // last service.
        kept_statistics_ = transport_->statistics();
        if (working && !closing_connections_.empty()) {
            // The moved transport outlives this call to finish the closing. Otherwise the reset
            // below destroys it, as it does when the service failed or nothing was left to close.
            disconnecting_ = std::move(transport_);
            flush_deadline_ms_ = now + session_timeout_ms_;
        }
        transport_.reset();
    }
    peers_.clear();
    race_.reset();
    reset_session_record();
    loading_deadline_ms_ = 0;
    host_connection_ = 0;
    ++state_.change_counter;
}

bool NetworkRuntime::set_settings(LobbySettings const& settings)
{
    if (!state_.hosting || state_.phase != SessionPhase::lobby) {
        return false;
    }
    LobbySettings const& current = state_.settings;
    // The revision is left out of the comparison. Asking for what is already set succeeds without
    // a new revision or a broadcast.
    if (settings.track == current.track && settings.weather == current.weather &&
        settings.laps == current.laps && settings.ai == current.ai &&
        settings.car_boost == current.car_boost) {
        return true;
    }
    LobbySettings next = settings;
    next.revision = next_counter(current.revision);
    // Encoded only for its checks, with the bytes thrown away. Settings that the codec refuses
    // throw here, before state_ has changed or a peer has been told.
    encode(Message{state_.generation, state_.local_player, 1, next});
    state_.settings = next;
    broadcast(next);
    ++state_.change_counter;
    return true;
}

bool NetworkRuntime::select_car(std::uint8_t car, bool manual)
{
    if (state_.phase != SessionPhase::lobby || !simulation::is_car(car)) {
        return false;
    }
    if (state_.hosting) {
        RosterEntry& own = state_.roster.front();
        if (own.car != car || own.manual != manual) {
            own.car = car;
            own.manual = manual;
            // A changed car or gearbox choice withdraws the host's ready mark, so can_start_race
            // refuses until it is set again.
            own.ready = false;
            broadcast_roster();
        }
        return true;
    }
    // A client only asks. Its own copy of the roster is not touched here, and true means the
    // message was accepted for sending, not that the car was granted.
    return transport_ && send_to(host_connection_, CarChoice{car, manual});
}

bool NetworkRuntime::set_ready(bool ready)
{
    if (state_.phase != SessionPhase::lobby) {
        return false;
    }
    if (state_.hosting) {
        RosterEntry& own = state_.roster.front();
        if (own.ready != ready) {
            own.ready = ready;
            broadcast_roster();
        }
        return true;
    }
    // The two revisions tell the host which settings and which roster this answer was given for.
    return transport_ &&
           send_to(host_connection_, Ready{state_.settings.revision, state_.roster_revision, ready});
}

// Replaces an unanswered connection with a new one, doubling the wait each time. With a first wait
// of w, the tries after the one in join() fall at about w, 3w and 7w.
void NetworkRuntime::retry_connect(std::uint64_t now)
{
    if (host_connected_) {
        std::optional<std::uint64_t> const silent = transport_->silent_ms(host_connection_);
        // A connection whose silence is unknown is left alone. One silent for too long is replaced
        // at once, without waiting for next_connect_ms_.
        if (!silent || *silent < unanswered_silence_ms) {
            return;
        }
        host_connected_ = false;
    } else if (now < next_connect_ms_) {
        return;
    }
    connect_wait_ms_ *= 2;
    next_connect_ms_ = now + connect_wait_ms_;
    // The unanswered try goes without a word: the host never took it, or lets it go unfinished.
    transport_->drop(host_connection_, 0);
    // Erased under the old key, before host_connection_ is overwritten by the new connection.
    peers_.erase(host_connection_);
    try {
        host_connection_ = transport_->connect(host_endpoint_.address, host_endpoint_.port);
    } catch (std::runtime_error const& error) {
        return fail_endpoint(error);
    }
    peers_[host_connection_] = Peer{};
}

// Brings the seated players up to date, then offers places to the waiting requests in order. A
// request that finds no room stays in its peer and is tried again at the next call, until its wait
// runs out.
void NetworkRuntime::seat_waiting_joiners(std::uint64_t now)
{
    std::map<std::uint32_t, std::size_t> places; // joined players by address
    std::vector<std::uint32_t> waiting;
    for (auto& [connection, peer] : peers_) {
        if (peer.player_id != 0 && !peer.joined_ms) {
            peer.joined_ms = now; // accepted during this update's events
        }
        // Once set, present is not judged again here, so later silence does not take it back. The
        // minimum keeps the unsigned subtraction from wrapping if the join time lies after now.
        if (peer.player_id != 0 && !peer.present) {
            std::optional<std::uint64_t> const silent = transport_->silent_ms(connection);
            peer.present = silent && proved_present(*silent, now - std::min(now, *peer.joined_ms));
        }
        if (peer.player_id != 0 && !peer.ending) {
            // Players already ending do not count against their address.
            ++places[peer.address];
        } else if (peer.place_request && !peer.ending) {
            waiting.push_back(connection);
        }
    }
    // A place goes first to the address that holds the fewest, then to the one that waited longest.
    auto const key = [&](std::uint32_t connection) {
        // With two players seated from one address and none from another, a joiner from the second
        // goes first even if it came later. The connection breaks ties, so the order is definite.
        Peer const& peer = peers_.at(connection);
        return std::tuple(places[peer.address], peer.place_since_ms, connection);
    };
    std::sort(waiting.begin(), waiting.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    for (std::uint32_t const connection : waiting) {
        Peer& peer = peers_.at(connection);
        if (state_.phase != SessionPhase::lobby) {
            end_peer(connection, EndReason::started);
            continue;
        }
        // Eight entries, the host's included, fill the roster. Only then is a silent player looked
        // for to make way.
        if (state_.roster.size() > 7) {
            std::vector<SeatedPlayer> seated;
            for (auto const& [other, player] : peers_) {
                if (player.player_id == 0 || player.ending) {
                    continue;
                }
                if (std::optional<std::uint64_t> const silent = transport_->silent_ms(other)) {
                    // A player without a join time counts as joined just now, which gives a
                    // duration of 0.
                    seated.push_back({other, player.address, *silent,
                                      transport_->round_trip_ms(other).value_or(0),
                                      now - std::min(now, player.joined_ms.value_or(now))});
                }
            }
            if (std::optional<std::uint32_t> const ghost = vanished_player(seated, vanished_, now)) {
                // Gone as a player the transport timed out: the others see the roster without it.
                if (!peers_.at(*ghost).present) {
                    vanished_.note(peers_.at(*ghost).address, now);
                }
                transport_->drop(*ghost, end_code(EndReason::timed_out));
                // The reference to the waiting peer is used again after this call, so removing
                // another player must not invalidate it.
                remove_player(*ghost);
            }
        }
        // Tested again rather than joined to the branch above, since removing a player may just
        // have made room.
        if (state_.roster.size() <= 7) {
            // Copied out first, so that the request stays whole even if accept_join changes the
            // peer it came from.
            JoinRequest const request = *peer.place_request;
            accept_join(connection, peer, request);
            // A player id shows that the joiner was accepted. Without one no join time is
            // recorded.
            if (peer.player_id != 0) {
                peer.joined_ms = now;
            }
        } else if (now >=
                   peer.place_since_ms + std::min<std::uint64_t>(place_wait_ms, session_timeout_ms_ / 2)) {
            // The wait is at most half the session timeout, so a joiner hears that the lobby is
            // full well within that time.
            end_peer(connection, EndReason::full);
        }
    }
}

void NetworkRuntime::keep_room_for_joiners(std::uint64_t now)
{
    seat_waiting_joiners(now);
    // After the update's events: a JoinRequest that came with its connection counts as joined.
    // A connection given up before joining is closed in order, so that one which answers sees its
    // end and its slot frees as soon as it acknowledges; one that has not answered by its close
    // deadline, or was silent for the whole join window, is dropped, its slot freed at once: a
    // client that never answers would otherwise hold every closing slot until it timed out.
    std::vector<WaitingConnection> waiting;
    // Collected first and erased after the loop, because erasing an entry while the range loop
    // stands on it would break the iteration.
    std::vector<std::uint32_t> dropped;
    for (auto& [connection, peer] : peers_) {
        if (peer.player_id != 0) {
            continue;
        }
        // This deadline also applies to connections that are ending or still waiting for a place.
        // Only players with an id are exempt.
        if (now >= peer.join_deadline_ms) {
            dropped.push_back(connection);
        } else if (!peer.ending && !peer.place_request) {
            waiting.push_back({connection, peer.address, peer.connected_ms});
        }
    }
    for (std::uint32_t const connection : dropped) {
        transport_->drop(connection,
                         end_code(EndReason::timed_out)); // the client reads the reason from the notice
        peers_.erase(connection);
    }
    for (std::uint32_t const connection : waiting_to_give_up(std::move(waiting), now)) {
        end_peer(connection, EndReason::timed_out);
        Peer& peer = peers_.at(connection);
        // The minimum can only bring the deadline forward. The entry stays in peers_ meanwhile,
        // and a later call drops it if the connection has not gone by then.
        peer.join_deadline_ms = std::min(peer.join_deadline_ms, now + unjoined_close_ms);
    }
}

void NetworkRuntime::broadcast_roster()
{
    // However many peers change it within one update, each peer receives the roster once.
    ++state_.change_counter;
    // The revision moves now although the roster is sent later. Code that names this revision to
    // peers must call send_roster_change first, as start_race does.
    state_.roster_revision = next_counter(state_.roster_revision);
    roster_changed_ = true;
}

void NetworkRuntime::send_roster_change()
{
    if (roster_changed_ && transport_ && state_.hosting) {
        roster_changed_ = false;
        broadcast(Roster{state_.roster_revision, state_.roster});
    }
}

bool NetworkRuntime::can_start_race() const
{
    // Only the host's own ready mark is needed here. Other players who are not ready do not block
    // the start, and start_race leaves them out.
    if (!state_.hosting || state_.phase != SessionPhase::lobby || state_.roster.empty() ||
        state_.roster.front().player_id != state_.host_player || !state_.roster.front().ready) {
        return false;
    }
    for (auto const& [connection, peer] : peers_) {
        // A seated player whose connection is still ending holds the start back.
        if (peer.player_id != 0 && peer.ending) {
            return false;
        }
    }
    return true;
}

// Builds the race before changing the lobby, so a start that LinkupRace rejects returns false with
// the roster, generation and phase as they were. Only a roster change already due has been sent by
// then.
bool NetworkRuntime::start_race(std::uint32_t seed, std::vector<std::uint8_t> grid)
{
    if (!can_start_race()) {
        return false;
    }
    send_roster_change(); // the start names the revision of the roster its peers hold
    std::vector<RosterEntry> racers;
    for (RosterEntry const& entry : state_.roster) {
        if (entry.ready) {
            racers.push_back(entry);
        }
    }
    bool const shrunk = racers.size() < state_.roster.size();
    // With eight entries and six ready, the roster shrinks to six and takes the next revision.
    // With all ready it keeps the one its peers already hold. The race and the start message are
    // both built with this value.
    std::uint32_t const revision = shrunk ? next_counter(state_.roster_revision) : state_.roster_revision;
    RaceStart const start{revision, state_.settings.revision, seed, std::move(grid)};
    std::uint32_t const generation = next_counter(state_.generation);
    std::unique_ptr<LinkupRace> race;
    try {
        race = std::make_unique<LinkupRace>(generation, state_.local_player, state_.host_player, revision,
                                            racers, state_.settings, start);
    } catch (std::invalid_argument const&) {
        return false;
    }
    for (auto const& [connection, peer] : peers_) {
        auto const player_id = peer.player_id;
        bool const racing = std::any_of(racers.begin(), racers.end(),
                                        [&](RosterEntry const& e) { return e.player_id == player_id; });
        if (peer.player_id != 0 && !peer.ending && !racing) {
            // Called while looping over peers_, so end_peer must not erase the entry.
            end_peer(connection, EndReason::without_you);
        }
    }
    if (shrunk) {
        state_.roster = racers;
        state_.roster_revision = revision;
        ++state_.change_counter;
        broadcast(Roster{revision, racers});
    }
    // Set after the shrunken roster has gone out and before the start does. Moving it changes what
    // state_ holds while either is being broadcast.
    state_.generation = generation;
    loading_deadline_ms_ = clock_ms() + loading_timeout_ms_;
    race_ = std::move(race);
    reset_race_statistics();
    broadcast(start);
    refresh_race_statistics();
    return true;
}

// Works only from the results. It announces the return under a new generation, keeps the players
// still connected, and clears race state and ready marks before the new roster is marked for
// sending.
bool NetworkRuntime::return_to_lobby()
{
    if (!state_.hosting || !race_ || state_.phase != SessionPhase::results) {
        return false;
    }
    state_.generation = next_counter(state_.generation);
    broadcast(ReturnToLobby{});
    std::vector<RosterEntry> kept;
    for (RosterEntry const& entry : state_.roster) {
        bool const present = entry.player_id == state_.local_player ||
                             std::any_of(peers_.begin(), peers_.end(), [&](auto const& p) {
                                 // A peer that is ending does not keep its roster entry, even
                                 // though its connection is still listed.
                                 return p.second.player_id == entry.player_id && !p.second.ending;
                             });
        if (present) {
            kept.push_back(entry);
        }
    }
    state_.roster = std::move(kept);
    for (auto& [connection, peer] : peers_) {
        // States still pending from the race are discarded, so they are not left over in the
        // lobby.
        for (auto& pending : peer.pending_states) {
            pending.reset();
        }
    }
    race_.reset();
    state_.phase = SessionPhase::lobby;
    for (RosterEntry& entry : state_.roster) {
        entry.ready = false;
    }
    broadcast_roster();
    for (auto& [connection, peer] : peers_) {
        // Read after broadcast_roster, which has just raised the revision. Taken earlier, it would
        // name the roster before this one.
        peer.recorded_roster_revision = state_.roster_revision;
        peer.recorded_settings_revision = state_.settings.revision;
    }
    return true;
}

} // namespace varn
