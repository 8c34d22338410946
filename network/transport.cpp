#include "network/transport.hpp"

#include "network/enet_datagram.hpp"
#include "network/join_slots.hpp"
#include "network/resend_cap.hpp"
#include "network/session_state.hpp"
#include "network/transport_slots.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <enet/enet.h>
#include <enet/time.h>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace varn::network {
namespace {

constexpr std::size_t max_packet = 1024;
constexpr std::size_t unfragmented_overhead = 12;
// The longest gap between two services counted as listening (network/join_slots.hpp).
constexpr std::uint64_t listening_gap_ms = 250;

// ENet's process-wide state, initialised while any transport exists.
class Runtime {
  public:
    Runtime()
    {
        if (enet_initialize() != 0) {
            throw std::runtime_error("ENet initialization failed");
        }
    }
    ~Runtime() { enet_deinitialize(); }
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;
};

std::shared_ptr<Runtime> acquire_runtime()
{
    static std::mutex mutex;
    static std::weak_ptr<Runtime> shared;
    std::lock_guard const lock(mutex);
    std::shared_ptr<Runtime> runtime = shared.lock();
    if (!runtime) {
        runtime = std::make_shared<Runtime>();
        shared = runtime;
    }
    return runtime;
}

bool parse_ipv4(std::string const& text, ENetAddress& address)
{
    // ENet accepts only the plain dotted form; anything it refuses is not an IPv4 literal.
    return !text.empty() && enet_address_set_host_ip(&address, text.c_str()) == 0;
}

} // namespace

std::uint64_t clock_ms()
{
    auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(ns.count()) / 1000000u;
}

void check_transport_config(TransportConfig const& config)
{
    if (config.event_limit < 1 || config.event_limit > 256 || config.peer_slots < 1 ||
        config.peer_slots > max_peer_slots || config.timeout_ms < 100 || config.timeout_ms > 60000) {
        throw std::invalid_argument("Invalid bounded network transport configuration");
    }
}

bool revision_not_older(std::uint32_t a, std::uint32_t b) noexcept
{
    return b == 0 || a == b || counter_after(a, b);
}

namespace {

struct EnetHost {
    std::shared_ptr<Runtime> runtime;
    TransportConfig config;
    ENetHost* host = nullptr;
    std::vector<Slot> slots;
    std::vector<Occupancy> occupancy;
    std::uint32_t next_id = 1;
    TransportStatistics counters;
    std::uint64_t last_service_ms = 0;
    bool serviced = false;
    std::vector<std::uint32_t> made_way; // connections let go for arrivals during this service
    // Time the endpoint was listening: the gaps between its services, each counted up to
    // listening_gap_ms, and none after a service that left datagrams unread. Silence is measured
    // in it, so that a program that stops for seconds judges no peer by the time it did not listen.
    std::uint64_t listening_ms = 0;
    bool drained = true;
    std::vector<bool> heard;            // by peer: a datagram came from it during this service
    std::vector<RoundTripFloor> floors; // by peer: its least round trip of late
    // By peer: the connect id of the connection over which a disconnect came, 0 when none did. ENet
    // reports its own giving up (no acknowledgement for its limit) as it reports the peer's word,
    // a disconnect event with data 0; only this tells the two apart.
    std::vector<std::uint32_t> told;
    std::vector<std::uint32_t> closed; // connections closed here that ENet let go at once, not yet reported

    ~EnetHost()
    {
        if (host != nullptr) {
            enet_host_destroy(host); // frees every packet still held; the charges credit their Budgets
        }
    }

    Slot& slot_of(ENetPeer* peer)
    {
        auto const index = static_cast<std::size_t>(peer - host->peers);
        return slots.at(index);
    }

    Slot* find(std::uint32_t id)
    {
        for (Slot& slot : slots) {
            if (slot.peer != nullptr && slot.id == id) {
                return &slot;
            }
        }
        return nullptr;
    }

