#pragma once

#include "network/join_slots.hpp"
#include "network/transport.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::network {

// Endpoints that live in this process only, deterministic and without sockets: a packet waits in
// the receiver's queue until its next service takes it. A reliable one counts against its sender's
// budget until the sender's service after that, as ENet holds it until acknowledged (256 packets,
// 64 KiB, per connection), so a receiver that is not serviced fills its senders' budgets; an
// unreliable one (channels 1 and 2) only until the sender's next service (64 packets, 64 KiB), as
// ENet lets it go once it is on its way, and it is lost when 1024 unreliable packets already wait
// for the receiver, as a full socket buffer loses it. Reliable packets are never lost nor
// reordered; unreliable ones are, as often as the network's faults say. An endpoint is bound to its
// configuration's address, and a host keeps the slot rules of network/join_slots.hpp as an ENet
// endpoint does: an arrival beyond them goes unanswered (its try times out), or another unjoined
// connection makes way for it. Silence is as ENet sees it: an endpoint hears from a peer whenever
// the peer's endpoint services (its acknowledgements and pings) or a packet of it is taken, and a
// connection silent for the configured timeout times out on both sides. Silence (silent_ms) counts
// only the time the endpoint listened, as an ENet endpoint counts it: a gap between two services
// counts at most a quarter of a second, and none follows a service that left packets untaken at its
// limit. A closed endpoint's peers see their connection time out at once. Main thread only.
class MemoryNetwork : public std::enable_shared_from_this<MemoryNetwork> {
  public:
    static constexpr std::uint64_t reliable_packets = 256;
    static constexpr std::uint64_t unreliable_packets = 64;
    static constexpr std::uint64_t side_bytes = 65536;
    static constexpr std::size_t max_packet = 1024;
    // Unreliable packets that may wait for one endpoint before more are lost.
    static constexpr std::size_t unreliable_waiting = 1024;
    // The longest gap between two services that counts as listening.
    static constexpr std::uint64_t listening_gap_ms = 250;

    // How often an unreliable packet is lost on its way, or arrives before the packet sent ahead of
    // it on its link, in 256ths; the draws follow the seed.
    struct Faults {
        std::uint8_t loss = 0;
        std::uint8_t reorder = 0;
        std::uint32_t seed = 1;
    };
    void set_faults(Faults const& faults)
    {
        faults_ = faults;
        draws_ = faults.seed == 0 ? 1 : faults.seed;
    }

    // Opens endpoints on this network; the ports the system would choose start at 40000.
    TransportFactory factory()
    {
        return
            [network = shared_from_this()](TransportConfig const& config) { return network->open(config); };
    }

    std::unique_ptr<Transport> open(TransportConfig const& config);

    // The endpoints bound to `address` take at most `events` received packets a service from now on
    // (0: as many as their event limit), as over a slow link: what their peers send them waits, and
    // the peers' queues fill, while the endpoints still answer.
    void set_intake(std::string const& address, std::size_t events) { intake_[address_of(address)] = events; }

    // The time the endpoint on `port` has listened, as it counts its peers' silence (0 for none).
    std::uint64_t listening_ms(std::uint16_t port);

    // The connections the endpoint on `port` holds (connecting, connected or closing), by the address
    // of their remote side.
    std::map<std::uint32_t, std::size_t> held_by_address(std::uint16_t port);

    // Sees every packet on its way to an endpoint bound to `address` as it is queued there, in the
    // order the endpoint will take it on its channel; an empty tap removes it.
    using Tap = std::function<void(std::uint8_t channel, std::vector<std::uint8_t> const& bytes)>;
    void tap(std::string const& address, Tap tap)
    {
        if (tap) {
            taps_[address_of(address)] = std::move(tap);
        } else {
            taps_.erase(address_of(address));
        }
    }

    // A dotted IPv4 address as one number.
    static std::uint32_t address_of(std::string const& dotted)
    {
        std::uint32_t address = 0;
        std::uint32_t part = 0;
        for (char const c : dotted + '.') {
            if (c == '.') {
                address = address << 8 | (part & 0xFFu);
                part = 0;
            } else {
                part = part * 10 + static_cast<std::uint32_t>(c - '0');
            }
        }
        return address;
    }

