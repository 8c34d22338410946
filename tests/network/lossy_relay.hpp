#pragma once

#include "network/transport.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <enet/enet.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace varn::network::loopback {

// A UDP relay on 127.0.0.1 between one client and a host port that loses a share of the datagrams
// each way, at random from a fixed seed, and holds each one it passes `delay_ms`: the wire of a
// lossy or slow link, pumped by the test. Its sockets are ENet's, which are the same on every
// platform.
class LossyRelay {
  public:
    LossyRelay(std::uint16_t host_port, double loss, std::uint32_t seed, std::uint64_t delay_ms = 0)
        : client_side_(open_socket()), host_side_(open_socket()), loss_(loss), random_(seed),
          delay_ms_(delay_ms)
    {
        host_ = loopback_address(host_port);
    }
    ~LossyRelay()
    {
        enet_socket_destroy(client_side_);
        enet_socket_destroy(host_side_);
        enet_deinitialize();
    }
    LossyRelay(LossyRelay const&) = delete;
    LossyRelay& operator=(LossyRelay const&) = delete;

    // The port the client connects to.
    std::uint16_t port() const
    {
        ENetAddress address{};
        enet_socket_get_address(client_side_, &address);
        return address.port;
    }

    // From now on for `ms`, everything the client sends is lost, but for its next `passing` datagrams.
    void cut_client(std::uint64_t now_ms, std::uint64_t ms, std::size_t passing = 0)
    {
        client_cut_until_ = now_ms + ms;
        passing_ = passing;
    }

    // From now on for `ms`, everything the host sends is lost.
    void cut_host(std::uint64_t now_ms, std::uint64_t ms) noexcept { host_cut_until_ = now_ms + ms; }

    // From now on each datagram is lost with this chance.
    void set_loss(double loss) noexcept
    {
        loss_ = loss;
        watch();
    }

    // From now on for `ms`, every datagram either way is lost: the link is down.
    void cut_both(std::uint64_t now_ms, std::uint64_t ms) noexcept
    {
        both_cut_until_ = now_ms + ms;
        watch();
    }

    // From now on, while `on`, every datagram of the client's that acknowledges anything is lost
    // (ENet puts acknowledgements first in a datagram); the others pass as the loss allows.
    void lose_acknowledgements(bool on) noexcept { lose_acknowledgements_ = on; }
    // The same for the host's datagrams.
    void lose_host_acknowledgements(bool on) noexcept { lose_host_acknowledgements_ = on; }

    // The longest time without a datagram passed on to the host, and without an acknowledgement,
    // since the loss last changed (up to the last pump).
    std::uint64_t longest_silence_to_host_ms() const noexcept { return longest(silence_); }
    std::uint64_t longest_unacknowledged_ms() const noexcept { return longest(unacknowledged_); }

    // From now on each datagram passed is held this long; never shorter than before, so that they
    // still leave in the order they came.
    void set_delay(std::uint64_t ms) noexcept { delay_ms_ = std::max(delay_ms_, ms); }

    // Forwards what waits on either side, losing each datagram with the relay's chance, and sends
    // on what was held long enough.
    void pump()
    {
        std::array<std::uint8_t, 2048> buffer{};
        for (;;) {
            ENetAddress from{};
            int const got = receive(client_side_, &from, buffer);
            if (got <= 0) {
                break;
            }
            client_ = from;
            has_client_ = true;
            if (clock_ms() < client_cut_until_) {
                if (passing_ == 0) {
                    ++lost_;
                    ++lost_to_host_;
                    continue;
                }
                --passing_;
            }
            forward(host_side_, buffer.data(), got, host_);
        }
        for (;;) {
            int const got = receive(host_side_, nullptr, buffer);
            if (got <= 0) {
                break;
            }
            if (has_client_) {
                forward(client_side_, buffer.data(), got, client_);
            }
        }
        std::uint64_t const now = clock_ms();
        last_pump_ms_ = now;
        while (!held_.empty() && held_.front().due_ms <= now) {
            Held const& h = held_.front();
            send(h.to_host ? host_side_ : client_side_, h.bytes.data(), h.bytes.size(),
                 h.to_host ? host_ : client_);
            held_.pop_front();
        }
    }

    std::uint64_t forwarded() const noexcept { return forwarded_; }
    // Of those, the datagrams the host sent.
    std::uint64_t forwarded_to_client() const noexcept { return forwarded_to_client_; }
    std::uint64_t lost() const noexcept { return lost_; }
    // Of those, the datagrams the client sent.
    std::uint64_t lost_to_host() const noexcept { return lost_to_host_; }

