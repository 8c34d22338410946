#include "tests/fuzz/network_fuzz/peer_messages.hpp"

#include "network/codec.hpp"
#include "tests/fuzz/network_fuzz/car_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::fuzz {

using namespace varn::network;
using varn::network::loopback::RawPeer;
namespace sim = varn::simulation;

namespace {

void add(std::int32_t& value, std::int32_t delta)
{
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(delta));
}

} // namespace

sim::NetworkBodyState edge_state(sim::NetworkBodyState const& base, int edge, double scale, std::size_t axis)
{
    auto const fixed = [](double v) { return static_cast<std::int32_t>(std::lround(v * 65536)); };
    sim::NetworkBodyState state = base;
    if (edge == 0) {
        // Along the ground: a climb at such a speed lies beyond the band.
        state.velocity = {};
        state.velocity[axis == 1 ? 0 : axis] = fixed(speed_limit * scale);
    } else if (edge == 1) {
        state.angular_velocity = {};
        state.angular_velocity[axis] = fixed(spin_limit * scale);
    } else if (edge <= 3) {
        auto const& p = base.position;
        std::optional<std::int32_t> const ground = track().surface->height_nearest(p[0], p[2], p[1]);
        state.position[1] =
            ground.value_or(p[1]) + (edge == 2 ? fixed(band_top * scale / 4) : -fixed(band_foot * scale));
    } else {
        // A row shortened: its squared length short of 1 by `scale` eighths, the received state's
        // own tolerance.
        double const squared = std::max(0.0, 1 - scale / 8);
        for (std::size_t c = 0; c < 3; ++c) {
            std::int32_t& v = state.orientation[3 * axis + c];
            v = static_cast<std::int32_t>(std::lround(v * std::sqrt(squared)));
        }
    }
    return state;
}

JoinRequest request(std::string name)
{
    return JoinRequest{fingerprint, std::move(name), 0, false, 2};
}

// The host's choice of track, weather (its top bit: a race of one lap; the next: two; else three)
// and the rest.
LobbySettings lobby_settings(Script& script)
{
    auto const track = static_cast<std::uint8_t>(script.u8() % 10);
    std::uint8_t const weather = script.u8();
    std::uint8_t const laps = weather & 0x80 ? 1 : weather & 0x40 ? 2 : 3;
    bool const computers = script.flag();
    return LobbySettings{0, track, static_cast<std::uint8_t>(weather % 6), laps, computers, script.flag()};
}

// A car state near `base` (an actor's body as a mirror has it), a few fields moved by the input;
// or, when one of the changes says so, `base` with its speed, spin, height, depth below the ground or
// the length of a row alone put at eighths of the limits a car keeps, up to ten times them.
sim::NetworkBodyState nearby_state(Script& script, sim::NetworkBodyState const base)
{
    sim::NetworkBodyState state = base;
    std::optional<sim::NetworkBodyState> edge;
    for (int n = script.u8() % 4; n > 0; --n) {
        std::int32_t const size = static_cast<std::int8_t>(script.u8());
        std::int32_t const delta = size * (1 << (script.u8() % 24));
        std::uint8_t const field = script.u8() % 11;
        if (field >= 6) {
            double const scale = (1 + (size & 0x7F) % 80) / 8.0;
            edge = edge_state(base, field - 6, scale, script.u8() % 3);
            continue;
        }
        switch (field) {
        case 0:
            add(state.position[script.u8() % 3], delta);
            break;
        case 1:
            add(state.velocity[script.u8() % 3], delta);
            break;
        case 2:
            add(state.angular_velocity[script.u8() % 3], delta);
            break;
        case 3:
            add(state.orientation[script.u8() % 9], delta);
            break;
        case 4:
            state.engine_speed += static_cast<std::uint32_t>(delta);
            break;
        default:
            state.steering_angle = static_cast<std::uint16_t>(state.steering_angle + delta);
            break;
        }
    }
    return edge.value_or(state);
}