    void assign(Slot& slot, ENetPeer* peer)
    {
        if (next_id == 0) {
            throw std::runtime_error("Network connection ID space exhausted");
        }
        slot.free();
        slot.budget = std::make_shared<Budget>();
        slot.peer = peer;
        slot.id = next_id++;
        slot.last_receive = peer->lastReceiveTime;
        slot.heard_ms = listening_ms;
        slot.connect_id = peer->connectID;
        auto const timeout = static_cast<enet_uint32>(config.timeout_ms);
        // ENet gives a peer up when none of its acknowledgements came for its limit; the link
        // times out here instead when nothing at all came from it for the timeout (see service and
        // stamp_heard), and ENet's limit, twice as long, counts only from the last datagram.
        enet_peer_timeout(peer, 2, 2 * timeout, 2 * timeout);
        enet_peer_ping_interval(peer, config.timeout_ms < 2000 ? timeout / 4 : 500);
    }

    void track(Slot& slot, std::uint64_t now)
    {
        if (!slot.tracking || slot.peer->lastReceiveTime != slot.last_receive) {
            slot.last_receive = slot.peer->lastReceiveTime;
            slot.receive_changed_ms = now;
            slot.tracking = true;
        }
    }

    bool occupied_since(std::size_t index, std::uint64_t& since) const
    {
        ENetPeer const& peer = host->peers[index];
        Occupancy const& o = occupancy[index];
        if (!o.seen || o.host != peer.address.host || o.port != peer.address.port ||
            o.connect_id != peer.connectID) {
            return false;
        }
        since = o.since_ms;
        return true;
    }

    // Notes when each peer in use arrived and was last heard from, and lets go of those that stay
    // half connected: silent, or for too long.
    void scan_occupancy(std::uint64_t now)
    {
        for (std::size_t i = 0; i < occupancy.size(); ++i) {
            ENetPeer& peer = host->peers[i];
            Occupancy& o = occupancy[i];
            if (peer.state == ENET_PEER_STATE_DISCONNECTED) {
                o = {};
                continue;
            }
            std::uint64_t since = 0;
            if (!occupied_since(i, since)) {
                o = {true, now, peer.address.host, peer.address.port, peer.connectID, now};
                continue;
            }
            if (heard[i]) {
                o.heard_ms = now;
            }
            if (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && slots[i].peer != &peer &&
                (now - o.heard_ms >= handshake_silence_ms || now - since >= handshake_ms)) {
                enet_peer_reset(&peer);
                o = {};
            }
        }
    }

    // Notes a datagram ENet is about to take for a peer in use; false drops it. A peer still
    // connecting refuses the answer to an earlier try of its own, given up since: ENet would take
    // it for a refusal of this one and end it as if the host had closed it.
    bool hear(std::size_t index, std::size_t header, std::uint8_t session, bool compressed)
    {
        ENetPeer const& peer = host->peers[index];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.state == ENET_PEER_STATE_ZOMBIE ||
            peer.address.host != host->receivedAddress.host ||
            peer.address.port != host->receivedAddress.port ||
            (peer.outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID && session != peer.incomingSessionID)) {
            return true; // ENet ignores it
        }
        ENetProtocolVerifyConnect verify{};
        if (peer.state == ENET_PEER_STATE_CONNECTING && !compressed &&
            header + sizeof verify <= host->receivedDataLength) {
            std::memcpy(&verify, host->receivedData + header, sizeof verify);
            if ((verify.header.command & ENET_PROTOCOL_COMMAND_MASK) ==
                    ENET_PROTOCOL_COMMAND_VERIFY_CONNECT &&
                verify.connectID != peer.connectID) {
                return false;
            }
        }
        heard[index] = true;
        if (!compressed && says_disconnect(host->receivedData, host->receivedDataLength, header)) {
            told[index] = peer.connectID;
        }
        return true;
    }

