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

// An honest player's finish is placed at its own time: the honest joiner's finish, claiming no less
// than what the host's copy of its car took less the link's margin, that reached the host while
// the host still waited for a finish on its way (within 15 s of its time on the host's race clock,
// less 2 s of the clocks' slack), stands at the time it claimed, not raised behind a finish of a
// higher time placed meanwhile.
class HonestPlace {
  public:
    // After each tick of the host: the honest joiner's actor and the finish it published, the
    // host's race clock at most, and the least the copy of its car lets it claim.
    void require(network::LinkupRace const& race, std::uint8_t actor, std::optional<std::uint32_t> published,
                 std::uint64_t raced_ms, std::optional<double> floor_ms);

  private:
    std::uint32_t generation_ = 0;
    std::optional<std::uint64_t> taken_at_ms_; // the host's race clock when it first held the finish
    bool judged_ = false;
};

// Once the links are quiet, the honest joiner holds every gear and damage the host holds of the
// cars it does not drive (but of a car whose finish the host holds back), the host's finish order
// and its pause (when both race the same race).
void require_joiner_holds_host_race(NetworkRuntime const& host, NetworkRuntime const& honest,
                                    Mirror const& host_scene, Mirror const& honest_scene);

} // namespace varn::fuzz
