#include "tests/fuzz/network_fuzz/wire_watch.hpp"

#include "tests/fuzz/fuzz_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <optional>
#include <string>

namespace varn::fuzz::wire {
namespace {

struct Command {
    std::uint8_t command = 0; // with its flags
    std::uint8_t channel = 0;
    std::uint16_t sequence = 0;
    ENetProtocol body{};
};

// The commands of a datagram, as far as they parse.
std::vector<Command> commands_of(std::vector<std::uint8_t> const& bytes)
{
    std::vector<Command> out;
    if (bytes.size() < 2) {
        return out;
    }
    std::uint16_t const field = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    if ((field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) {
        return out;
    }
    std::size_t at = (field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
    while (at + sizeof(ENetProtocolCommandHeader) <= bytes.size()) {
        std::size_t const size = enet_protocol_command_size(bytes[at]);
        if (size == 0 || at + size > bytes.size()) {
            break;
        }
        Command c;
        std::memcpy(&c.body, bytes.data() + at, size);
        c.command = c.body.header.command;
        c.channel = c.body.header.channelID;
        c.sequence = ENET_NET_TO_HOST_16(c.body.header.reliableSequenceNumber);
        std::size_t data = 0;
        switch (c.command & ENET_PROTOCOL_COMMAND_MASK) {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            data = ENET_NET_TO_HOST_16(c.body.sendReliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            data = ENET_NET_TO_HOST_16(c.body.sendUnreliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            data = ENET_NET_TO_HOST_16(c.body.sendUnsequenced.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            data = ENET_NET_TO_HOST_16(c.body.sendFragment.dataLength);
            break;
        default:
            break;
        }
        out.push_back(c);
        at += size + data;
    }
    return out;
}

// The bytes of a message a command carries, which ENet counts against the link's window.
std::uint32_t fragment_length(Command const& c)
{
    switch (c.command & ENET_PROTOCOL_COMMAND_MASK) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        return ENET_NET_TO_HOST_16(c.body.sendReliable.dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        return ENET_NET_TO_HOST_16(c.body.sendFragment.dataLength);
    default:
        return 0;
    }
}

// The header's peer id and session of a datagram.
struct Header {
    std::uint16_t id = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    std::uint8_t session = 0;
};

Header header_of(std::vector<std::uint8_t> const& bytes)
{
    std::uint16_t const field = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    return {static_cast<std::uint16_t>(field &
                                       ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK)),
            static_cast<std::uint8_t>((field & ENET_PROTOCOL_HEADER_SESSION_MASK) >>
                                      ENET_PROTOCOL_HEADER_SESSION_SHIFT)};
}

// The peer of the endpoint at `to` that takes a datagram from `from`, as ENet reads its header:
// none for a connection given up, or for an earlier one of the address.
ENetPeer const* receiving_peer(Network const& network, Address from, Address to,
                               std::vector<std::uint8_t> const& bytes)
{
    ENetHost const* host = network.host_at(to);
    if (host == nullptr || bytes.size() < 2) {
        return nullptr;
    }
    Header const header = header_of(bytes);
    if (header.id >= host->peerCount) {
        return nullptr;
    }
    ENetPeer const& peer = host->peers[header.id];
    if (peer.state == ENET_PEER_STATE_CONNECTING) {
        for (Command const& c : commands_of(bytes)) {
            if ((c.command & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT &&
                c.body.verifyConnect.connectID != peer.connectID) {
                return nullptr; // the answer to an earlier try, given up since
            }
        }
    }
    bool const taken =
        peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_ZOMBIE &&
        peer.address.host == from.host && peer.address.port == from.port &&
        (peer.outgoingPeerID >= ENET_PROTOCOL_MAXIMUM_PEER_ID || header.session == peer.incomingSessionID);
    return taken ? &peer : nullptr;
}

bool connected(ENetPeer const& peer)
{
    return peer.state == ENET_PEER_STATE_CONNECTED || peer.state == ENET_PEER_STATE_DISCONNECT_LATER;
}

// The endpoint at `at`'s peer of the connection `connect_id`, while it is connected.
ENetPeer const* connected_peer(Network const& network, Address at, std::uint32_t connect_id)
{
    ENetHost const* host = network.host_at(at);
    for (std::size_t i = 0; host != nullptr && i < host->peerCount; ++i) {
        if (connected(host->peers[i]) && host->peers[i].connectID == connect_id) {
            return &host->peers[i];
        }
    }
    return nullptr;
}

// The connected peers of the endpoint at `from` that may have put reliable command `c` on the wire
// to `to` just now: ENet stamps a command with the service's time as it sends it. An address may
// have two connections at once (one it left without a word, and the one it asked for since), which
// the datagram's header tells apart when their commands' numbers meet, unless both have the other
// side's same peer id and session (a 2-bit count): then each sent its command of that number in
// this service, and both are credited with it.
std::vector<ENetPeer const*> sending_peers(Network const& network, Address from, Address to,
                                           std::vector<std::uint8_t> const& bytes, Command const& c)
{
    ENetHost* host = network.host_at(from);
    std::vector<ENetPeer const*> found;
    if (host == nullptr) {
        return found;
    }
    Header const header = header_of(bytes);
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer& peer = host->peers[i];
        if (!connected(peer) || peer.address.host != to.host || peer.address.port != to.port ||
            peer.outgoingPeerID != header.id ||
            (peer.outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID &&
             peer.outgoingSessionID != header.session)) {
            continue;
        }
        for (ENetListIterator it = enet_list_begin(&peer.sentReliableCommands);
             it != enet_list_end(&peer.sentReliableCommands); it = enet_list_next(it)) {
            auto const* command = reinterpret_cast<ENetOutgoingCommand const*>(it);
            if (command->command.header.channelID == c.channel &&
                command->reliableSequenceNumber == c.sequence && command->sentTime == host->serviceTime) {
                found.push_back(&peer);
            }
        }
    }
    return found;
}

// Whether ENet holds back the peer's queued reliable command `channel`/`sequence` for the window: a
// pass over the peer's queue sends none after the first that the window has no room for.
bool held_for_window(ENetPeer const& peer, std::uint8_t channel, std::uint16_t sequence, std::uint32_t window)
{
    auto& queue = const_cast<ENetList&>(peer.outgoingCommands);
    for (ENetListIterator it = enet_list_begin(&queue); it != enet_list_end(&queue);
         it = enet_list_next(it)) {
        auto const* command = reinterpret_cast<ENetOutgoingCommand const*>(it);
        if ((command->command.header.command & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) == 0 ||
            command->packet == nullptr) {
            continue;
        }
        if (peer.reliableDataInTransit + command->fragmentLength > window) {
            return true;
        }
        if (command->command.header.channelID == channel && command->reliableSequenceNumber == sequence) {
            return false;
        }
    }
    return false;
}

std::string text(Address a)
{
    auto const* b = reinterpret_cast<std::uint8_t const*>(&a.host);
    return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' +
           std::to_string(b[3]) + ':' + std::to_string(a.port);
}

// How long before `now` the moment `then` was, as a finding says it.
std::string ago(std::uint64_t now, std::uint64_t then)
{
    return std::to_string(now - then) + " ms";
}

} // namespace

void WireWatch::begin(Address at, Address peer)
{
    closing_.erase({at, peer});
}

void WireWatch::closing(Address at, Address peer)
{
    closing_.insert({at, peer});
    for (auto& [key, l] : links_) {
        if (key.first == at && l.peer == peer) {
            l.closed_here = true;
        }
    }
}

void WireWatch::sent(Address from, Address to, std::vector<std::uint8_t> const& bytes)
{
    std::uint64_t const now = network_.now();
    for (Command const& c : commands_of(bytes)) {
        if ((c.command & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT) {
            answered_[{from, c.body.verifyConnect.connectID}] = now;
        }
        if ((c.command & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) == 0) {
            continue;
        }
        // None for a connect, its answer, or a command of a link not connected.
        for (ENetPeer const* peer : sending_peers(network_, from, to, bytes, c)) {
            Key const key{peer->connectID, from, c.channel, c.sequence};
            if (acknowledged_.contains(key)) {
                continue; // sent again before its acknowledgement was read
            }
            auto const [entry, first] = pending_.try_emplace(key);
            Pending& p = entry->second;
            p.first_sent = first ? now : p.first_sent;
            p.to = to;
            p.last_sent = now;
            p.length = fragment_length(c);
        }
    }
}

void WireWatch::arrived(Address, Address, std::vector<std::uint8_t> const&, std::uint64_t) {}

void WireWatch::read(Address from, Address to, std::vector<std::uint8_t> const& bytes)
{
    note_half_made_heard(from, to, bytes);
    ENetPeer const* peer = receiving_peer(network_, from, to, bytes);
    if (peer == nullptr) {
        return;
    }
    // What ENet takes for a connection counts as heard from it when the endpoint reads it, as the
    // transport counts it.
    auto const l = links_.find({to, peer->connectID});
    if (l != links_.end()) {
        l->second.last_came = network_.now();
    }
    for (Command const& c : commands_of(bytes)) {
        std::uint8_t const kind = c.command & ENET_PROTOCOL_COMMAND_MASK;
        if (kind == ENET_PROTOCOL_COMMAND_DISCONNECT) {
            if (l != links_.end()) {
                l->second.closed_by_peer = true;
            } else {
                // Connected during this service, and told to close within it.
                told_unseen_.insert({to, Address{peer->address.host, peer->address.port}});
            }
        }
        if (kind == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) {
            if (l != links_.end()) {
                l->second.last_acknowledged = network_.now();
            }
            // Acknowledges what `to` sent `from` over this connection: it is sent no more once read.
            Key const key{peer->connectID, to, c.channel,
                          ENET_NET_TO_HOST_16(c.body.acknowledge.receivedReliableSequenceNumber)};
            pending_.erase(key);
            acknowledged_.insert(key);
        }
    }
}

void WireWatch::serviced(Address at)
{
    std::uint64_t const now = network_.now();
    std::erase_if(told_unseen_, [at](auto const& e) { return e.first == at; });
    // The links connected now: those gone without a word of the endpoint's are forgotten.
    ENetHost const* host = network_.host_at(at);
    std::erase_if(links_, [&](auto const& e) {
        return e.first.first == at && connected_peer(network_, at, e.first.second) == nullptr;
    });
    for (std::size_t i = 0; host != nullptr && i < host->peerCount; ++i) {
        ENetPeer const& peer = host->peers[i];
        if (connected(peer) && !links_.contains({at, peer.connectID})) {
            Address const other{peer.address.host, peer.address.port};
            links_[{at, peer.connectID}] = Link{other, now, now, false, closing_.contains({at, other})};
        }
    }
    check_half_made(at);
    for (auto it = pending_.begin(); it != pending_.end();) {
        auto const& [connect_id, from, channel, sequence] = it->first;
        if (from != at) {
            ++it;
            continue;
        }
        ENetPeer const* peer = connected_peer(network_, from, connect_id);
        if (peer == nullptr) {
            it = pending_.erase(it); // the link is closing or gone: no resend is owed
            continue;
        }
        Pending& p = it->second;
        p.bound = std::max<std::uint64_t>(
            {p.bound, lan_resend_ms, 2ull * (peer->roundTripTime + 4ull * peer->roundTripTimeVariance)});
        // A service resends what is due, so a command waits at most its wait and the time to the next
        // service; ENet holds back one that the window has no room for until acknowledgements come,
        // and every one queued behind it.
        std::uint32_t const window = std::max<std::uint32_t>(
            peer->mtu, peer->packetThrottle * peer->windowSize / ENET_PEER_PACKET_THROTTLE_SCALE);
        bool const room = peer->reliableDataInTransit + p.length <= window &&
                          !held_for_window(*peer, channel, sequence, window);
        if (room && now - p.last_sent > 2 * p.bound) {
            std::fprintf(stderr,
                         "fuzz: %s sent reliable command %u of channel %u to %s %llu ms ago and not since, "
                         "the round trip %u ms (deviation %u), %u bytes in transit of a window of %u\n",
                         text(from).c_str(), sequence, channel, text(p.to).c_str(),
                         static_cast<unsigned long long>(now - p.last_sent), peer->roundTripTime,
                         peer->roundTripTimeVariance, peer->reliableDataInTransit, window);
            fuzz::require(false, "an unacknowledged reliable command is sent again within its resend wait");
        }
        ++it;
    }
}

void WireWatch::note_half_made_heard(Address from, Address to, std::vector<std::uint8_t> const& bytes)
{
    ENetHost const* host = network_.host_at(to);
    if (host == nullptr || bytes.size() < 2) {
        return;
    }
    // A datagram for a connection still being made: over its peer id, or a connect asked again
    // (from no peer yet), which names its connect id.
    Header const header = header_of(bytes);
    std::optional<std::uint32_t> connect_id;
    if (header.id < host->peerCount) {
        ENetPeer const& peer = host->peers[header.id];
        if (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT &&
            (peer.outgoingPeerID >= ENET_PROTOCOL_MAXIMUM_PEER_ID ||
             header.session == peer.incomingSessionID)) {
            connect_id = peer.connectID;
        }
    } else if (header.id == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        for (Command const& c : commands_of(bytes)) {
            if ((c.command & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT) {
                connect_id = c.body.connect.connectID;
            }
        }
    }
    bool asking_again = false;
    for (std::size_t i = 0; connect_id && i < host->peerCount; ++i) {
        ENetPeer const& peer = host->peers[i];
        if (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && peer.connectID == *connect_id &&
            peer.address.host == from.host && peer.address.port == from.port) {
            half_made_[{to, peer.connectID}].heard_ms = network_.now();
            asking_again = true;
        }
    }
    if (connect_id && !asking_again && header.id == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        // A connect whose connection is gone (ENet lets one go whose answer is never acknowledged,
        // within a service) is a new arrival, though it repeats the connect id.
        half_made_.erase({to, *connect_id});
        answered_.erase({to, *connect_id});
    }
}

void WireWatch::check_half_made(Address at)
{
    std::uint64_t const now = network_.now();
    ENetHost const* host = network_.host_at(at);
    std::map<std::pair<Address, std::uint32_t>, HalfMade> still;
    for (std::size_t i = 0; host != nullptr && i < host->peerCount; ++i) {
        ENetPeer const& peer = host->peers[i];
        if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
            continue;
        }
        auto const key = std::make_pair(at, peer.connectID);
        auto const found = half_made_.find(key);
        HalfMade h =
            found != half_made_.end() && found->second.since_ms != 0 ? found->second : HalfMade{now, now};
        h.heard_ms = found != half_made_.end() ? std::max(h.heard_ms, found->second.heard_ms) : h.heard_ms;
        still[key] = h;
        Address const other{peer.address.host, peer.address.port};
        if (now - h.since_ms >= half_made_most_ms || now - h.heard_ms >= half_made_silence_ms) {
            std::fprintf(stderr,
                         "fuzz: %s holds a half-made connection of %s, %s since it came and %s since it "
                         "was heard from\n",
                         text(at).c_str(), text(other).c_str(), ago(now, h.since_ms).c_str(),
                         ago(now, h.heard_ms).c_str());
            fuzz::require(false, "a half-made connection is let go after two seconds' silence or six in all");
        }
        // The answer to a connect goes out again every quarter second until it is acknowledged.
        auto const answer = answered_.find(key);
        if (answer != answered_.end() && now - answer->second > 2 * lan_resend_ms) {
            std::fprintf(stderr, "fuzz: %s answered the connect of %s %llu ms ago and not since\n",
                         text(at).c_str(), text(other).c_str(),
                         static_cast<unsigned long long>(now - answer->second));
            fuzz::require(false, "the answer to a connect is sent again within its resend wait");
        }
    }
    std::erase_if(half_made_, [at](auto const& e) { return e.first.first == at; });
    half_made_.merge(still);
    std::erase_if(answered_,
                  [&](auto const& e) { return e.first.first == at && !half_made_.contains(e.first); });
}

void WireWatch::ended(Address at, Address peer)
{
    std::uint64_t const now = network_.now();
    // The event names no ENet connection, and the address may have lost another within the same
    // service at the endpoint's own word (let go for its new connect): the time-out is one of
    // them, and takes a silent one. Whatever came counts, acknowledgement or not: a link that
    // still carries is kept however long what it was sent waits for its acknowledgement.
    auto heard = links_.end();
    for (auto it = links_.begin(); it != links_.end(); ++it) {
        auto const& [link_key, l] = *it;
        if (link_key.first != at || l.peer != peer ||
            connected_peer(network_, at, link_key.second) != nullptr || l.closed_by_peer || l.closed_here) {
            continue;
        }
        if (now - l.last_came >= timeout_ms_) {
            links_.erase(it);
            return;
        }
        heard = heard == links_.end() ? it : heard;
    }
    if (heard != links_.end()) {
        Link const& l = heard->second;
        std::fprintf(stderr,
                     "fuzz: %s gave up its link to %s, over which something came %s before, an "
                     "acknowledgement %s before\n",
                     text(at).c_str(), text(peer).c_str(), ago(now, l.last_came).c_str(),
                     ago(now, l.last_acknowledged).c_str());
        fuzz::require(false, "a link ends only once nothing came over it for the timeout");
    }
}

void WireWatch::told(Address at, Address peer)
{
    bool judged = false;
    // A connection that came and was told to close within one service was never seen connected.
    bool said = told_unseen_.contains({at, peer});
    for (auto const& [link_key, l] : links_) {
        if (link_key.first != at || l.peer != peer ||
            connected_peer(network_, at, link_key.second) != nullptr || l.closed_here) {
            continue;
        }
        judged = true;
        said = said || l.closed_by_peer;
    }
    if (judged && !said) {
        std::fprintf(
            stderr,
            "fuzz: %s reported its link to %s ended at the peer's word, but no disconnect came from it\n",
            text(at).c_str(), text(peer).c_str());
    }
    fuzz::require(!judged || said,
                  "a link ends at the other side's word only once a disconnect came from it");
}

} // namespace varn::fuzz::wire