    // Decides on a connection arriving in the datagram ENet is about to take: true lets ENet take it.
    bool admit(std::uint64_t now)
    {
        std::vector<HeldSlot> held;
        std::size_t free_slots = 0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            ENetPeer const& peer = host->peers[i];
            if (peer.state == ENET_PEER_STATE_DISCONNECTED) {
                ++free_slots;
                continue;
            }
            std::uint64_t since = now; // arrived during this service
            occupied_since(i, since);
            held.push_back({i, peer.address.host, since, slots[i].peer == &peer && slots[i].kept});
        }
        Arrival const arrival =
            admit_arrival(held, host->receivedAddress.host, free_slots, config.address_slots, now);
        if (arrival.freed && made_way.size() < config.event_limit / 4) {
            ENetPeer& peer = host->peers[*arrival.freed];
            Slot& slot = slots[*arrival.freed];
            if (slot.peer == &peer) {
                made_way.push_back(slot.id);
                slot.free();
            }
            enet_peer_reset(&peer);
            occupancy[*arrival.freed] = {};
            return true;
        }
        return arrival.admitted && !arrival.freed;
    }

    void update_peaks()
    {
        std::uint64_t reliable = 0;
        std::uint64_t unreliable = 0;
        std::uint64_t pending = 0;
        for (Slot const& slot : slots) {
            reliable += slot.budget->reliable_bytes;
            unreliable += slot.budget->unreliable_bytes;
            for (Mailbox const& mailbox : slot.mailboxes) {
                pending += mailbox.pending ? 1 : 0;
            }
        }
        counters.peak_reliable = std::max(counters.peak_reliable, reliable);
        counters.peak_unreliable = std::max(counters.peak_unreliable, unreliable);
        counters.peak_pending_mailboxes = std::max(counters.peak_pending_mailboxes, pending);
    }

    void flush_pending()
    {
        for (Slot& slot : slots) {
            if (slot.peer == nullptr || !slot.connected || slot.closing) {
                continue;
            }
            for (Mailbox& mailbox : slot.mailboxes) {
                if (!mailbox.pending) {
                    continue;
                }
                if (side_full(*slot.budget, false, mailbox.bytes.size())) {
                    ++counters.dropped;
                    continue;
                }
                ENetPacket* packet = enet_packet_create(mailbox.bytes.data(), mailbox.bytes.size(),
                                                        ENET_PACKET_FLAG_UNSEQUENCED);
                if (packet == nullptr) {
                    throw std::bad_alloc();
                }
                if (enet_peer_send(slot.peer, 2, packet) < 0) {
                    enet_packet_destroy(packet);
                    ++counters.dropped;
                    continue;
                }
                charge(packet, slot.budget, false);
                ++counters.sent;
                mailbox = {};
                update_peaks();
            }
        }
    }

    void take_wire_totals(bool received)
    {
        counters.wire_sent += host->totalSentData;
        host->totalSentData = 0;
        if (received) {
            counters.wire_received += host->totalReceivedData;
            host->totalReceivedData = 0;
        }
    }

    // The service's time: the gap since the last one and the listening time it adds.
    void note_service(std::uint64_t now)
    {
        if (serviced && now < last_service_ms) {
            throw std::invalid_argument("Network clock must be monotonic");
        }
        if (serviced) {
            counters.max_service_gap_ms = std::max(counters.max_service_gap_ms, now - last_service_ms);
            if (drained) {
                listening_ms += std::min(now - last_service_ms, listening_gap_ms);
            }
        }
        last_service_ms = now;
        serviced = true;
    }

    std::vector<TransportEvent> take_in(std::uint64_t now);
    int take_datagrams(ENetEvent* event, std::uint64_t now);

    // The transport's event for one of ENet's; none for a packet refused here.
    std::optional<TransportEvent> event_of(ENetEvent const& event, std::uint64_t now)
    {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            ENetPacket* packet = event.packet;
            bool const reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
            if (event.channelID > 2 || packet->dataLength < 1 || packet->dataLength > max_packet ||
                reliable != (event.channelID == 0)) {
                enet_packet_destroy(packet);
                ++counters.rejected;
                return std::nullopt;
            }
        }
        if (event.type != ENET_EVENT_TYPE_CONNECT && event.type != ENET_EVENT_TYPE_DISCONNECT &&
            event.type != ENET_EVENT_TYPE_RECEIVE) {
            throw std::runtime_error("Unexpected ENet event");
        }
        Slot& slot = slot_of(event.peer);
        if (slot.peer != event.peer) {
            assign(slot, event.peer);
        }
        track(slot, now);
        TransportEvent out;
        out.connection = slot.id;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            // The answer to a connect acknowledges it, though ENet counts no acknowledgement: its
            // wait for one would run on from the connect's first try, so that a joiner answered
            // only after asking again would give the link up sooner than twice the timeout.
            event.peer->earliestTimeout = 0;
            slot.connected = true;
            out.kind = TransportEventKind::connected;
            out.address = event.peer->address.host;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            out.kind = TransportEventKind::received;
            out.channel = event.channelID;
            out.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
            ++counters.received;
        } else {
            auto const index = static_cast<std::size_t>(event.peer - host->peers);
            bool const said = slot.connect_id != 0 && told[index] == slot.connect_id;
            told[index] = 0;
            out.kind = TransportEventKind::disconnected;
            out.cause = slot.closing ? DisconnectCause::local
                        : said       ? DisconnectCause::remote
                                     : DisconnectCause::timed_out;
            out.data = event.data;
            slot.free();
        }
        return out;
    }

    // The listening time of each slot a datagram came from during this service.
    void stamp_heard(std::uint64_t now)
    {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (heard[i] && slots[i].peer == &host->peers[i]) {
                slots[i].heard_ms = listening_ms;
                // Any datagram keeps the link: one whose acknowledgements are lost still carries.
                slots[i].receive_changed_ms = now;
                // ENet would give the link up once nothing it sent was acknowledged for its limit,
                // however much came over it: its count starts again with each datagram, so only
                // the silence rule above times a link out. One that sends but acknowledges nothing
                // is held by its send budget and what waits behind it (network/reliable_backlog.hpp).
                host->peers[i].earliestTimeout = 0;
            }
        }
    }

    // The connections let go for arrivals during this service, and those closed here before they
    // connected, end as this side's own doing.
    void report_local_ends(std::vector<TransportEvent>& events)
    {
        auto const ended = [&events](std::uint32_t connection) {
            TransportEvent out;
            out.kind = TransportEventKind::disconnected;
            out.connection = connection;
            out.cause = DisconnectCause::local;
            events.push_back(std::move(out));
        };
        std::for_each(made_way.begin(), made_way.end(), ended);
        std::size_t const room = config.event_limit - std::min(config.event_limit, events.size());
        std::size_t const reported = std::min(room, closed.size());
        std::for_each(closed.begin(), closed.begin() + static_cast<std::ptrdiff_t>(reported), ended);
        closed.erase(closed.begin(), closed.begin() + static_cast<std::ptrdiff_t>(reported));
    }

    // Ends each link from which nothing came for the timeout.
    void time_out_silent(std::uint64_t now, std::vector<TransportEvent>& events)
    {
        for (Slot& slot : slots) {
            if (slot.peer == nullptr) {
                continue;
            }
            track(slot, now);
            if (now - slot.receive_changed_ms >= config.timeout_ms && events.size() < config.event_limit) {
                TransportEvent out;
                out.kind = TransportEventKind::disconnected;
                out.connection = slot.id;
                out.cause = DisconnectCause::timed_out;
                enet_peer_reset(slot.peer);
                slot.free();
                events.push_back(std::move(out));
            }
        }
    }
};