  private:
    class Station;
    friend class Station;

    struct Inflight {
        std::uint64_t packets = 0;
        std::uint64_t bytes = 0;
        // Taken by the receiver, credited at the sender's next service (its acknowledgement).
        std::uint64_t taken_packets = 0;
        std::uint64_t taken_bytes = 0;

        void credit()
        {
            packets -= taken_packets;
            bytes -= taken_bytes;
            taken_packets = 0;
            taken_bytes = 0;
        }
    };
    struct Link {
        std::uint16_t remote_port = 0;
        std::uint32_t remote_id = 0; // 0 while its try is unanswered
        std::uint32_t remote_address = 0;
        std::uint64_t arrived_ms = 0;          // when it took a slot here
        std::optional<std::uint64_t> heard_ms; // at this endpoint's service; set at the first
        std::uint64_t heard_listening_ms = 0;  // the same, in the endpoint's listening time
        bool heard = false;                    // the peer serviced since this endpoint last did
        bool kept = false;
        bool connected = false; // its connected event was serviced
        bool closing = false;
        std::shared_ptr<Inflight> reliable = std::make_shared<Inflight>();
        std::shared_ptr<Inflight> unreliable = std::make_shared<Inflight>();
        std::map<std::uint32_t, std::vector<std::uint8_t>> mailboxes; // actor slot -> latest
    };
    struct Arrival {
        TransportEvent event;
        std::shared_ptr<Inflight> charged; // the sender's budget the packet counts against
        bool local_close = false;          // the link already went: made way for an arrival
        bool overtakes = false;            // an unreliable packet that arrives before the packet ahead of it
    };

    Station* find(std::uint16_t port)
    {
        auto const found = stations_.find(port);
        return found == stations_.end() ? nullptr : found->second;
    }

    // True with a chance of `in256`/256.
    bool draw(std::uint8_t in256)
    {
        if (in256 == 0) {
            return false;
        }
        draws_ ^= draws_ << 13;
        draws_ ^= draws_ >> 17;
        draws_ ^= draws_ << 5;
        return (draws_ & 0xFFu) < in256;
    }

    std::map<std::uint16_t, Station*> stations_;
    std::map<std::uint32_t, std::size_t> intake_;
    std::map<std::uint32_t, Tap> taps_;
    std::uint64_t latest_ms_ = 0; // the latest service of any endpoint: the time of an arrival
    std::uint16_t next_port_ = 40000;
    Faults faults_;
    std::uint32_t draws_ = 1;
};

class MemoryNetwork::Station final : public Transport {
  public:
    Station(std::shared_ptr<MemoryNetwork> network, TransportConfig const& config, std::uint16_t port)
        : network_(std::move(network)), config_(config), port_(port),
          address_(address_of(config.bind_address))
    {
        network_->stations_[port_] = this;
    }

    ~Station() override
    {
        network_->stations_.erase(port_);
        for (auto const& [id, link] : links_) {
            if (Station* remote = network_->find(link.remote_port)) {
                remote->lose(link.remote_id);
            }
        }
    }

    std::uint16_t port() const noexcept override { return port_; }

    std::uint32_t connect(std::string const& address, std::uint16_t port) override
    {
        if (port == 0 || address.empty()) {
            throw std::invalid_argument("Network destination must be IPv4 with a nonzero port");
        }
        if (links_.size() >= config_.peer_slots) {
            return 0;
        }
        std::uint32_t const id = next_id_++;
        Link& link = links_[id];
        link.remote_port = port;
        link.arrived_ms = network_->latest_ms_;
        Station* remote = network_->find(port);
        if (remote == nullptr || remote == this) {
            arrive({disconnected(id, DisconnectCause::timed_out), nullptr});
            return id;
        }
        if (!remote->admit(address_)) {
            return id; // unanswered: it times out unless tried again
        }
        std::uint32_t const remote_id = remote->next_id_++;
        Link& back = remote->links_[remote_id];
        back.remote_port = port_;
        back.remote_id = id;
        back.remote_address = address_;
        back.arrived_ms = network_->latest_ms_;
        link.remote_id = remote_id;
        link.remote_address = remote->address_;
        TransportEvent arrived = connected(remote_id);
        arrived.address = address_;
        remote->arrive({std::move(arrived), nullptr});
        TransportEvent answered = connected(id);
        answered.address = remote->address_;
        arrive({std::move(answered), nullptr});
        return id;
    }

