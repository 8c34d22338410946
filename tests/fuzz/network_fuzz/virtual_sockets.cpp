/*
 * Carries ENet's datagrams through memory instead of the system's sockets. The C functions at the
 * end translate ENet's types and pass each call to the one shared Network. There, send settles a
 * datagram's fate at once and files it in the destination's inbox under its arrival time, and
 * receive hands it out when the virtual clock has got that far. enet_host_create alone goes on to
 * the ENet function it replaces, to learn which host owns a socket. Time, random draws and
 * automatic ports come from Network's own state, so they follow from the seed and the order of
 * calls.
 */
#include "tests/fuzz/network_fuzz/virtual_sockets.hpp"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <enet/enet.h>

namespace varn::fuzz::wire {
namespace {

// What a socket holds unread at most, as the endpoints ask of the system.
constexpr std::size_t inbox_bytes = 256 * 1024;

// Walks the commands as ENet lays them out and stops at the first acknowledgement. A compressed
// datagram can't be walked and counts as carrying none.
bool carries_acknowledgement(std::vector<std::uint8_t> const& bytes)
{
    if (bytes.size() < 2) {
        return false;
    }
    std::uint16_t const field = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    if ((field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) {
        return false;
    }
    // The header is two bytes, or four when the sent time follows.
    std::size_t at = (field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
    while (at + sizeof(ENetProtocolCommandHeader) <= bytes.size()) {
        std::uint8_t const command = bytes[at] & ENET_PROTOCOL_COMMAND_MASK;
        std::size_t const size = enet_protocol_command_size(bytes[at]);
        if (command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) {
            return true;
        }
        // A size of zero marks no known command, and stepping on by it would not move the walk
        // forward.
        if (size == 0 || at + size > bytes.size()) {
            return false;
        }
        ENetProtocol protocol{};
        std::memcpy(&protocol, bytes.data() + at, size);
        // Message data follows the fixed part of a send command and must be skipped to reach the
        // next header: a reliable send at 4 with a fixed part of 6 and 10 bytes of data puts the
        // next command at 20.
        std::size_t data = 0;
        switch (command) {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            data = ENET_NET_TO_HOST_16(protocol.sendReliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            data = ENET_NET_TO_HOST_16(protocol.sendUnreliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            data = ENET_NET_TO_HOST_16(protocol.sendUnsequenced.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            data = ENET_NET_TO_HOST_16(protocol.sendFragment.dataLength);
            break;
        default:
            break;
        }
        at += size + data;
    }
    return false;
}

} // namespace

Network& Network::shared()
{
    // Never deleted, so sockets closed while the process exits still find it.
    static Network* const network = new Network();
    return *network;
}

void Network::reset(std::uint64_t now, std::uint64_t seed)
{
    now_ = now;
    // Always odd, hence never zero: the shifts and xors of next_random would stay at zero for
    // good.
    random_ = seed * 2 + 1;
    order_ = 0;
    seeds_ = 0;
    next_port_ = 40000;
    faults_.clear();
    // An observer has to be set again after each reset.
    observer_ = nullptr;
}

std::uint64_t Network::next_random()
{
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    return random_;
}

// Null both when no socket has the address and when its socket has no host attached yet.
_ENetHost* Network::host_at(Address at) const
{
    for (auto const& [socket, s] : sockets_) {
        if (s.at == at) {
            return s.host;
        }
    }
    return nullptr;
}

int Network::create()
{
    int const socket = next_socket_++;
    sockets_[socket] = Socket{};
    return socket;
}

int Network::bind(int socket, Address at)
{
    auto found = sockets_.find(socket);
    if (found == sockets_.end()) {
        return -1;
    }
    // Port 0 asks for any port, so the next in sequence is given, the first after a reset being
    // 40000.
    if (at.port == 0) {
        at.port = next_port_++;
    }
    for (auto const& [other, s] : sockets_) {
        if (other != socket && s.at == at) {
            return -1; // in use
        }
    }
    found->second.at = at;
    return 0;
}

Address Network::address(int socket) const
{
    auto const found = sockets_.find(socket);
    return found == sockets_.end() ? Address{} : found->second.at;
}

int Network::send(int socket, Address to, std::vector<std::uint8_t> bytes)
{
    auto const found = sockets_.find(socket);
    if (found == sockets_.end()) {
        return -1;
    }
    Address const from = found->second.at;
    int const size = static_cast<int>(bytes.size());
    if (observer_ != nullptr) {
        observer_->sent(from, to, bytes);
    }
    // Faults are looked up by sender and receiver in that order, so each direction has its own; a
    // pair without an entry gets a perfect link.
    LinkFaults const faults = [&] {
        auto const f = faults_.find({from.host, to.host});
        return f == faults_.end() ? LinkFaults{} : f->second;
    }();
    // The draw is 0 to 99, so 0 percent loses none and 100 loses all. A cut link skips the draw,
    // which shifts the random numbers later sends get.
    bool const lost = faults.cut || next_random() % 100 < faults.loss_percent ||
                      (faults.acknowledgements_lost && carries_acknowledgement(bytes));
    auto const destination = std::find_if(sockets_.begin(), sockets_.end(),
                                          [&](auto const& entry) { return entry.second.at == to; });
    // The inbox limit also counts datagrams still on their way. The sender is told the full size,
    // as it could not know of a loss.
    if (lost || destination == sockets_.end() || destination->second.bytes + bytes.size() > inbox_bytes) {
        return size; // gone, as a datagram goes
    }
    // The jitter's upper end is included: at time 1000, a delay of 20 and a jitter of 5 give an
    // arrival from 1020 to 1025.
    std::uint64_t const at =
        now_ + faults.delay_ms + (faults.jitter_ms != 0 ? next_random() % (faults.jitter_ms + 1u) : 0);
    if (observer_ != nullptr) {
        observer_->arrived(from, to, bytes, at);
    }
    Socket& s = destination->second;
    Datagram datagram{at, order_++, from, std::move(bytes)};
    s.bytes += datagram.bytes.size();
    // Keeps the inbox sorted by arrival, so receive need only look at its front. A datagram due at
    // 1021 goes ahead of an earlier one due at 1025; equal times keep the order of sending.
    auto const place =
        std::upper_bound(s.inbox.begin(), s.inbox.end(), datagram, [](auto const& a, auto const& b) {
            return a.at < b.at || (a.at == b.at && a.order < b.order);
        });
    s.inbox.insert(place, std::move(datagram));
    return size;
}

int Network::receive(int socket, Address& from, std::uint8_t* out, std::size_t room)
{
    auto const found = sockets_.find(socket);
    if (found == sockets_.end()) {
        return -1;
    }
    Socket& s = found->second;
    // Zero means nothing has arrived by now, and the call never blocks.
    if (s.inbox.empty() || s.inbox.front().at > now_) {
        return 0;
    }
    Datagram datagram = std::move(s.inbox.front());
    s.inbox.erase(s.inbox.begin());
    s.bytes -= datagram.bytes.size();
    // The datagram is already out of the inbox here, so one too large for the buffer is lost and
    // the observer is not told of a read.
    if (datagram.bytes.size() > room) {
        return -1; // truncated, as the system reports it
    }
    std::memcpy(out, datagram.bytes.data(), datagram.bytes.size());
    from = datagram.from;
    if (observer_ != nullptr) {
        observer_->read(datagram.from, s.at, datagram.bytes);
    }
    return static_cast<int>(datagram.bytes.size());
}

// Whatever the inbox still holds goes with the socket, and host_at no longer finds its host.
void Network::destroy(int socket)
{
    sockets_.erase(socket);
}

void Network::attach(int socket, _ENetHost* host)
{
    auto const found = sockets_.find(socket);
    if (found != sockets_.end()) {
        found->second.host = host;
    }
}

} // namespace varn::fuzz::wire

// ENet's sockets and clock, as the program's ENet library finds them first in the process.
using varn::fuzz::wire::Address;
using varn::fuzz::wire::Network;

extern "C" {

enet_uint32 enet_time_get(void)
{
    return static_cast<enet_uint32>(Network::shared().now());
}

// Ignored, so that only the harness moves the clock.
void enet_time_set(enet_uint32) {}

enet_uint32 enet_host_random_seed(void)
{
    return Network::shared().random_seed();
}

ENetHost* enet_host_create(ENetAddress const* address, size_t peers, size_t channels, enet_uint32 in,
                           enet_uint32 out)
{
    using Create = ENetHost* (*)(ENetAddress const*, size_t, size_t, enet_uint32, enet_uint32);
    // RTLD_NEXT finds the definition after this one; a plain call by name would come straight back
    // here.
    static auto const real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "enet_host_create"));
    ENetHost* const host = real(address, peers, channels, in, out);
    // The socket exists only once the real function has returned, so the host is attached
    // afterwards.
    if (host != nullptr) {
        Network::shared().attach(host->socket, host);
    }
    return host;
}

ENetSocket enet_socket_create(ENetSocketType type)
{
    return type == ENET_SOCKET_TYPE_DATAGRAM ? Network::shared().create() : ENET_SOCKET_NULL;
}

int enet_socket_bind(ENetSocket socket, ENetAddress const* address)
{
    // No address becomes port 0, for which bind picks a port.
    return Network::shared().bind(socket,
                                  address != nullptr ? Address{address->host, address->port} : Address{});
}

int enet_socket_get_address(ENetSocket socket, ENetAddress* address)
{
    Address const at = Network::shared().address(socket);
    address->host = at.host;
    address->port = at.port;
    return 0;
}

int enet_socket_listen(ENetSocket, int)
{
    return -1;
}

ENetSocket enet_socket_accept(ENetSocket, ENetAddress*)
{
    return ENET_SOCKET_NULL;
}

int enet_socket_connect(ENetSocket, ENetAddress const*)
{
    return -1;
}

int enet_socket_send(ENetSocket socket, ENetAddress const* address, ENetBuffer const* buffers, size_t count)
{
    // Joins the buffers, since they make up a single datagram.
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        auto const* data = static_cast<std::uint8_t const*>(buffers[i].data);
        bytes.insert(bytes.end(), data, data + buffers[i].dataLength);
    }
    return Network::shared().send(socket, Address{address->host, address->port}, std::move(bytes));
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t count)
{
    if (count != 1) {
        return -1;
    }
    Address from;
    int const got = Network::shared().receive(socket, from, static_cast<std::uint8_t*>(buffers[0].data),
                                              buffers[0].dataLength);
    // The sender's address is filled in only when data came; otherwise the caller's stays
    // untouched.
    if (got > 0 && address != nullptr) {
        address->host = from.host;
        address->port = from.port;
    }
    return got;
}

int enet_socket_wait(ENetSocket, enet_uint32* condition, enet_uint32)
{
    *condition = ENET_SOCKET_WAIT_RECEIVE; // the endpoints never wait: a receive finds what arrived
    return 0;
}

int enet_socketset_select(ENetSocket, ENetSocketSet*, ENetSocketSet*, enet_uint32)
{
    return 0;
}

// Options are accepted without effect; non-blocking mode, for one, needs nothing, as receive
// returns at once anyway.
int enet_socket_set_option(ENetSocket, ENetSocketOption, int)
{
    return 0;
}

int enet_socket_get_option(ENetSocket, ENetSocketOption, int* value)
{
    *value = 0;
    return 0;
}

int enet_socket_shutdown(ENetSocket, ENetSocketShutdown)
{
    return 0;
}

void enet_socket_destroy(ENetSocket socket)
{
    Network::shared().destroy(socket);
}

} // extern "C"