// The transport being serviced: ENet's receive hook has no other way to it. Main thread only.
thread_local EnetHost* servicing = nullptr;
thread_local std::uint64_t servicing_now = 0;

// ENet's hook on every datagram it receives, before it reads it. A datagram that opens a new
// connection (a connect command from no peer yet) is let through only as the slot rules allow; a
// repeat of a connect already taken goes through, ENet answers it itself.
int ENET_CALLBACK screen_datagram(ENetHost* host, ENetEvent*)
{
    EnetHost* d = servicing;
    if (d == nullptr || d->host != host || host->receivedDataLength < 2) {
        return 0;
    }
    enet_uint16 header_field = 0;
    std::memcpy(&header_field, host->receivedData, sizeof header_field);
    enet_uint16 const field = ENET_NET_TO_HOST_16(header_field);
    enet_uint16 const flags = field & ENET_PROTOCOL_HEADER_FLAG_MASK;
    enet_uint16 const peer_id = field & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    std::size_t header = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0
                             ? sizeof(ENetProtocolHeader)
                             : offsetof(ENetProtocolHeader, sentTime);
    if (host->checksum != nullptr) {
        header += sizeof(enet_uint32);
    }
    if (peer_id < host->peerCount) {
        auto const session = static_cast<std::uint8_t>((field & ENET_PROTOCOL_HEADER_SESSION_MASK) >>
                                                       ENET_PROTOCOL_HEADER_SESSION_SHIFT);
        return d->hear(peer_id, header, session, (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) ? 0 : 1;
    }
    if (peer_id != ENET_PROTOCOL_MAXIMUM_PEER_ID || (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) {
        return 0;
    }
    ENetProtocolConnect connect{};
    if (header + sizeof connect > host->receivedDataLength) {
        return 0;
    }
    std::memcpy(&connect, host->receivedData + header, sizeof connect);
    if ((connect.header.command & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) {
        return 0;
    }
    enet_uint32 const channels = ENET_NET_TO_HOST_32(connect.channelCount);
    if (channels < ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT || channels > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT) {
        return 0; // ENet refuses it itself
    }
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer const& peer = host->peers[i];
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.address.host == host->receivedAddress.host &&
            peer.address.port == host->receivedAddress.port && peer.connectID == connect.connectID) {
            d->heard[i] = true; // still asking: the answer has not reached it
            return 0;
        }
    }
    try {
        return d->admit(servicing_now) ? 0 : 1;
    } catch (std::bad_alloc const&) {
        return 1; // nothing may leave through ENet's C frames
    }
}

// One read of ENet with the datagram hook in place: > 0 when it made an event. Without an event
// to fill, ENet queues every event it makes and reads on.
int EnetHost::take_datagrams(ENetEvent* event, std::uint64_t now)
{
    servicing = this;
    servicing_now = now;
    int const taken = enet_host_service(host, event, 0);
    servicing = nullptr;
    return taken;
}

// Reads until nothing is left (or the event limit is reached): ENet stops reading at the first
// datagram that makes an event, and a peer whose datagrams still wait would seem silent.
std::vector<TransportEvent> EnetHost::take_in(std::uint64_t now)
{
    std::vector<TransportEvent> events;
    events.reserve(config.event_limit);
    // Room is kept for one timeout event per slot.
    std::size_t const limit = config.event_limit - std::min(config.peer_slots, config.event_limit - 1);
    std::size_t handled = 0;
    ENetEvent event{};
    made_way.clear();
    std::fill(heard.begin(), heard.end(), false);
    // ENet hands out the events it holds before it resends or times out anything, so a service
    // that began with the last one's leftovers resent nothing while they filled its limit: they
    // wait for one pass that takes none.
    if (!enet_list_empty(&host->dispatchQueue) && take_datagrams(nullptr, now) < 0) {
        throw std::runtime_error("ENet endpoint service failed");
    }
    int result = take_datagrams(&event, now);
    while (result > 0) {
        ++handled;
        if (std::optional<TransportEvent> out = event_of(event, now)) {
            events.push_back(std::move(*out));
        }
        if (handled >= limit) {
            break;
        }
        result = enet_host_check_events(host, &event);
        if (result == 0) {
            result = take_datagrams(&event, now);
        }
    }
    if (result < 0) {
        throw std::runtime_error("ENet endpoint service failed");
    }
    drained = result == 0;
    return events;
}

class EnetTransport final : public Transport {
  public:
    explicit EnetTransport(std::unique_ptr<EnetHost> impl) : impl_(std::move(impl)) {}

    std::uint16_t port() const noexcept override;
    std::uint32_t connect(std::string const& address, std::uint16_t port) override;
    SendStatus send(std::uint32_t connection, std::uint8_t channel, std::uint8_t const* bytes,
                    std::size_t size, std::uint32_t mailbox_key) override;
    void flush_mailboxes() override;
    std::vector<TransportEvent> service(std::uint64_t now_ms) override;
    void disconnect(std::uint32_t connection, std::uint32_t data) override;
    void drop(std::uint32_t connection, std::uint32_t data) override;
    std::optional<std::uint32_t> round_trip_ms(std::uint32_t connection) const override;
    std::optional<std::uint64_t> silent_ms(std::uint32_t connection) const override;
    void keep(std::uint32_t connection) override;
    TransportStatistics statistics() const override;

  private:
    std::unique_ptr<EnetHost> impl_;
};

} // namespace

