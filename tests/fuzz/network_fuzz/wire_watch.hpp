#pragma once

// What the endpoints' datagrams show of the transport's rules, watched on the harness's network:
// a reliable command that an endpoint sent over a connected link and that was not acknowledged is
// sent again within a quarter of a second while the link's round trip is short (twice the round
// trip and four of its deviations, when longer); a link ends, other than at either side's word,
// only once nothing came over it for the timeout, whatever waits for an acknowledgement; one ends at
// the other side's word only once a disconnect came from it; and a connection the host answered and
// that has not acknowledged the answer is let go within its limits, its answer sent again meanwhile.

#include "tests/fuzz/network_fuzz/virtual_sockets.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <tuple>

namespace varn::fuzz::wire {

inline constexpr std::uint64_t lan_resend_ms = 250;
// A connection the host answered and that has not acknowledged the answer is let go once nothing
// came from it for the first, or it came the second ago.
inline constexpr std::uint64_t half_made_silence_ms = 2000;
inline constexpr std::uint64_t half_made_most_ms = 6000;

class WireWatch final : public Observer {
  public:
    explicit WireWatch(Network& network, std::uint64_t timeout_ms)
        : network_(network), timeout_ms_(timeout_ms)
    {
    }

    void sent(Address from, Address to, std::vector<std::uint8_t> const& bytes) override;
    void arrived(Address from, Address to, std::vector<std::uint8_t> const& bytes, std::uint64_t at) override;
    void read(Address from, Address to, std::vector<std::uint8_t> const& bytes) override;

    // The endpoint at `at` asked for a link to `peer`.
    void begin(Address at, Address peer);
    // After a service of the endpoint at `at`: every command due was sent again.
    void serviced(Address at);
    // The endpoint at `at` was asked to close its link to `peer`: how it ends is its own doing.
    void closing(Address at, Address peer);
    // The endpoint at `at` reported a link to `peer` ended, other than at its own word: each of its
    // connections to `peer` that is gone since its last service ended so.
    void ended(Address at, Address peer);
    // The endpoint at `at` reported a link to `peer` ended at the peer's word: a disconnect came
    // from `peer` over one of its connections to it that is gone since its last service.
    void told(Address at, Address peer);

  private:
    // A datagram read for a connection the endpoint answered and that has not acknowledged it yet.
    void note_half_made_heard(Address from, Address to, std::vector<std::uint8_t> const& bytes);
    // After a service: no connection half made past its limits, and each one's answer sent again in time.
    void check_half_made(Address at);

    // A connection is told by ENet's connect id, which both its sides share: an address may hold a
    // connection it left without a word beside the one it asked for since, each numbering its
    // commands from the start.
    using Key = std::tuple<std::uint32_t, Address, std::uint8_t,
                           std::uint16_t>; // connection, from, channel, sequence
    struct Pending {
        Address to;
        std::uint64_t first_sent = 0;
        std::uint64_t last_sent = 0;
        std::uint64_t bound = lan_resend_ms; // the longest wait the link's round trip allowed since
        std::uint32_t length = 0;            // what it holds of the link's window
    };
    // One side's view of a connected link.
    struct Link {
        Address peer;
        std::uint64_t last_came = 0;
        std::uint64_t last_acknowledged = 0;
        bool closed_by_peer = false; // a disconnect came from the peer
        bool closed_here = false;    // the endpoint was asked to close it
    };
    using LinkKey = std::pair<Address, std::uint32_t>; // the side, the connection

    Network& network_;
    std::uint64_t timeout_ms_;
    std::map<Key, Pending> pending_;
    std::set<Key> acknowledged_;
    std::map<LinkKey, Link> links_;                 // each connected link, as of its side's last service
    std::set<std::pair<Address, Address>> closing_; // links asked closed since they were asked for
    // By side and peer: a disconnect came during the side's service over a connection that was not
    // connected at its last service.
    std::set<std::pair<Address, Address>> told_unseen_;
    struct HalfMade {
        std::uint64_t since_ms = 0; // the first service that found it
        std::uint64_t heard_ms = 0;
    };
    std::map<std::pair<Address, std::uint32_t>, HalfMade> half_made_;     // by side and connect id
    std::map<std::pair<Address, std::uint32_t>, std::uint64_t> answered_; // the answer's last send
};

} // namespace varn::fuzz::wire
