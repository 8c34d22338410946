#pragma once

#include "network/cadence.hpp"
#include "network/endpoint.hpp"
#include "network/join_slots.hpp"
#include "network/linkup_race.hpp"
#include "network/packed_controls.hpp"
#include "network/reliable_backlog.hpp"
#include "network/sender_budget.hpp"
#include "network/session_state.hpp"
#include "network/transport.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn {
namespace network {

// One connection of the session, on a host a joiner, on a client the host.
struct Peer {
    struct LastSend {
        std::uint64_t last_ms = 0;
        bool sent = false;
    };
    std::uint32_t player_id = 0; // 0 until the host accepted its JoinRequest
    std::uint32_t address = 0;   // host: the peer's IPv4 address
    std::uint64_t connected_ms = 0;
    std::uint32_t session_sequence = 0;
    std::uint64_t join_deadline_ms = 0;
    // host: a JoinRequest that met a full lobby, waiting for a place since place_since_ms
    std::optional<JoinRequest> place_request;
    std::uint64_t place_since_ms = 0;
    std::optional<std::uint64_t> joined_ms; // host: when its JoinRequest was accepted
    bool present = false;                   // host: heard from a while after it joined
    SenderBudget budget;                    // host: the peer's reliable messages
    ReliableBacklog backlog;                // host: what its transport queue could not take yet
    bool ending = false;                    // receives nothing more; what it sends is dropped
    std::uint32_t recorded_roster_revision = 0;
    std::uint32_t recorded_settings_revision = 0;
    Cadence cadence;
    bool cadence_started = false;
    std::uint64_t last_cadence_update_ms = 0;
    std::array<std::optional<Message>, 8> pending_states; // ActorState messages awaiting the cadence
    std::array<LastSend, 8> last_sends;

    Peer() { cadence.start(0); }
};

// The race counters of the network trace.
struct RaceStatistics {
    std::uint32_t race_generation = 0;
    std::uint64_t actors = 0;
    std::uint64_t active_humans = 0;
    std::uint64_t finish_count = 0;
    std::uint64_t state_publications = 0;
    std::uint64_t state_link_sent = 0;
    std::uint64_t state_received = 0;
    std::uint64_t state_consumed = 0;
    std::uint64_t state_discarded = 0;
    std::uint64_t state_replaced = 0;
    std::uint64_t cadence_suppressed = 0;
    std::uint64_t controls_changed = 0;
    std::uint64_t controls_unchanged = 0;
    std::uint64_t controls_received = 0;
    std::uint64_t controls_consumed = 0;
    std::uint64_t events_consumed = 0;
    std::array<std::uint64_t, 8> actor_packets{};
    std::uint64_t latest_pending_peak = 0;
    std::uint64_t rtt_samples = 0;
    std::uint32_t last_rtt_ms = 0;
    std::uint8_t cadence_level = 0;
    std::uint64_t cadence_interval_ms = 0;
    RacePhase race_phase = RacePhase::loading;
    bool paused = false;
    std::uint8_t local_actor = 255;
    std::vector<FinishRecord> finish_order;
};

enum class LoadingAbortCause : std::uint32_t { cancelled = 0, load_failed = 1, timed_out = 2 };

} // namespace network

// The LAN session ("Linkup") of one process: transport, peers, lobby and the network side of the
// current race. Neither received data nor a failing network makes it throw: a host ends the one
// peer at fault, a client fails its session with an end reason, and an endpoint that fails (a send
// or receive error of the socket) fails the session with the transport's error text. Main thread
// only (also from the race-loading pump).
class NetworkRuntime {
  public:
    // A connection that has not joined within this time (or the session timeout, when shorter) is
    // dropped: long enough for the retries of a JoinRequest lost for seconds on a lossy link. Before
    // that, the oldest waiting ones make way for newer ones (network/join_slots.hpp), so connections
    // that never join cannot hold the host's slots.
    static constexpr std::uint32_t join_window_ms = 12000;
    // A client whose connection has not been answered within this time connects afresh, so that a
    // host whose slots were all taken for a moment lets it in on a later try within its window.
    // Each later try waits twice as long as the one before (1, 2, 4 s...): on a link whose round
    // trip is longer than a try's wait, a later one is answered.
    static constexpr std::uint32_t connect_retry_ms = 1000;
    // A client connected but not yet answered that hears nothing from the host for this long
    // connects afresh too: the host lets a half-made connection go once nothing came from it for
    // two seconds (its acknowledgements of the host's answer lost), and then falls silent, where a
    // host that holds the connection sends something every quarter of a second.
    static constexpr std::uint32_t unanswered_silence_ms = 3000;

