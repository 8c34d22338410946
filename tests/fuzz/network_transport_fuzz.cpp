// The program's ENet transport between a host and up to three joiners, over the harness's own
// datagram network (tests/fuzz/network_fuzz/virtual_sockets.hpp) in virtual time: links that lose
// datagrams each way, hold them for a delay that reorders them, are cut for up to half a minute or
// lose only what acknowledges, and endpoints that stand still for up to twenty seconds. Nothing may
// throw out of an endpoint; what a reliable channel delivers comes once, whole and in order; an
// unacknowledged reliable command goes out again within a quarter of a second on a link whose round
// trip is short; a link ends, other than at a side's own word, only once nothing came over it for
// the timeout, and at the other side's word only once a disconnect came from it; and a connection
// the host answered is let go once it is silent for two seconds or six have passed, its answer sent
// again every quarter of a second until then.
#include "network/transport.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/script.hpp"
#include "tests/fuzz/network_fuzz/virtual_sockets.hpp"
#include "tests/fuzz/network_fuzz/wire_watch.hpp"

#include <array>
#include <cstdio>
#include <enet/enet.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace varn::fuzz {
namespace {

using namespace varn::network;
using wire::Address;

constexpr std::uint16_t host_port = 7000;
constexpr std::uint64_t timeout_ms = 12000;
constexpr std::size_t tick_limit = 4000;
constexpr std::uint64_t start_ms = 1000000;
constexpr std::uint64_t longest_stall_ms = 20000;
constexpr std::uint64_t longest_cut_ms = 30000;

std::uint32_t ipv4(std::string const& text)
{
    ENetAddress address{};
    enet_address_set_host_ip(&address, text.c_str());
    return address.host;
}

// A message's bytes: its number on its link, then bytes that follow from it.
std::vector<std::uint8_t> message(std::uint32_t number, std::size_t size)
{
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 4));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] =
            i < 4 ? static_cast<std::uint8_t>(number >> (8 * i)) : static_cast<std::uint8_t>(number * 31 + i);
    }
    return bytes;
}

struct Endpoint {
    std::unique_ptr<Transport> transport;
    Address at;
    std::uint64_t stalled_until = 0;
    std::map<std::uint32_t, std::uint32_t> sent;     // reliable messages queued, by connection
    std::map<std::uint32_t, std::uint32_t> expected; // the next reliable message's number, by connection
    std::map<std::uint32_t, Address> peers;          // by connection
};

