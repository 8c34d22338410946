#pragma once

// What the endpoints' datagrams show of the transport's rules, watched on the harness's network:
// a reliable command that an endpoint sent over a connected link and that was not acknowledged is
// sent again within a quarter of a second while the link's round trip is short (twice the round
// trip and four of its deviations, when longer); and a link ends, other than at either side's
// word, only once nothing came over it for the timeout, or no acknowledgement came for twice it.

#include "tests/fuzz/network_fuzz/virtual_sockets.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <tuple>

namespace varn::fuzz::wire {

inline constexpr std::uint64_t lan_resend_ms = 250;

class WireWatch final : public Observer {
  public:
    explicit WireWatch(Network& network, std::uint64_t timeout_ms) : network_(network), timeout_ms_(timeout_ms) {}

    void sent(Address from, Address to, std::vector<std::uint8_t> const& bytes) override;
    void arrived(Address from, Address to, std::vector<std::uint8_t> const& bytes, std::uint64_t at) override;
    void read(Address from, Address to, std::vector<std::uint8_t> const& bytes) override;

    // A link starts anew at `at` (a connect asked, or a connection arrived): what came before is
    // another connection's.
    void begin(Address at, Address peer);
    // After a service of the endpoint at `at`: every command due was sent again.
    void serviced(Address at);
    // The endpoint at `at` was asked to close its link to `peer`: how it ends is its own doing.
    void closing(Address at, Address peer);
    // The endpoint at `at` reported the link to `peer` ended, other than at its own word.
    void ended(Address at, Address peer);

  private:
    using Key = std::tuple<Address, Address, std::uint8_t, std::uint16_t>; // from, to, channel, sequence
    struct Pending {
        std::uint64_t last_sent = 0;
        std::uint64_t bound = lan_resend_ms; // the longest wait the link's round trip allowed since
    };
    struct Link {
        std::uint64_t since = 0;
        std::uint64_t last_came = 0;
        std::uint64_t last_acknowledged = 0;
        bool closed_by_peer = false; // a disconnect came from the peer
        bool closed_here = false;    // the endpoint was asked to close it
    };
    Link& link(Address at, Address peer);
    void forget(Address from, Address to);

    Network& network_;
    std::uint64_t timeout_ms_;
    std::map<Key, Pending> pending_;
    std::set<Key> acknowledged_;
    std::map<std::pair<Address, Address>, Link> links_; // the receiving side, the sending side
    // Datagrams on their way: when each comes, and whether it carries an acknowledgement.
    std::map<std::pair<Address, Address>, std::vector<std::pair<std::uint64_t, bool>>> arrivals_;
};

} // namespace varn::fuzz::wire