    // Timeouts in ms. Throws std::invalid_argument "Session timeout must be between100 and60000ms"
    // or "Loading timeout must be between100 and600000ms". The bind address is that of every
    // transport the runtime opens ("0.0.0.0" for the LAN; tests keep to loopback); the factory
    // opens them (empty: ENet endpoints, Transport::create).
    NetworkRuntime(std::uint32_t session_timeout_ms, std::uint32_t loading_timeout_ms,
                   std::string bind_address = "0.0.0.0", network::TransportFactory transports = {});
    ~NetworkRuntime();
    NetworkRuntime(NetworkRuntime const&) = delete;
    NetworkRuntime& operator=(NetworkRuntime const&) = delete;

    network::SessionState const& state() const noexcept { return state_; }
    network::LinkupRace const* race() const noexcept { return race_.get(); }
    network::TransportStatistics statistics() const;
    network::RaceStatistics const& race_statistics() const noexcept { return race_stats_; }
    bool disconnecting() const noexcept { return disconnecting_ != nullptr; }
    bool owns_actor(std::uint8_t actor) const;
    std::vector<network::ActorState> take_actor_states();
    std::vector<network::Controls> take_controls();
    std::optional<network::Payload> take_event();

    // Lobby. host and join throw std::invalid_argument "Invalid network message field" for a bad
    // request (before anything changes), join the endpoint parser's std::runtime_error, and both
    // the transport's errors (after the old session was left).
    void host(std::uint16_t port, network::JoinRequest request);
    void join(network::Endpoint const& endpoint, network::JoinRequest request);
    void leave();
    // Host only, in the lobby; throws std::invalid_argument "Invalid network message field" for
    // settings outside their ranges, changing nothing.
    bool set_settings(network::LobbySettings const& settings);
    bool select_car(std::uint8_t car, bool manual);
    bool set_ready(bool ready);
    bool can_start_race() const;
    bool start_race(std::uint32_t seed, std::vector<std::uint8_t> grid);
    bool return_to_lobby();

    // One pump with the network clock: transport events, messages, deadlines, state publication.
    void update(std::uint64_t now_ms);
    // Race publications of the local game; false without a race, for out-of-range fields or when
    // the race refuses.
    bool publish(network::Payload const& payload);
    bool publish_actor_state(std::uint8_t actor, simulation::NetworkBodyState const& state);
    bool publish_controls(std::uint8_t actor, simulation::NetworkControls const& controls);
    bool report_loaded();
    // Ends the session while a race loads; once the grid is reached a deadline no longer does.
    bool abort_loading(network::LoadingAbortCause cause);
    bool begin_racing();
    // Ends the session because this process cannot go on with its race (a step of it failed): a
    // host ends every joined player as a leaving host does, a client leaves the race to the others;
    // then the session is failed with "Connection ended". False without a race.
    bool abandon_race();
    // The race scene's surface: from now on the current race refuses a received car state that a
    // later step of its car could not take, or (on the host) one further from its last than the car
    // could have driven (the host ends its sender, a client fails), the first from the car's place in
    // `places` (by actor, where this process's grid put it), and (on the host) one off `ground`;
    // kept with the race. Nothing without a race.
    void check_states_over(std::shared_ptr<HpcSurface const> surface, std::span<Q16Vector const> places = {},
                           std::shared_ptr<simulation::DrivableGround const> ground = {});
    // Host, once a step of the race scene: its race clock (ms since its start lights), and the laps
    // its copy of a peer's car has left to drive. From then on a peer's finish claiming more time
    // than the race can have run, or one its copy has not been seen to complete the last lap for
    // (held briefly for states still on their way), ends its sender; a held finish whose copy
    // completes the lap, and finishes that waited for those of lower times, are placed and relayed
    // by these calls.
    void record_race_clock(std::uint32_t ms);
    void record_laps_left(std::uint8_t actor, std::uint32_t laps);