  private:
    // The longest gap between datagrams of a kind reaching the host.
    struct Gaps {
        std::uint64_t last_ms = 0;
        std::uint64_t longest_ms = 0;
        void mark(std::uint64_t ms)
        {
            longest_ms = std::max(longest_ms, ms - std::min(ms, last_ms));
            last_ms = ms;
        }
    };
    std::uint64_t longest(Gaps const& gaps) const noexcept
    {
        return std::max(gaps.longest_ms, last_pump_ms_ - std::min(last_pump_ms_, gaps.last_ms));
    }
    void watch() noexcept
    {
        last_pump_ms_ = clock_ms();
        silence_ = {last_pump_ms_, 0};
        unacknowledged_ = {last_pump_ms_, 0};
    }
    static ENetAddress loopback_address(std::uint16_t port)
    {
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        return address;
    }
    static ENetSocket open_socket()
    {
        // Paired with the destructor's enet_deinitialize, whichever socket fails.
        static_cast<void>(enet_initialize());
        ENetSocket const socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ENetAddress const address = loopback_address(0);
        if (socket == ENET_SOCKET_NULL || enet_socket_bind(socket, &address) != 0 ||
            enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1) != 0) {
            throw std::runtime_error("Unable to open the test relay");
        }
        return socket;
    }
    // The size of the datagram received into `buffer`, 0 when none waits, negative on an error.
    static int receive(ENetSocket socket, ENetAddress* from, std::array<std::uint8_t, 2048>& buffer)
    {
        ENetBuffer in{};
        in.data = buffer.data();
        in.dataLength = buffer.size();
        return enet_socket_receive(socket, from, &in, 1);
    }
    static void send(ENetSocket socket, std::uint8_t const* data, std::size_t size, ENetAddress const& to)
    {
        ENetBuffer out{};
        out.data = const_cast<std::uint8_t*>(data);
        out.dataLength = size;
        enet_socket_send(socket, &to, &out, 1);
    }
    // Whether an ENet datagram (no checksum, not compressed) begins with an acknowledgement.
    static bool acknowledges(std::uint8_t const* data, int size)
    {
        if (size < 2) {
            return false;
        }
        auto const field = static_cast<enet_uint16>((data[0] << 8) | data[1]);
        std::size_t const header = (field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0
                                       ? sizeof(ENetProtocolHeader)
                                       : offsetof(ENetProtocolHeader, sentTime);
        return static_cast<std::size_t>(size) > header &&
               (data[header] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE;
    }
    void forward(ENetSocket fd, std::uint8_t const* data, int size, ENetAddress const& to)
    {
        bool const to_host = fd == host_side_;
        bool const acknowledgement = to_host && acknowledges(data, size);
        bool const host_lost = !to_host && (clock_ms() < host_cut_until_ ||
                                            (lose_host_acknowledgements_ && acknowledges(data, size)));
        if (clock_ms() < both_cut_until_ || (acknowledgement && lose_acknowledgements_) || host_lost ||
            std::bernoulli_distribution(loss_)(random_)) {
            ++lost_;
            lost_to_host_ += to_host ? 1 : 0;
            return;
        }
        ++forwarded_;
        forwarded_to_client_ += to_host ? 0 : 1;
        if (to_host) {
            std::uint64_t const arrives = clock_ms() + delay_ms_;
            silence_.mark(arrives);
            if (acknowledgement) {
                unacknowledged_.mark(arrives);
            }
        }
        if (delay_ms_ != 0) {
            held_.push_back(
                {clock_ms() + delay_ms_, fd == host_side_, std::vector<std::uint8_t>(data, data + size)});
            return;
        }
        send(fd, data, static_cast<std::size_t>(size), to);
    }

    struct Held {
        std::uint64_t due_ms = 0;
        bool to_host = false;
        std::vector<std::uint8_t> bytes;
    };

    ENetSocket client_side_;
    ENetSocket host_side_;
    double loss_;
    std::mt19937 random_;
    ENetAddress host_{};
    ENetAddress client_{};
    bool has_client_ = false;
    std::size_t passing_ = 0;
    std::uint64_t client_cut_until_ = 0;
    std::uint64_t both_cut_until_ = 0;
    std::uint64_t host_cut_until_ = 0;
    std::uint64_t last_pump_ms_ = 0;
    Gaps silence_;
    Gaps unacknowledged_;
    bool lose_acknowledgements_ = false;
    bool lose_host_acknowledgements_ = false;
    std::uint64_t forwarded_ = 0;
    std::uint64_t forwarded_to_client_ = 0;
    std::uint64_t lost_ = 0;
    std::uint64_t lost_to_host_ = 0;
    std::uint64_t delay_ms_ = 0;
    std::deque<Held> held_; // in the order they are due: every one is held alike
};

} // namespace varn::network::loopback