std::unique_ptr<Transport> Transport::create(TransportConfig const& config)
{
    auto impl = std::make_unique<EnetHost>();
    impl->runtime = acquire_runtime();
    impl->config = config;
    check_transport_config(config);
    impl->slots.resize(config.peer_slots);
    impl->occupancy.resize(config.peer_slots);
    impl->heard.resize(config.peer_slots);
    impl->floors.resize(config.peer_slots);
    impl->told.resize(config.peer_slots);
    ENetAddress address{};
    if (!parse_ipv4(config.bind_address, address)) {
        throw std::invalid_argument("Network bind address must be IPv4");
    }
    address.port = config.port;
    impl->host = enet_host_create(&address, config.peer_slots, 3, 0, 0);
    if (impl->host == nullptr) {
        throw std::runtime_error("Unable to create ENet endpoint");
    }
    impl->host->maximumPacketSize = max_packet;
    impl->host->maximumWaitingData = 0xFC00;
    if (config.address_slots != 0) {
        impl->host->duplicatePeers = config.address_slots;
    }
    impl->host->intercept = screen_datagram;
    return std::make_unique<EnetTransport>(std::move(impl));
}

std::uint16_t EnetTransport::port() const noexcept
{
    return impl_->host->address.port;
}

std::uint32_t EnetTransport::connect(std::string const& address_text, std::uint16_t port)
{
    ENetAddress address{};
    if (port == 0 || !parse_ipv4(address_text, address)) {
        throw std::invalid_argument("Network destination must be IPv4 with a nonzero port");
    }
    address.port = port;
    ENetPeer* peer = enet_host_connect(impl_->host, &address, 3, 0);
    if (peer == nullptr) {
        return 0;
    }
    Slot& slot = impl_->slot_of(peer);
    impl_->assign(slot, peer);
    return slot.id;
}

