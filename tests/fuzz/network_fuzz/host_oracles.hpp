#pragma once

// What the host's run holds the host and its honest joiner to beyond each tick: the order of the
// race events the host relays, the order of its places, and what the joiner holds of the host's
// race once the links are quiet.

#include "network/network_runtime.hpp"
#include "tests/fuzz/network_fuzz/mirror.hpp"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace varn::fuzz {

// What the host relays of the others' race events reaches the honest joiner in each sender's own
// order: every car's gears, dents and finish as they were sent.
class RelayOrder {
  public:
    explicit RelayOrder(NetworkRuntime const& host) : host_(host) {}
    // A packet the honest joiner's endpoint is sent on `channel`.
    void watch(std::uint8_t channel, std::vector<std::uint8_t> const& bytes);

  private:
    NetworkRuntime const& host_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> relayed_; // generation, sender: sequence
};

// The host's places follow its times: no finish is placed behind one of a higher time.
void require_places_follow_times(network::LinkupRace const& race);

// Once the links are quiet, the honest joiner holds every gear and damage the host holds of the
// cars it does not drive (but of a car whose finish the host holds back), the host's finish order
// and its pause (when both race the same race).
void require_joiner_holds_host_race(NetworkRuntime const& host, NetworkRuntime const& honest,
                                    Mirror const& host_scene, Mirror const& honest_scene);

} // namespace varn::fuzz
