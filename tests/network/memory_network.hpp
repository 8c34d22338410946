#pragma once

#include "network/transport.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::network {

// Endpoints that live in this process only, deterministic and without sockets: a packet waits in
// the receiver's queue until its next service takes it, and counts against its sender's budget
// until the sender's service after that, as ENet holds it until acknowledged (256 reliable or 64
// unreliable packets, 64 KiB each, per connection); a receiver that is not serviced so fills its
// senders' budgets. Reliable packets are never lost nor reordered; unreliable ones (channels 1 and
// 2) are, as often as the network's faults say. A closed endpoint's peers see their connection
// time out at once. Main thread only.
class MemoryNetwork : public std::enable_shared_from_this<MemoryNetwork> {
  public:
    static constexpr std::uint64_t reliable_packets = 256;
    static constexpr std::uint64_t unreliable_packets = 64;
    static constexpr std::uint64_t side_bytes = 65536;
    static constexpr std::size_t max_packet = 1024;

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
        std::uint32_t remote_id = 0;
        bool connected = false; // its connected event was serviced
        bool closing = false;
        std::shared_ptr<Inflight> reliable = std::make_shared<Inflight>();
        std::shared_ptr<Inflight> unreliable = std::make_shared<Inflight>();
        std::map<std::uint32_t, std::vector<std::uint8_t>> mailboxes; // actor slot -> latest
    };
    struct Arrival {
        TransportEvent event;
        std::shared_ptr<Inflight> charged; // the sender's budget the packet counts against
        bool local_close = false;
        bool overtakes = false; // an unreliable packet that arrives before the packet ahead of it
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
    std::uint16_t next_port_ = 40000;
    Faults faults_;
    std::uint32_t draws_ = 1;
};

class MemoryNetwork::Station final : public Transport {
  public:
    Station(std::shared_ptr<MemoryNetwork> network, TransportConfig const& config, std::uint16_t port)
        : network_(std::move(network)), config_(config), port_(port)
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
        Station* remote = network_->find(port);
        if (remote == nullptr || remote == this || remote->links_.size() >= remote->config_.peer_slots) {
            arrive({disconnected(id, cause_timed_out), nullptr});
            return id;
        }
        std::uint32_t const remote_id = remote->next_id_++;
        Link& back = remote->links_[remote_id];
        back.remote_port = port_;
        back.remote_id = id;
        link.remote_id = remote_id;
        remote->arrive({connected(remote_id), nullptr});
        arrive({connected(id), nullptr});
        return id;
    }

    SendStatus send(std::uint32_t connection, std::uint8_t channel, std::uint8_t const* bytes,
                    std::size_t size, std::uint32_t mailbox_key) override
    {
        Link* link = find(connection);
        if (link == nullptr || !link->connected || link->closing) {
            return send_not_connected;
        }
        std::uint32_t const key_kind = (mailbox_key >> 8) & 0xFFu;
        if (bytes == nullptr || size < 1 || size > max_packet || channel > 2 ||
            (channel == 2 ? key_kind != 1 || (mailbox_key & 0xFFu) > 7 : key_kind != 0)) {
            ++counters_.rejected;
            return send_invalid;
        }
        if (channel == 2) {
            bool const replacing = link->mailboxes.contains(mailbox_key & 0xFFu);
            link->mailboxes[mailbox_key & 0xFFu].assign(bytes, bytes + size);
            counters_.replaced += replacing ? 1 : 0;
            return replacing ? send_replaced : send_queued;
        }
        return deliver(*link, channel, std::vector<std::uint8_t>(bytes, bytes + size)) ? send_queued
                                                                                       : send_dropped;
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
        serviced_ = true;
        last_service_ms_ = now_ms;
        for (auto& [id, link] : links_) {
            link.reliable->credit();
            link.unreliable->credit();
        }
        flush_mailboxes();
        std::vector<TransportEvent> events;
        while (!arrivals_.empty() && events.size() < config_.event_limit) {
            Arrival arrival = std::move(arrivals_.front());
            arrivals_.pop_front();
            if (arrival.charged) {
                arrival.charged->taken_packets += 1;
                arrival.charged->taken_bytes += arrival.event.bytes.size();
            }
            TransportEvent& event = arrival.event;
            if (event.kind == event_connected) {
                Link* link = find(event.connection);
                if (link == nullptr) {
                    continue;
                }
                link->connected = true;
            } else if (event.kind == event_received) {
                if (find(event.connection) == nullptr) {
                    continue;
                }
                ++counters_.received;
                counters_.wire_received += event.bytes.size();
            } else if (links_.erase(event.connection) == 0) {
                continue; // both sides closed it at once
            }
            events.push_back(std::move(event));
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
            TransportEvent ended = disconnected(link->remote_id, cause_remote);
            ended.data = data;
            remote->arrive({std::move(ended), nullptr});
        }
        TransportEvent done = disconnected(connection, cause_local);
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
            TransportEvent ended = disconnected(link->remote_id, cause_remote);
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

    TransportStatistics statistics() const override { return counters_; }

  private:
    static TransportEvent connected(std::uint32_t id)
    {
        TransportEvent event;
        event.kind = event_connected;
        event.connection = id;
        return event;
    }
    static TransportEvent disconnected(std::uint32_t id, std::uint32_t cause)
    {
        TransportEvent event;
        event.kind = event_disconnected;
        event.connection = id;
        event.cause = cause;
        return event;
    }

    Link* find(std::uint32_t connection)
    {
        auto const found = links_.find(connection);
        return found == links_.end() ? nullptr : &found->second;
    }

    void arrive(Arrival arrival)
    {
        if (arrival.overtakes && !arrivals_.empty()) {
            TransportEvent const& ahead = arrivals_.back().event;
            if (ahead.kind == event_received && ahead.connection == arrival.event.connection) {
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
            arrive({disconnected(id, cause_timed_out), nullptr});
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
        if (!reliable && network_->draw(network_->faults_.loss)) {
            return true; // lost on the way
        }
        side->packets += 1;
        side->bytes += bytes.size();
        TransportEvent event;
        event.kind = event_received;
        event.connection = link.remote_id;
        event.channel = channel;
        event.bytes = std::move(bytes);
        remote->arrive(
            {std::move(event), side, false, !reliable && network_->draw(network_->faults_.reorder)});
        return true;
    }

    std::shared_ptr<MemoryNetwork> network_;
    TransportConfig config_;
    std::uint16_t port_ = 0;
    std::map<std::uint32_t, Link> links_;
    std::deque<Arrival> arrivals_;
    std::uint32_t next_id_ = 1;
    TransportStatistics counters_;
    std::uint64_t last_service_ms_ = 0;
    bool serviced_ = false;
};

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
