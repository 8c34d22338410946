#pragma once

#include "network/lan_endpoints.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::network {

// Milliseconds of the monotonic steady clock; every time-based call of the LAN code takes it.
std::uint64_t clock_ms();

// True when b is 0, a equals b, or a lies after b in 32-bit wrap-around order.
bool revision_not_older(std::uint32_t a, std::uint32_t b) noexcept;

inline constexpr std::size_t max_peer_slots = 256;

struct TransportConfig {
    std::string bind_address;       // dotted IPv4
    std::uint16_t port = 0;         // 0 lets the system choose
    std::size_t peer_slots = 1;     // 1..max_peer_slots
    std::size_t timeout_ms = 12000; // 100..60000: a link over which nothing came for this long times out
    std::size_t event_limit = 64;   // 1..256
    // The most slots one address holds at once, counted from the moment its connection arrives
    // (0: no bound); arrivals beyond it, or when every slot is taken, are let in only in place of an
    // older unjoined connection (network/join_slots.hpp).
    std::size_t address_slots = 0;
};

// Throws std::invalid_argument "Invalid bounded network transport configuration" unless every
// bound of `config` lies in its range; every endpoint, the program's or a test's, checks it alike.
void check_transport_config(TransportConfig const& config);

struct TransportStatistics {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t replaced = 0;
    std::uint64_t dropped = 0;
    std::uint64_t rejected = 0;
    std::uint64_t wire_sent = 0;
    std::uint64_t wire_received = 0;
    std::uint64_t reliable_bytes = 0; // snapshot only
    std::uint64_t peak_reliable = 0;
    std::uint64_t unreliable_bytes = 0; // snapshot only
    std::uint64_t peak_unreliable = 0;
    std::uint64_t pending_mailboxes = 0; // snapshot only
    std::uint64_t peak_pending_mailboxes = 0;
    std::uint64_t max_service_gap_ms = 0;
};

enum class TransportEventKind : std::uint32_t { connected = 0, received = 1, disconnected = 2 };
// remote: a disconnect came from the peer; local: this side closed it or let it go for an arrival;
// timed_out: nothing came from the peer for the timeout.
enum class DisconnectCause : std::uint32_t { remote = 0, local = 1, timed_out = 2 };

struct TransportEvent {
    TransportEventKind kind = TransportEventKind::connected;
    std::uint32_t connection = 0;
    std::uint8_t channel = 0;                        // 0..2 for received
    std::vector<std::uint8_t> bytes;                 // received only
    DisconnectCause cause = DisconnectCause::remote; // disconnected only
    std::uint32_t data = 0;                          // the disconnect's data code when the peer sent one
    std::uint32_t address = 0;                       // connected only: the peer's IPv4 address
};

enum class SendStatus : std::uint32_t {
    queued = 0,
    replaced = 1, // channel 2: queued, an unsent message of the same actor slot was dropped
    dropped = 2,
    not_connected = 3,
    invalid = 4,
};

// A bounded message endpoint: channel 0 reliable, 1 unsequenced, 2 unsequenced latest value per
// actor slot, with a send budget per connection, and a bound on the slots one address holds. The program's
// endpoints are ENet hosts (create); tests may stand others in through a TransportFactory. Main thread only
// (a process-wide lock guards only the ENet initialisation).
class Transport {
  public:
    // An endpoint over one ENet host. Throws std::invalid_argument "Invalid bounded network
    // transport configuration" or "Network bind address must be IPv4"; std::runtime_error "ENet
    // initialization failed" or "Unable to create ENet endpoint" (for example a port in use).
    static std::unique_ptr<Transport> create(TransportConfig const& config);
    virtual ~Transport() = default;
    Transport(Transport const&) = delete;
    Transport& operator=(Transport const&) = delete;

    // The bound port (the system's choice when 0 was asked).
    virtual std::uint16_t port() const noexcept = 0;
    // The connection id, or 0 when no peer slot is free. Throws std::invalid_argument "Network
    // destination must be IPv4 with a nonzero port", std::runtime_error "Network connection ID
    // space exhausted".
    virtual std::uint32_t connect(std::string const& address, std::uint16_t port) = 0;
    // Mailbox key: 0 on channels 0 and 1, 0x100 + actor slot on channel 2. Never throws for a bad
    // message: it returns a status (and counts it).
    virtual SendStatus send(std::uint32_t connection, std::uint8_t channel, std::uint8_t const* bytes,
                            std::size_t size, std::uint32_t mailbox_key) = 0;
    virtual void flush_mailboxes() = 0;
    // One pump of the endpoint, without waiting. Throws std::invalid_argument "Network clock must be
    // monotonic"; std::runtime_error "ENet endpoint service failed" (the socket refuses to send or
    // receive) or "Unexpected ENet event".
    virtual std::vector<TransportEvent> service(std::uint64_t now_ms) = 0;
    // Starts an orderly disconnect; the data travels to the peer. One still connecting ends at once
    // (its disconnected event comes with the next service). An unknown id does nothing.
    virtual void disconnect(std::uint32_t connection, std::uint32_t data) = 0;
    // Frees the connection's slot at once: what is queued for it is discarded, one unacknowledged
    // notice carries the data to the peer, and no disconnected event follows. For connections
    // that never joined, so that one which never answers holds no slot while it would be waited for. An
    // unknown id does nothing.
    virtual void drop(std::uint32_t connection, std::uint32_t data) = 0;
    // The mean round trip of a connected connection that is not closing.
    virtual std::optional<std::uint32_t> round_trip_ms(std::uint32_t connection) const = 0;
    // How long no datagram has arrived from a connected connection that is not closing, as of the
    // last service, counting only time the endpoint listened: a gap between two services counts
    // at most a quarter of a second, and none follows a service that stopped at its event limit
    // with datagrams unread. Empty when unknown (the default of endpoints that cannot tell).
    virtual std::optional<std::uint64_t> silent_ms(std::uint32_t connection) const
    {
        static_cast<void>(connection);
        return std::nullopt;
    }
    // The connection joined: it never makes way for an arriving one. An unknown id does nothing.
    virtual void keep(std::uint32_t connection) { static_cast<void>(connection); }
    virtual TransportStatistics statistics() const = 0;

  protected:
    Transport() = default;
};

// Opens the endpoints of a session; may throw what Transport::create throws.
using TransportFactory = std::function<std::unique_ptr<Transport>(TransportConfig const&)>;

} // namespace varn::network