    SendStatus send(std::uint32_t connection, std::uint8_t channel, std::uint8_t const* bytes,
                    std::size_t size, std::uint32_t mailbox_key) override
    {
        Link* link = find(connection);
        if (link == nullptr || !link->connected || link->closing) {
            return SendStatus::not_connected;
        }
        std::uint32_t const key_kind = (mailbox_key >> 8) & 0xFFu;
        if (bytes == nullptr || size < 1 || size > max_packet || channel > 2 ||
            (channel == 2 ? key_kind != 1 || (mailbox_key & 0xFFu) > 7 : key_kind != 0)) {
            ++counters_.rejected;
            return SendStatus::invalid;
        }
        if (channel == 2) {
            bool const replacing = link->mailboxes.contains(mailbox_key & 0xFFu);
            link->mailboxes[mailbox_key & 0xFFu].assign(bytes, bytes + size);
            counters_.replaced += replacing ? 1 : 0;
            return replacing ? SendStatus::replaced : SendStatus::queued;
        }
        return deliver(*link, channel, std::vector<std::uint8_t>(bytes, bytes + size)) ? SendStatus::queued
                                                                                       : SendStatus::dropped;
    }

    void flush_mailboxes() override
    {
        for (auto& [id, link] : links_) {
            if (!link.connected || link.closing) {
                continue;
            }
            for (auto& [slot, bytes] : link.mailboxes) {
                deliver(link, 2, std::move(bytes));
            }
            link.mailboxes.clear();
        }
    }

    std::vector<TransportEvent> service(std::uint64_t now_ms) override
    {
        if (serviced_ && now_ms < last_service_ms_) {
            throw std::invalid_argument("Network clock must be monotonic");
        }
        if (serviced_ && !backlogged_) {
            listening_ms_ += std::min<std::uint64_t>(now_ms - last_service_ms_, listening_gap_ms);
        }
        serviced_ = true;
        last_service_ms_ = now_ms;
        network_->latest_ms_ = std::max(network_->latest_ms_, now_ms);
        // What waits here was heard, taken or not; every peer hears from this endpoint.
        for (Arrival const& arrival : arrivals_) {
            if (Link* link = find(arrival.event.connection)) {
                link->heard = true;
            }
        }
        for (auto& [id, link] : links_) {
            link.reliable->credit();
            link.unreliable->credit();
            if (link.heard || !link.heard_ms) {
                link.heard_ms = now_ms;
                link.heard_listening_ms = listening_ms_;
                link.heard = false;
            }
            Station* remote = network_->find(link.remote_port);
            if (remote != nullptr && link.remote_id != 0) {
                if (Link* back = remote->find(link.remote_id)) {
                    back->heard = true;
                }
            }
        }
        flush_mailboxes();
        std::vector<TransportEvent> events;
        std::size_t limit = config_.event_limit;
        if (auto const intake = network_->intake_.find(address_);
            intake != network_->intake_.end() && intake->second != 0) {
            limit = std::min(limit, intake->second);
        }
        while (!arrivals_.empty() && events.size() < limit) {
            Arrival arrival = std::move(arrivals_.front());
            arrivals_.pop_front();
            if (arrival.charged) {
                arrival.charged->taken_packets += 1;
                arrival.charged->taken_bytes += arrival.event.bytes.size();
            }
            if (arrival.event.kind == TransportEventKind::received && arrival.event.channel != 0) {
                --unreliable_waiting_;
            }
            TransportEvent& event = arrival.event;
            if (event.kind == TransportEventKind::connected) {
                Link* link = find(event.connection);
                if (link == nullptr) {
                    continue;
                }
                link->connected = true;
            } else if (event.kind == TransportEventKind::received) {
                if (find(event.connection) == nullptr) {
                    continue;
                }
                ++counters_.received;
                counters_.wire_received += event.bytes.size();
            } else if (links_.erase(event.connection) == 0 && !arrival.local_close) {
                continue; // both sides closed it at once
            }
            events.push_back(std::move(event));
        }
        backlogged_ = !arrivals_.empty();
        // A connection silent for the timeout, or a try never answered, times out; its peer stops
        // hearing from this side and times out too.
        std::vector<std::uint32_t> silent;
        for (auto const& [id, link] : links_) {
            if (!link.closing && now_ms - link.heard_ms.value_or(now_ms) >= config_.timeout_ms) {
                silent.push_back(id);
            }
        }
        for (std::uint32_t const id : silent) {
            Link const link = links_.at(id);
            links_.erase(id);
            Station* remote = network_->find(link.remote_port);
            if (remote != nullptr && link.remote_id != 0) {
                remote->lose(link.remote_id);
            }
            events.push_back(disconnected(id, DisconnectCause::timed_out));
        }
        return events;
    }

