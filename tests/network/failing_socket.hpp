#pragma once

#include "network/transport.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace varn::network {

// An ENet endpoint whose socket stops working, as when the interface went down or a firewall
// refuses what leaves: the fault is asked before every service, and once it answers true the
// socket's descriptor names /dev/null from then on, so ENet's own sends and receives fail.
class FailingSocketTransport final : public Transport {
  public:
    FailingSocketTransport(TransportConfig const& config, std::function<bool()> fault)
        : inner_(Transport::create(config)), fault_(std::move(fault))
    {
    }

    std::uint16_t port() const noexcept override { return inner_->port(); }
    std::uint32_t connect(std::string const& address, std::uint16_t port) override
    {
        return inner_->connect(address, port);
    }
    SendStatus send(std::uint32_t connection, std::uint8_t channel, std::uint8_t const* bytes,
                    std::size_t size, std::uint32_t mailbox_key) override
    {
        return inner_->send(connection, channel, bytes, size, mailbox_key);
    }
    void flush_mailboxes() override { inner_->flush_mailboxes(); }
    std::vector<TransportEvent> service(std::uint64_t now_ms) override
    {
        if (!broken_ && fault_ && fault_()) {
            break_socket();
        }
        return inner_->service(now_ms);
    }
    void disconnect(std::uint32_t connection, std::uint32_t data) override
    {
        inner_->disconnect(connection, data);
    }
    void drop(std::uint32_t connection, std::uint32_t data) override { inner_->drop(connection, data); }
    std::optional<std::uint32_t> round_trip_ms(std::uint32_t connection) const override
    {
        return inner_->round_trip_ms(connection);
    }
    TransportStatistics statistics() const override { return inner_->statistics(); }

  private:
    // The endpoint's socket is the process's one UDP socket bound to its port.
    void break_socket()
    {
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            int const fd = std::atoi(entry.path().filename().c_str());
            struct stat info {};
            int type = 0;
            socklen_t type_size = sizeof type;
            sockaddr_in address{};
            socklen_t address_size = sizeof address;
            if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
                ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_DGRAM ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) != 0 ||
                address.sin_family != AF_INET || ntohs(address.sin_port) != inner_->port()) {
                continue;
            }
            int const stand_in = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (stand_in >= 0) {
                ::dup2(stand_in, fd);
                ::close(stand_in);
            }
            broken_ = true;
            return;
        }
    }

    std::unique_ptr<Transport> inner_;
    std::function<bool()> fault_;
    bool broken_ = false;
};

// Opens ENet endpoints whose sockets fail once `fault` answers true.
inline TransportFactory failing_sockets(std::function<bool()> fault)
{
    return [fault = std::move(fault)](TransportConfig const& config) -> std::unique_ptr<Transport> {
        return std::make_unique<FailingSocketTransport>(config, fault);
    };
}

} // namespace varn::network