SendStatus EnetTransport::send(std::uint32_t connection, std::uint8_t channel, std::uint8_t const* bytes,
                               std::size_t size, std::uint32_t mailbox_key)
{
    EnetHost& d = *impl_;
    Slot* slot = d.find(connection);
    if (slot == nullptr || !slot->connected || slot->closing) {
        return SendStatus::not_connected;
    }
    auto const invalid = [&d] {
        ++d.counters.rejected;
        return SendStatus::invalid;
    };
    if (bytes == nullptr || size < 1 || size > max_packet || channel > 2) {
        return invalid();
    }
    std::uint32_t const key_kind = (mailbox_key >> 8) & 0xFFu;
    bool const fits_datagram = size + unfragmented_overhead <= slot->peer->mtu;
    if (channel == 2) {
        std::uint32_t const actor = mailbox_key & 0xFFu;
        if (key_kind != 1 || actor > 7 || !fits_datagram) {
            return invalid();
        }
        Mailbox& mailbox = slot->mailboxes[actor];
        bool const replacing = mailbox.pending;
        mailbox.bytes.assign(bytes, bytes + size);
        mailbox.pending = true;
        if (replacing) {
            ++d.counters.replaced;
        }
        d.update_peaks();
        return replacing ? SendStatus::replaced : SendStatus::queued;
    }
    if (key_kind != 0 || (channel == 1 && !fits_datagram)) {
        return invalid();
    }
    bool const reliable = channel == 0;
    if (side_full(*slot->budget, reliable, size)) {
        ++d.counters.dropped;
        return SendStatus::dropped;
    }
    ENetPacket* packet =
        enet_packet_create(bytes, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr) {
        throw std::bad_alloc();
    }
    if (enet_peer_send(slot->peer, channel, packet) < 0) {
        enet_packet_destroy(packet);
        ++d.counters.dropped;
        return SendStatus::dropped;
    }
    charge(packet, slot->budget, reliable);
    ++d.counters.sent;
    d.update_peaks();
    return SendStatus::queued;
}