void run(Script& script)
{
    wire::Network& network = wire::Network::shared();
    network.reset(start_ms, script.u8());
    wire::WireWatch watch(network, timeout_ms);
    network.set_observer(&watch);
    struct Detach {
        wire::Network& network;
        ~Detach() { network.set_observer(nullptr); }
    } const detach{network};

    std::size_t const joiners = 1 + script.u8() % 3;
    std::vector<Endpoint> endpoints(1 + joiners);
    auto const open = [&](std::string const& address, std::uint16_t port, std::size_t slots) {
        return must_not_throw("opening an endpoint", [&] {
            return Transport::create({address, port, slots, timeout_ms, 64, 0});
        });
    };
    endpoints[0].transport = open("127.0.0.1", host_port, 4);
    endpoints[0].at = {ipv4("127.0.0.1"), host_port};
    std::array<std::optional<std::uint32_t>, 4> link{}; // each joiner's connection, while it has one
    std::array<std::uint64_t, 4> cut_until{};
    auto const faults_of = [&](std::size_t j, bool up) {
        std::uint8_t const byte = script.u8();
        std::uint8_t const delay = script.u8();
        return wire::LinkFaults{
            static_cast<std::uint8_t>((byte & 0x1F) * 2), static_cast<std::uint16_t>(delay % 21),
            static_cast<std::uint16_t>((delay >> 5) * 2), false, up && (byte & 0x80) != 0};
        static_cast<void>(j);
    };
    std::array<std::pair<wire::LinkFaults, wire::LinkFaults>, 4> faults{};
    auto const apply_faults = [&](std::size_t j) {
        bool const cut = network.now() < cut_until[j];
        wire::LinkFaults up = faults[j].first;
        wire::LinkFaults down = faults[j].second;
        up.cut = up.cut || cut;
        down.cut = down.cut || cut;
        network.set_faults(endpoints[j].at.host, endpoints[0].at.host, up);
        network.set_faults(endpoints[0].at.host, endpoints[j].at.host, down);
    };
    auto const connect = [&](std::size_t j) {
        link[j] = must_not_throw("connect",
                                 [&] { return endpoints[j].transport->connect("127.0.0.1", host_port); });
        if (*link[j] == 0) {
            link[j].reset();
            return;
        }
        endpoints[j].peers[*link[j]] = endpoints[0].at;
        watch.begin(endpoints[j].at, endpoints[0].at);
    };
    for (std::size_t j = 1; j <= joiners; ++j) {
        std::string const address = "127.0.0." + std::to_string(1 + j);
        endpoints[j].transport = open(address, 0, 1);
        endpoints[j].at = {ipv4(address), endpoints[j].transport->port()};
        faults[j] = {faults_of(j, true), faults_of(j, false)};
        apply_faults(j);
        connect(j);
    }

    auto const service = [&](std::size_t e) {
        Endpoint& end = endpoints[e];
        std::vector<TransportEvent> const events =
            must_not_throw("a service", [&] { return end.transport->service(network.now()); });
        for (TransportEvent const& event : events) {
            if (event.kind == TransportEventKind::connected) {
                if (e == 0) {
                    for (std::size_t j = 1; j <= joiners; ++j) {
                        if (endpoints[j].at.host == event.address) {
                            end.peers[event.connection] = endpoints[j].at;
                        }
                    }
                }
                end.sent[event.connection] = 0;
                end.expected[event.connection] = 0;
            } else if (event.kind == TransportEventKind::received) {
                if (event.channel == 0) {
                    std::uint32_t& next = end.expected[event.connection];
                    std::uint32_t const number = event.bytes.size() >= 4
                                                     ? event.bytes[0] | event.bytes[1] << 8 |
                                                           event.bytes[2] << 16 |
                                                           static_cast<std::uint32_t>(event.bytes[3]) << 24
                                                     : ~0u;
                    if (number != next || event.bytes != message(number, event.bytes.size())) {
                        std::fprintf(stderr, "fuzz: reliable message %u came where %u was next\n", number,
                                     next);
                    }
                    fuzz::require(number == next && event.bytes == message(number, event.bytes.size()),
                                  "a reliable channel delivers each message once, whole and in order");
                    ++next;
                }
            } else {
                auto const peer = end.peers.find(event.connection);
                if (event.cause == DisconnectCause::timed_out && peer != end.peers.end()) {
                    watch.ended(end.at, peer->second);
                } else if (event.cause == DisconnectCause::remote && peer != end.peers.end()) {
                    watch.told(end.at, peer->second);
                }
                if (e != 0 && link[e] == event.connection) {
                    link[e].reset();
                }
            }
        }
        must_not_throw("a flush", [&] {
            end.transport->flush_mailboxes();
            return 0;
        });
        watch.serviced(end.at);
    };
    std::size_t ticks = 0;
    auto const tick = [&](std::uint64_t ms) {
        network.set_now(network.now() + ms);
        ++ticks;
        for (std::size_t j = 1; j <= joiners; ++j) {
            apply_faults(j);
        }
        for (std::size_t e = 0; e < endpoints.size(); ++e) {
            if (network.now() >= endpoints[e].stalled_until) {
                service(e);
            }
        }
    };
    // The connection of endpoint `e` to the joiner or host `j` picks.
    auto const connection_of = [&](std::size_t e, std::size_t j) -> std::optional<std::uint32_t> {
        if (e != 0) {
            return link[e];
        }
        for (auto const& [connection, peer] : endpoints[0].peers) {
            if (peer == endpoints[j].at) {
                return connection; // the latest, ids only grow
            }
        }
        return std::nullopt;
    };
    auto const joiner = [&] { return 1 + script.u8() % joiners; };

    while (ticks < tick_limit && !script.done()) {
        std::uint8_t const op = script.u8();
        switch (op % 8) {
        case 0:
        case 1:
            tick(1 + script.u8() % 48);
            break;
        case 2: {
            // Messages from the host to a joiner, or from a joiner to the host.
            std::size_t const j = joiner();
            bool const from_host = (op & 0x10) != 0;
            std::size_t const e = from_host ? 0 : j;
            std::uint8_t const channel = script.u8() % 3;
            std::size_t const size = 1 + script.u8() * 4u;
            int const copies = 1 + script.u8() % 16;
            std::optional<std::uint32_t> const connection = connection_of(e, j);
            if (!connection || network.now() < endpoints[e].stalled_until) {
                break;
            }
            for (int n = 0; n < copies; ++n) {
                std::uint32_t& number = endpoints[e].sent[*connection];
                std::vector<std::uint8_t> const bytes = message(channel == 0 ? number : 0, size);
                SendStatus const status = endpoints[e].transport->send(
                    *connection, channel, bytes.data(), bytes.size(), channel == 2 ? 0x100u + n % 8 : 0);
                number += channel == 0 && status == SendStatus::queued ? 1 : 0;
            }
            break;
        }
        case 3: {
            std::size_t const j = joiner();
            faults[j] = {faults_of(j, true), faults_of(j, false)};
            break;
        }
        case 4: {
            std::size_t const j = joiner();
            cut_until[j] = network.now() + std::min<std::uint64_t>(longest_cut_ms, (1 + script.u8()) * 120u);
            break;
        }
        case 5: {
            // An endpoint's program stands still: it neither sends nor takes anything.
            std::size_t const e = script.u8() % endpoints.size();
            endpoints[e].stalled_until =
                network.now() + std::min<std::uint64_t>(longest_stall_ms, (1 + script.u8()) * 80u);
            break;
        }
        case 6: {
            std::size_t const j = joiner();
            std::uint8_t const how = script.u8() % 3;
            if (network.now() < endpoints[j].stalled_until) {
                break;
            }
            if (!link[j]) {
                connect(j);
                break;
            }
            if (how < 2) {
                watch.closing(endpoints[j].at, endpoints[0].at);
            }
            if (how == 0) {
                endpoints[j].transport->disconnect(*link[j], 0);
            } else if (how == 1) {
                endpoints[j].transport->drop(*link[j], 0);
                link[j].reset();
            }
            break;
        }
        default:
            for (int i = 0; i < 25 && ticks < tick_limit; ++i) {
                tick(40);
            }
            break;
        }
    }
    // Everything sent is settled: the links heal and every endpoint runs for a while.
    for (std::size_t j = 1; j <= joiners; ++j) {
        faults[j] = {};
        cut_until[j] = 0;
    }
    for (Endpoint& end : endpoints) {
        end.stalled_until = 0;
    }
    for (int i = 0; i < 50; ++i) {
        tick(20);
    }
}

} // namespace
} // namespace varn::fuzz

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::Script script({data, size});
    varn::fuzz::run(script);
    return 0;
}
