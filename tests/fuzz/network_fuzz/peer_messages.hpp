#pragma once

// What the LAN harness's peers send: join requests, the host's lobby settings, car states near a
// car's own, payloads of every kind from the input, and the next step of the protocol.

#include "network/message.hpp"
#include "simulation/motion.hpp"
#include "simulation/network_state.hpp"
#include "tests/fuzz/network_fuzz/script.hpp"
#include "tests/network/raw_peer.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn::fuzz {

inline constexpr std::uint32_t fingerprint = 0xF00D;

network::JoinRequest request(std::string name);
// The host's choice of track, weather (its top bit: a race of one lap; the next: two; else three)
// and the rest.
network::LobbySettings lobby_settings(Script& script);
// `base` with its speed along the ground (edge 0), its spin (1), its height above the ground (2), its
// depth below it (3) or how far the squared length of its row `axis` falls short of 1 (4) alone put
// at `scale` times what a received state may have, about `axis`.
simulation::NetworkBodyState edge_state(simulation::NetworkBodyState const& base, int edge, double scale,
                                        std::size_t axis);
// A car state near `base` (an actor's body as a mirror has it), a few fields moved by the input;
// or, when one of the changes says so, `base` with its speed, spin, height, depth below the ground or
// the length of a row alone put at eighths of the limits a car keeps, up to ten times them.
simulation::NetworkBodyState nearby_state(Script& script, simulation::NetworkBodyState const base);
// A payload of any kind with fields from the input, near what a peer in `peer`'s place would send;
// the encoder refuses what breaks a field's rule.
network::Payload make_payload(Script& script, network::loopback::RawPeer const& peer,
                              simulation::Motion const* body);
// Sends one message from `peer`: stamped as the peer would or with the input's numbers, on the
// input's channel, `copies` times. The encoder's refusals are the input's own mistakes.
void send_payload(Script& script, network::loopback::RawPeer& peer, network::Payload const& payload,
                  std::size_t copies);
// The next step of the protocol that a player in `peer`'s place would take.
void behave(network::loopback::RawPeer& peer, simulation::Motion const* body);

} // namespace varn::fuzz