// A payload of any kind with fields from the input, near what a peer in `peer`'s place would send;
// the encoder refuses what breaks a field's rule.
Payload make_payload(Script& script, RawPeer const& peer, sim::Motion const* body)
{
    std::uint8_t const actor = script.flag() ? peer.actor() : script.u8() % 9;
    switch (script.u8() % 20) {
    case 0:
        return request(script.flag() ? "EVIL" : "");
    case 1:
        return JoinAccept{script.u8(), script.u8(), peer.roster_revision(), peer.settings_revision()};
    case 2:
        return SessionEnd{static_cast<EndReason>(script.u8() % 12)};
    case 3: {
        Roster roster{peer.roster_revision() + script.u8() % 3, {}};
        for (int n = 1 + script.u8() % 8; n > 0; --n) {
            roster.entries.push_back(RosterEntry{script.u8() % 10u, "R", 0, false, script.flag(), 2});
        }
        return roster;
    }
    case 4:
        return LobbySettings{peer.settings_revision() + script.u8() % 3,
                             static_cast<std::uint8_t>(script.u8() % 10),
                             static_cast<std::uint8_t>(script.u8() % 6),
                             3,
                             script.flag(),
                             script.flag()};
    case 5:
        return CarChoice{static_cast<std::uint8_t>(script.u8() % 10), script.flag()};
    case 6:
        return Ready{peer.settings_revision() + script.u8() % 2, peer.roster_revision() + script.u8() % 2,
                     script.flag()};
    case 7: {
        RaceStart start{peer.roster_revision(), peer.settings_revision(), script.u32(), {}};
        for (std::uint8_t n = 1 + script.u8() % 8, i = 0; i < n; ++i) {
            start.grid.push_back(i);
        }
        return start;
    }
    case 8:
        return Leave{};
    case 9:
        return Loaded{};
    case 10:
        return GridReady{};
    case 11: {
        sim::NetworkControls controls = body != nullptr ? body->network_controls() : sim::NetworkControls{};
        if (script.flag()) {
            controls.throttle = script.u32() % 0x10001u;
            controls.flags = script.u32() & ~sim::network_controls_forbidden_flags;
        }
        return Controls{actor, controls};
    }
    case 12:
        return ActorState{
            actor, nearby_state(script, body != nullptr ? body->network_state() : sim::NetworkBodyState{})};
    case 13:
        return Gear{actor, static_cast<std::uint8_t>(script.u8() % 8), script.flag()};
    case 14:
        return Finish{actor, script.u32() % (max_finish_time + 1), script.u8() % 9u};
    case 15:
        return Pause{script.flag()};
    case 16:
        return ActorConnection{actor, script.flag()};
    case 17: {
        VisualDamage damage{actor, {}};
        for (std::uint8_t& level : damage.levels) {
            level = script.u8() % 4;
        }
        return damage;
    }
    case 18:
        return ReturnToLobby{};
    default:
        return PlayerStatus{script.u8(), script.u8()};
    }
}

// Sends one message from `peer`: stamped as the peer would or with the input's numbers, on the
// input's channel, `copies` times. The encoder's refusals are the input's own mistakes.
void send_payload(Script& script, RawPeer& peer, Payload const& payload, std::size_t copies)
{
    std::uint8_t const channel = script.u8() % 4 == 0 ? script.u8() % 3 : 0;
    std::uint32_t const key = channel == 2 ? 0x100u + peer.actor() : 0;
    bool const forged = script.u8() % 8 == 0;
    std::uint32_t const generation = forged ? peer.generation() + static_cast<std::int8_t>(script.u8()) : 0;
    std::uint32_t const sender = forged ? script.u8() % 10 : 0;
    refused_or_read([&] {
        for (std::size_t i = 0; i < copies; ++i) {
            if (forged) {
                peer.send_stamped(Message{generation, sender, peer.next_sequence(), payload}, channel, key);
            } else {
                peer.send(payload, channel, key);
            }
        }
    });
}

// The next step of the protocol that a player in `peer`'s place would take.
void behave(RawPeer& peer, sim::Motion const* body)
{
    if (peer.player() == 0) {
        return;
    }
    refused_or_read([&] {
        if (!peer.race_started()) {
            peer.send(Ready{peer.settings_revision(), peer.roster_revision(), true});
        } else {
            peer.send(Loaded{});
            if (body != nullptr) {
                peer.send(ActorState{peer.actor(), body->network_state()}, 2, 0x100u + peer.actor());
            }
        }
    });
}

} // namespace varn::fuzz