    void disconnect(std::uint32_t connection, std::uint32_t data) override
    {
        Link* link = find(connection);
        if (link == nullptr || link->closing) {
            return;
        }
        link->closing = true;
        link->mailboxes.clear();
        if (Station* remote = network_->find(link->remote_port); remote != nullptr && link->remote_id != 0) {
            TransportEvent ended = disconnected(link->remote_id, DisconnectCause::remote);
            ended.data = data;
            remote->arrive({std::move(ended), nullptr});
        }
        TransportEvent done = disconnected(connection, DisconnectCause::local);
        done.data = data;
        arrive({std::move(done), nullptr});
    }

    void drop(std::uint32_t connection, std::uint32_t data) override
    {
        Link* link = find(connection);
        if (link == nullptr) {
            return;
        }
        if (Station* remote = network_->find(link->remote_port);
            remote != nullptr && link->remote_id != 0 && !link->closing) {
            TransportEvent ended = disconnected(link->remote_id, DisconnectCause::remote);
            ended.data = data;
            remote->arrive({std::move(ended), nullptr});
        }
        links_.erase(connection);
    }

    std::optional<std::uint32_t> round_trip_ms(std::uint32_t connection) const override
    {
        auto const found = links_.find(connection);
        if (found == links_.end() || !found->second.connected || found->second.closing) {
            return std::nullopt;
        }
        return 20;
    }

    std::optional<std::uint64_t> silent_ms(std::uint32_t connection) const override
    {
        auto const found = links_.find(connection);
        if (found == links_.end() || !found->second.connected || found->second.closing ||
            !found->second.heard_ms) {
            return std::nullopt;
        }
        return listening_ms_ - std::min(listening_ms_, found->second.heard_listening_ms);
    }

    void keep(std::uint32_t connection) override
    {
        if (Link* link = find(connection)) {
            link->kept = true;
        }
    }

    TransportStatistics statistics() const override { return counters_; }

    std::uint64_t listening_ms() const noexcept { return listening_ms_; }

    std::map<std::uint32_t, std::size_t> held_by_address() const
    {
        std::map<std::uint32_t, std::size_t> held;
        for (auto const& [id, link] : links_) {
            ++held[link.remote_address];
        }
        return held;
    }

  private:
    static TransportEvent connected(std::uint32_t id)
    {
        TransportEvent event;
        event.kind = TransportEventKind::connected;
        event.connection = id;
        return event;
    }
    static TransportEvent disconnected(std::uint32_t id, DisconnectCause cause)
    {
        TransportEvent event;
        event.kind = TransportEventKind::disconnected;
        event.connection = id;
        event.cause = cause;
        return event;
    }

    Link* find(std::uint32_t connection)
    {
        auto const found = links_.find(connection);
        return found == links_.end() ? nullptr : &found->second;
    }

    // Whether a connection arriving from `address` is let in, as the slot rules say; an unjoined
    // connection that makes way for it goes at once, its peer left to time out.
    bool admit(std::uint32_t address)
    {
        std::vector<HeldSlot> held;
        for (auto const& [id, link] : links_) {
            held.push_back({id, link.remote_address, link.arrived_ms, link.kept});
        }
        std::size_t const free_slots = config_.peer_slots - std::min(config_.peer_slots, links_.size());
        network::Arrival const arrival =
            admit_arrival(held, address, free_slots, config_.address_slots, network_->latest_ms_);
        if (!arrival.freed) {
            return arrival.admitted;
        }
        auto const id = static_cast<std::uint32_t>(*arrival.freed);
        Link const gone = links_.at(id);
        links_.erase(id);
        if (Station* remote = network_->find(gone.remote_port); remote != nullptr && gone.remote_id != 0) {
            remote->lose(gone.remote_id);
        }
        TransportEvent made_way = disconnected(id, DisconnectCause::local);
        arrive({std::move(made_way), nullptr, true});
        return true;
    }

