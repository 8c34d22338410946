#pragma once

// A datagram network in the harness's own hands, under the real ENet endpoints of the program:
// this file's library stands in for ENet's sockets and clock (the program's ENet library calls
// them through the dynamic linker, so those defined here win), so that a run is deterministic and
// its time virtual. Links lose datagrams each way at their own rate, hold them for a delay with a
// jitter that reorders them, can be cut, or lose only the datagrams that carry acknowledgements.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct _ENetHost;

namespace varn::fuzz::wire {

// An IPv4 address and port, as ENet holds them (the address in network order).
struct Address {
    std::uint32_t host = 0;
    std::uint16_t port = 0;
    auto operator<=>(Address const&) const = default;
};

// One direction of the link between the host's address and another.
struct LinkFaults {
    std::uint8_t loss_percent = 0;
    std::uint16_t delay_ms = 0;
    std::uint16_t jitter_ms = 0;
    bool cut = false;
    bool acknowledgements_lost = false; // every datagram that carries one is lost
};

class Observer {
  public:
    virtual ~Observer() = default;
    // A datagram an endpoint sent, before the link decides its fate.
    virtual void sent(Address from, Address to, std::vector<std::uint8_t> const& bytes) = 0;
    // A datagram reached an endpoint's socket, at `at`.
    virtual void arrived(Address from, Address to, std::vector<std::uint8_t> const& bytes,
                         std::uint64_t at) = 0;
    // An endpoint read a datagram from its socket.
    virtual void read(Address from, Address to, std::vector<std::uint8_t> const& bytes) = 0;
};

struct Datagram {
    std::uint64_t at = 0;
    std::uint64_t order = 0;
    Address from;
    std::vector<std::uint8_t> bytes;
};

class Network {
  public:
    // The one network of the process, empty and at a fixed time at the start of every input.
    static Network& shared();
    void reset(std::uint64_t now, std::uint64_t seed);

    std::uint64_t now() const noexcept { return now_; }
    void set_now(std::uint64_t now) noexcept { now_ = now; }
    // The faults from `host` to the address `to` (hosts in network order).
    void set_faults(std::uint32_t from, std::uint32_t to, LinkFaults faults) { faults_[{from, to}] = faults; }
    void set_observer(Observer* observer) noexcept { observer_ = observer; }
    // The ENet host whose socket is bound at `at`, if any.
    _ENetHost* host_at(Address at) const;

    // ENet's calls.
    int create();
    int bind(int socket, Address at);
    Address address(int socket) const;
    int send(int socket, Address to, std::vector<std::uint8_t> bytes);
    int receive(int socket, Address& from, std::uint8_t* out, std::size_t room);
    void destroy(int socket);
    void attach(int socket, _ENetHost* host);
    std::uint32_t random_seed() noexcept { return static_cast<std::uint32_t>(++seeds_ * 2654435761u); }

  private:
    struct Socket {
        Address at;
        std::vector<Datagram> inbox; // by arrival
        std::size_t bytes = 0;
        _ENetHost* host = nullptr;
    };
    std::uint64_t next_random();
    void deliver();

    std::uint64_t now_ = 0;
    std::uint64_t random_ = 1;
    std::uint64_t order_ = 0;
    std::uint64_t seeds_ = 0;
    int next_socket_ = 1000;
    std::uint16_t next_port_ = 40000;
    std::map<int, Socket> sockets_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, LinkFaults> faults_;
    std::vector<std::pair<Address, Datagram>> in_flight_;
    Observer* observer_ = nullptr;
};

} // namespace varn::fuzz::wire
