#pragma once

#include "network/transport.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::network::loopback {

// What a runtime did with its endpoints: the connections it opened (a joiner's tries), and the
// silence, in the endpoint's own listening time, of each connection it dropped (a host giving up a
// player) at that moment.
struct Observed {
    std::size_t connects = 0;
    std::vector<std::optional<std::uint64_t>> dropped_silent_ms;
};

// An ENet endpoint that notes what is done with it in an Observed.
class ObservedTransport final : public Transport {
  public:
    ObservedTransport(TransportConfig const& config, Observed& observed)
        : inner_(Transport::create(config)), observed_(observed)
    {
    }

    std::uint16_t port() const noexcept override { return inner_->port(); }
    std::uint32_t connect(std::string const& address, std::uint16_t port) override
    {
        ++observed_.connects;
        return inner_->connect(address, port);
    }
    SendStatus send(std::uint32_t connection, std::uint8_t channel, std::uint8_t const* bytes,
                    std::size_t size, std::uint32_t mailbox_key) override
    {
        return inner_->send(connection, channel, bytes, size, mailbox_key);
    }
    void flush_mailboxes() override { inner_->flush_mailboxes(); }
    std::vector<TransportEvent> service(std::uint64_t now_ms) override { return inner_->service(now_ms); }
    void disconnect(std::uint32_t connection, std::uint32_t data) override
    {
        inner_->disconnect(connection, data);
    }
    void drop(std::uint32_t connection, std::uint32_t data) override
    {
        observed_.dropped_silent_ms.push_back(inner_->silent_ms(connection));
        inner_->drop(connection, data);
    }
    std::optional<std::uint32_t> round_trip_ms(std::uint32_t connection) const override
    {
        return inner_->round_trip_ms(connection);
    }
    std::optional<std::uint64_t> silent_ms(std::uint32_t connection) const override
    {
        return inner_->silent_ms(connection);
    }
    void keep(std::uint32_t connection) override { inner_->keep(connection); }
    TransportStatistics statistics() const override { return inner_->statistics(); }

  private:
    std::unique_ptr<Transport> inner_;
    Observed& observed_;
};

// Opens ObservedTransports that note in `observed`, which must outlive them.
inline TransportFactory observed_transports(Observed& observed)
{
    return [&observed](TransportConfig const& config) {
        return std::make_unique<ObservedTransport>(config, observed);
    };
}

} // namespace varn::network::loopback