  private:
    bool send_to(std::uint32_t connection, network::Payload const& payload);
    void broadcast(network::Payload const& payload);
    // The roster changed: it goes to every joined peer once, at the end of this update.
    void broadcast_roster();
    void send_roster_change();
    void deliver(std::uint32_t connection, network::Peer& peer, std::uint16_t key,
                 std::vector<std::uint8_t> bytes);
    void drain_backlogs();
    void lose_peer(std::uint32_t connection, network::Peer& peer);
    void keep_room_for_joiners(std::uint64_t now);
    void seat_waiting_joiners(std::uint64_t now);
    void retry_connect(std::uint64_t now);
    void end_peer(std::uint32_t connection, network::EndReason reason);
    void fail(network::EndReason reason, bool already_ended);
    void fail_endpoint(std::runtime_error const& error);
    void enter_failed(std::string error);
    void drop_session();
    network::TransportConfig transport_config(std::uint16_t port, std::size_t peer_slots) const;
    std::unique_ptr<network::Transport> open_transport(network::TransportConfig const& config) const;
    bool dispatch_outgoing(network::RaceOutcome const& outcome);
    bool flush_state_publications(std::uint64_t now);
    void refresh_race_statistics();
    void reset_race_statistics();
    void reset_session_record();
    void invalid(std::uint32_t connection);
    void handle_event(network::TransportEvent const& event, std::uint64_t now);
    void handle_message(std::uint32_t connection, network::Message const& message, std::uint8_t channel,
                        std::uint64_t now);
    void handle_host_session(std::uint32_t connection, network::Peer& peer, network::Message const& message,
                             std::uint64_t now);
    void accept_join(std::uint32_t connection, network::Peer& peer, network::JoinRequest const& request);
    void handle_client_session(network::Message const& message);
    void handle_return_to_lobby(std::uint32_t connection, network::Peer& peer,
                                network::Message const& message, std::uint8_t channel);
    void remove_player(std::uint32_t connection);
    void service_disconnecting(std::uint64_t now);
    std::size_t pending_total() const;

    network::SessionState state_;
    std::string bind_address_;
    network::TransportFactory transports_;
    network::VanishedAddresses vanished_; // host: addresses whose players vanished lately
    network::WaitedJoins waited_;         // host: joins that met a full lobby and went unanswered
    std::unique_ptr<network::Transport> transport_;
    std::unique_ptr<network::Transport> disconnecting_;
    std::set<std::uint32_t> closing_connections_;
    std::uint64_t flush_deadline_ms_ = 0;
    network::TransportStatistics kept_statistics_;
    std::map<std::uint32_t, network::Peer> peers_;
    std::uint32_t host_connection_ = 0;
    network::JoinRequest own_request_;
    std::uint32_t next_player_id_ = 2;
    std::uint32_t sequence_ = 0;
    std::uint64_t connect_deadline_ms_ = 0;
    network::Endpoint host_endpoint_;
    bool host_connected_ = false;
    std::uint64_t next_connect_ms_ = 0;
    std::uint64_t connect_wait_ms_ = 0; // how long the current try waits for its answer
    std::uint32_t expected_roster_revision_ = 0;
    bool roster_changed_ = false;
    std::uint32_t expected_settings_revision_ = 0;
    std::uint32_t session_timeout_ms_ = 0;
    std::uint32_t loading_timeout_ms_ = 0;
    std::uint64_t loading_deadline_ms_ = 0;
    std::unique_ptr<network::LinkupRace> race_;
    network::RaceStatistics race_stats_;
    std::array<std::optional<network::PackedControls>, 8> last_controls_;
};

} // namespace varn
