/*
 * Holds a peer's received rosters, player statuses and pauses to a bound that grows with the
 * host's updates, using the totals and tick stored at one pump as the baseline for the next.
 */
#include "tests/fuzz/network_fuzz/receiver.hpp"

#include "tests/fuzz/fuzz_support.hpp"

#include <algorithm>
#include <cstdio>

namespace varn::fuzz {

using namespace varn::network;
using varn::network::loopback::RawPeer;

void Receiver::take(RawPeer const& peer, std::size_t tick)
{
    // Two pumps at one tick still get one update's allowance. From tick 10 to 14 it is four
    // updates, so 12 rosters pass and 13 fail. A tick below `pumped_at` would wrap to a huge
    // allowance.
    std::size_t const updates = std::max<std::size_t>(1, tick - pumped_at);
    std::size_t const got_rosters = peer.received(Kind::roster) - rosters;
    std::size_t const got_statuses = peer.received(Kind::player_status) - statuses;
    std::size_t const got_pauses = peer.received(Kind::pause) - pauses;
    if (got_rosters > Announcements::rosters * updates || got_statuses > Announcements::statuses * updates ||
        got_pauses > Announcements::pauses * updates) {
        std::fprintf(stderr, "fuzz: in %zu updates a peer received %zu rosters, %zu statuses, %zu pauses\n",
                     updates, got_rosters, got_statuses, got_pauses);
        fuzz::require(false, "a peer receives a few announcements each update, however many requests");
    }
    pumped_at = tick;
    // Adding the differences brings the totals level with the peer's running counts, so nothing is
    // counted twice.
    rosters += got_rosters;
    statuses += got_statuses;
    pauses += got_pauses;
}

} // namespace varn::fuzz