void EnetTransport::flush_mailboxes()
{
    impl_->flush_pending();
    enet_host_flush(impl_->host);
    impl_->take_wire_totals(false);
}

std::vector<TransportEvent> EnetTransport::service(std::uint64_t now)
{
    EnetHost& d = *impl_;
    d.note_service(now);
    d.flush_pending();
    std::vector<TransportEvent> events = d.take_in(now);
    d.stamp_heard(now);
    d.report_local_ends(events);
    d.scan_occupancy(now);
    d.time_out_silent(now, events);
    bound_resend_waits(d.host, d.floors, now);
    enet_host_flush(d.host);
    d.take_wire_totals(true);
    return events;
}

void EnetTransport::disconnect(std::uint32_t connection, std::uint32_t data)
{
    Slot* slot = impl_->find(connection);
    if (slot == nullptr) {
        return;
    }
    slot->closing = true;
    for (Mailbox& mailbox : slot->mailboxes) {
        mailbox = {};
    }
    enet_peer_disconnect_later(slot->peer, data);
    if (slot->peer->state == ENET_PEER_STATE_DISCONNECTED) {
        // Not connected yet: ENet sent its notice and let the peer go at once, and tells nothing more.
        impl_->closed.push_back(slot->id);
        slot->free();
    }
}

void EnetTransport::drop(std::uint32_t connection, std::uint32_t data)
{
    Slot* slot = impl_->find(connection);
    if (slot == nullptr) {
        return;
    }
    // One unsequenced disconnect, and the peer is reset: the slot is free for the next connect and
    // ENet reports nothing more of it.
    enet_peer_disconnect_now(slot->peer, data);
    slot->free();
}

std::optional<std::uint32_t> EnetTransport::round_trip_ms(std::uint32_t connection) const
{
    Slot* slot = impl_->find(connection);
    if (slot == nullptr || !slot->connected || slot->closing) {
        return std::nullopt;
    }
    return slot->peer->roundTripTime;
}

std::optional<std::uint64_t> EnetTransport::silent_ms(std::uint32_t connection) const
{
    Slot const* slot = impl_->find(connection);
    if (slot == nullptr || !slot->connected || slot->closing || !slot->tracking) {
        return std::nullopt;
    }
    return impl_->listening_ms - std::min(impl_->listening_ms, slot->heard_ms);
}

void EnetTransport::keep(std::uint32_t connection)
{
    if (Slot* slot = impl_->find(connection)) {
        slot->kept = true;
    }
}

TransportStatistics EnetTransport::statistics() const
{
    TransportStatistics snapshot = impl_->counters;
    for (Slot const& slot : impl_->slots) {
        snapshot.reliable_bytes += slot.budget->reliable_bytes;
        snapshot.unreliable_bytes += slot.budget->unreliable_bytes;
        for (Mailbox const& mailbox : slot.mailboxes) {
            snapshot.pending_mailboxes += mailbox.pending ? 1 : 0;
        }
    }
    return snapshot;
}

} // namespace varn::network