    void arrive(Arrival arrival)
    {
        if (arrival.overtakes && !arrivals_.empty()) {
            TransportEvent const& ahead = arrivals_.back().event;
            if (ahead.kind == TransportEventKind::received && ahead.connection == arrival.event.connection) {
                arrivals_.insert(arrivals_.end() - 1, std::move(arrival));
                return;
            }
        }
        arrivals_.push_back(std::move(arrival));
    }

    // The remote side went away without a word: its link here times out.
    void lose(std::uint32_t id)
    {
        if (Link* link = find(id); link != nullptr && !link->closing) {
            link->closing = true;
            arrive({disconnected(id, DisconnectCause::timed_out), nullptr});
        }
    }

    bool deliver(Link& link, std::uint8_t channel, std::vector<std::uint8_t> bytes)
    {
        std::shared_ptr<Inflight> const& side = channel == 0 ? link.reliable : link.unreliable;
        std::uint64_t const limit = channel == 0 ? reliable_packets : unreliable_packets;
        if (side->packets >= limit || side->bytes + bytes.size() > side_bytes) {
            ++counters_.dropped;
            return false;
        }
        ++counters_.sent;
        counters_.wire_sent += bytes.size();
        Station* remote = network_->find(link.remote_port);
        if (remote == nullptr || !remote->links_.contains(link.remote_id)) {
            return true; // on its way to a peer that is gone
        }
        bool const reliable = channel == 0;
        side->packets += 1;
        side->bytes += bytes.size();
        if (!reliable) {
            // On its way at this endpoint's next service, whatever becomes of it.
            side->taken_packets += 1;
            side->taken_bytes += bytes.size();
            if (network_->draw(network_->faults_.loss) || remote->unreliable_waiting_ >= unreliable_waiting) {
                return true; // lost on the way
            }
            ++remote->unreliable_waiting_;
        }
        if (auto const tap = network_->taps_.find(remote->address_); tap != network_->taps_.end()) {
            tap->second(channel, bytes);
        }
        TransportEvent event;
        event.kind = TransportEventKind::received;
        event.connection = link.remote_id;
        event.channel = channel;
        event.bytes = std::move(bytes);
        remote->arrive({std::move(event), reliable ? side : nullptr, false,
                        !reliable && network_->draw(network_->faults_.reorder)});
        return true;
    }

    std::shared_ptr<MemoryNetwork> network_;
    TransportConfig config_;
    std::uint16_t port_ = 0;
    std::uint32_t address_ = 0;
    std::map<std::uint32_t, Link> links_;
    std::deque<Arrival> arrivals_;
    std::size_t unreliable_waiting_ = 0; // received unreliable packets in arrivals_
    std::uint32_t next_id_ = 1;
    TransportStatistics counters_;
    std::uint64_t last_service_ms_ = 0;
    std::uint64_t listening_ms_ = 0;
    bool backlogged_ = false; // the last service left packets untaken
    bool serviced_ = false;
};

inline std::uint64_t MemoryNetwork::listening_ms(std::uint16_t port)
{
    Station const* station = find(port);
    return station != nullptr ? station->listening_ms() : 0;
}

inline std::map<std::uint32_t, std::size_t> MemoryNetwork::held_by_address(std::uint16_t port)
{
    Station const* station = find(port);
    return station != nullptr ? station->held_by_address() : std::map<std::uint32_t, std::size_t>{};
}

inline std::unique_ptr<Transport> MemoryNetwork::open(TransportConfig const& config)
{
    check_transport_config(config);
    std::uint16_t port = config.port;
    if (port == 0) {
        while (find(next_port_) != nullptr) {
            ++next_port_;
        }
        port = next_port_++;
    } else if (find(port) != nullptr) {
        throw std::runtime_error("Unable to create ENet endpoint");
    }
    return std::make_unique<Station>(shared_from_this(), config, port);
}

} // namespace varn::network
