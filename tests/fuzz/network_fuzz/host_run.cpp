#include "tests/fuzz/network_fuzz/host_run.hpp"

#include "network/codec.hpp"
#include "network/network_runtime.hpp"
#include "simulation/network_state.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/car_bounds.hpp"
#include "tests/fuzz/network_fuzz/driven_edges.hpp"
#include "tests/fuzz/network_fuzz/host_oracles.hpp"
#include "tests/fuzz/network_fuzz/mirror.hpp"
#include "tests/fuzz/network_fuzz/peer_messages.hpp"
#include "tests/fuzz/network_fuzz/receiver.hpp"
#include "tests/fuzz/network_fuzz/session_setup.hpp"
#include "tests/fuzz/network_fuzz/stall.hpp"
#include "tests/network/memory_network.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "tests/support/oval_track.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::fuzz {
namespace {

using namespace varn::network;
using varn::network::loopback::RawPeer;
namespace sim = varn::simulation;

// A race of one or two laps runs longer, so that a car driven near the speed bound from the lights
// finishes its laps (a lap of the test oval takes about 480 steps at the bound) and the host and the
// honest joiner, driving flat out, theirs (about 45 to 50 s a lap).
constexpr std::size_t one_lap_race_tick_limit = 1500;
constexpr std::size_t two_lap_race_tick_limit = 3000;
// How long the honest joiner's program may stop and keep its place however full the lobby, from
// its first second after joining on (a program loading after a restart stops so).
constexpr std::uint64_t honest_stall_ms = 5000;
constexpr std::uint64_t honest_early_stall_ms = 5000;
constexpr std::uint64_t honest_present_after_ms = 1100;
// How late the honest joiner's finish may reach the host, well within the 15 s the host waits for a
// finish on its way.
constexpr std::uint64_t honest_finish_late_most_ms = 12000;
// How long the host's program may stop with every player keeping its place.
constexpr std::uint64_t host_stall_ms = 5000;
// A joined connection from which nothing came for this long, counting only the time the host
// listened, has vanished: a waiting joiner is never told the session is full while one holds a
// place. A player vanishes only after a stall no player keeps its place through (past 5 s of its
// own, with the host's patience for a round trip); one silent as soon as it joined, sooner, where
// its address holds another such one (the host also counts as ghosts those of an address that lost
// a player lately, which this harness does not follow).
constexpr std::uint64_t vanished_present_ms = 8500;
constexpr std::uint64_t vanished_ghost_ms = 2500;
// A player the host heard from a second after it joined has proved present.
constexpr std::uint64_t proved_present_ms = 1000;
// What the host may have heard of a peer: its last word reaches the host's next service, up to a
// gap the host counts as listening later.
constexpr std::uint64_t hearing_slack_ms = 250;
// The addresses of the processes: the host, the honest joiner, the late joiner's own and the ones
// the hostile connections and crowds share.
constexpr char const* host_address = "127.0.0.1";
constexpr char const* honest_address = "127.0.0.2";
constexpr char const* late_address = "127.0.0.3";
std::string hostile_address(std::size_t index)
{
    return "127.0.0." + std::to_string(4 + index % 3);
}
// The addresses crowds come from: the hostile ones, and five more.
std::string crowd_address(std::size_t index)
{
    return index % 8 < 3 ? hostile_address(index % 8) : "127.0.1." + std::to_string(index % 8);
}
// A host's connections that one address holds at most, joined or not.
constexpr std::size_t address_share = 24;
// Crowd members at most: more than the host's slots.
constexpr std::size_t crowd_limit = 200;

// A joiner that arrives while the host is in its lobby, from an address of its own or one the
// hostile connections share, and never readies.
struct LateJoiner {
    std::unique_ptr<NetworkRuntime> runtime;
    bool seated = false;
    // From an address of its own: one that shares a crowd's may be made way for, as any of the
    // crowd's unjoined connections may, so only this one is owed an answer.
    bool own_address = true;
    std::uint64_t since_ms = 0;
    // How long the host had stood still when it asked: a host that stands still for longer than
    // one stall while it waits may answer after its connect window has closed.
    std::uint64_t host_stopped_ms = 0;
    // Its clock behind the others': a join reads the steady clock for its deadline, which the
    // input's ticks have run ahead of.
    std::uint64_t behind_ms = 0;
    // Its program takes this long to answer its connection, well within the quarter of a second the
    // host grants a connection to ask: until then it stands still.
    static constexpr std::uint64_t answer_ms = 150;
};

} // namespace

void run_host(Script& script, std::uint8_t part)
{
    auto network = std::make_shared<MemoryNetwork>();
    MemoryNetwork::Faults const faults = set_faults(script, *network);
    std::uint64_t now = clock_ms();
    NetworkRuntime host(session_timeout_ms, loading_timeout_ms, host_address, network->factory());
    NetworkRuntime honest(session_timeout_ms, loading_timeout_ms, honest_address, network->factory());
    host.host(host_port, request("HOST"));
    honest.join({host_address, host_port}, request("HONEST"));
    Mirror host_scene(host);
    Mirror honest_scene(honest);
    // Over a link that loses packets, the honest joiner's finish may be lost and sent again and
    // reach the host late, the later the lossier the link and as the input draws it: 0.8 s for each
    // step of the high four bits of its first byte and of the link's seed and of the loss above a
    // sixteenth, up to 12 s, within the 15 s the host waits for a finish on its way.
    std::uint32_t const late_steps =
        part / 16u + (faults.seed - 1) / 16 + (faults.loss > 16 ? (faults.loss - 16) / 4u : 0);
    honest_scene.set_finish_late(faults.loss != 0 ? std::min(15u, late_steps) * 800u : 0);
    static_assert(15 * 800 == honest_finish_late_most_ms);
    HonestPlace honest_place;
    // What the host relays of the others' race events reaches the honest joiner in each sender's own
    // order.
    RelayOrder relay_order(host);
    network->tap(honest_address, [&](std::uint8_t channel, std::vector<std::uint8_t> const& bytes) {
        relay_order.watch(channel, bytes);
    });
    struct Untap {
        MemoryNetwork& network;
        ~Untap() { network.tap(honest_address, {}); }
    } const untap{*network};
    std::vector<std::unique_ptr<RawPeer>> hostile;
    std::vector<Receiver> receivers;
    // Connections that say no more than a join; some go silent once they have joined, as a
    // program that vanishes would.
    struct Member {
        std::unique_ptr<RawPeer> peer;
        bool vanishes = false;
        std::uint64_t silent_since = 0; // when it vanished
        std::uint64_t silent_since_listened = 0;
        std::uint64_t unjoined_pump_ms = 0; // its last pump before it had joined
        std::string address;
    };
    std::vector<Member> crowd;
    LateJoiner late;
    auto const open_peer = [&](bool join, std::string const& address) {
        return std::make_unique<RawPeer>(network->open({address, 0, 1, session_timeout_ms, 64}), host_port,
                                         fingerprint, join);
    };
    auto const arrive = [&](int count, std::string const& address, bool join, bool vanishes) {
        for (int n = count; n > 0 && crowd.size() < crowd_limit; --n) {
            crowd.push_back({open_peer(join, address), vanishes, 0, 0, 0, address});
        }
    };

    std::size_t ticks = 0;
    Stall honest_stall;                // the joiner's process takes nothing while it lasts
    Stall host_stall;                  // the host's, likewise
    std::uint64_t host_stopped_ms = 0; // how long the host has stood still in all
    // The time the host's endpoint has listened, as it counts a peer's silence.
    auto const listened = [&] { return network->listening_ms(host_port); };
    // How long a player that joined after `joined_ms` (the host's time) and was last heard when the
    // host had listened `last_listened_ms` has been silent, in the time the host listened, and
    // whether the host owes it a ghost's patience at most: it cannot have heard from it a second
    // after it joined (the host may have stood still between).
    struct Silence {
        std::string address;
        std::uint64_t ms = 0;
        bool fresh = false;
    };
    auto const silence = [&](std::string address, std::uint64_t joined_ms, std::uint64_t last_listened_ms) {
        std::uint64_t const silent = listened() - std::min(listened(), last_listened_ms);
        std::uint64_t const joined_for = now - std::min(now, joined_ms);
        bool const maybe_present =
            joined_for >= proved_present_ms + (silent > hearing_slack_ms ? silent - hearing_slack_ms : 0);
        return Silence{std::move(address), silent, !maybe_present};
    };
    // A joined hostile connection silent long enough to have vanished.
    auto const vanished = [&] {
        auto const& roster = host.state().roster;
        auto const seated = [&](RawPeer const& peer) {
            return peer.player() != 0 && std::any_of(roster.begin(), roster.end(), [&](RosterEntry const& e) {
                       return e.player_id == peer.player();
                   });
        };
        std::vector<Silence> silent;
        for (std::size_t i = 0; i < hostile.size(); ++i) {
            Receiver const& receiver = receivers[i];
            if (hostile[i] && seated(*hostile[i]) && !hostile[i]->closed() &&
                ticks < receiver.stalled_until) {
                silent.push_back(
                    silence(hostile_address(i), receiver.unjoined_pump_ms, receiver.stalled_since_listened));
            }
        }
        for (Member const& m : crowd) {
            if (m.silent_since != 0 && seated(*m.peer)) {
                silent.push_back(silence(m.address, m.unjoined_pump_ms, m.silent_since_listened));
            }
        }
        auto const ghost = [](Silence const& s) { return s.fresh && s.ms >= vanished_ghost_ms; };
        return std::any_of(silent.begin(), silent.end(), [&](Silence const& s) {
            auto const together = [&](Silence const& other) {
                return ghost(other) && other.address == s.address;
            };
            return s.ms >= vanished_present_ms ||
                   (ghost(s) && std::count_if(silent.begin(), silent.end(), together) >= 2);
        });
    };
    auto const check_late = [&] {
        if (!late.runtime) {
            return;
        }
        SessionState const& state = late.runtime->state();
        late.seated = late.seated || state.phase == SessionPhase::lobby;
        if (state.phase != SessionPhase::failed) {
            return;
        }
        bool const full = state.error == end_reason_text(EndReason::full);
        bool const answered = late.seated ? state.error == end_reason_text(EndReason::without_you)
                                          : full || state.error == end_reason_text(EndReason::started);
        bool const owed = late.own_address && host_stopped_ms - late.host_stopped_ms <= host_stall_ms + 500;
        if ((!answered && owed) || (full && vanished())) {
            std::fprintf(
                stderr,
                "fuzz: after %zu ticks the late joiner, %s for %llu ms, failed: %s; the host is %s with %zu "
                "players, %zu in the crowd\n",
                ticks, late.seated ? "seated" : "waiting",
                static_cast<unsigned long long>(now - late.since_ms), state.error.c_str(),
                std::string(phase_name(host.state().phase)).c_str(), host.state().roster.size(),
                crowd.size());
        }
        fuzz::require(answered || !owed, "a late joiner is seated, or told the session is full");
        fuzz::require(!(full && vanished()),
                      "no joiner is turned away while a player who vanished holds a place");
        late.runtime.reset();
    };
    auto const tick = [&](std::uint64_t ms) {
        now += ms;
        ++ticks;
        bool const honest_runs = honest_stall.running(now);
        bool const host_runs = host_stall.running(now);
        host_stopped_ms += host_runs ? 0 : ms;
        if (host_runs) {
            must_not_throw("the host's update", [&] { host.update(now); });
        }
        if (honest_runs) {
            must_not_throw("the joiner's update", [&] { honest.update(now); });
        }
        if (late.runtime && now >= late.since_ms + LateJoiner::answer_ms) {
            must_not_throw("the late joiner's update", [&] { late.runtime->update(now - late.behind_ms); });
        }
        bool const racing = host.race() != nullptr;
        for (std::size_t i = 0; i < hostile.size(); ++i) {
            if (!hostile[i]) {
                continue;
            }
            Receiver& receiver = receivers[i];
            if (ticks < receiver.stalled_until) {
                receiver.stalled_in_race = receiver.stalled_in_race && racing;
                continue;
            }
            bool const was_stalled = receiver.stalled_since_ms != 0;
            hostile[i]->pump(now);
            hostile[i]->flush();
            receiver.unjoined_pump_ms = hostile[i]->player() == 0 ? now : receiver.unjoined_pump_ms;
            receiver.take(*hostile[i], ticks);
            if (was_stalled) {
                receiver.catching_up = receiver.stalled_in_race;
                receiver.stalled_for_ms = now - receiver.stalled_since_ms;
                receiver.stalled_since_ms = 0;
            }
            if (receiver.catching_up) {
                // A player stalled in a race, never so long that its link timed out, is sent what
                // waited for it, over as many pumps as that takes: the host never gives it up for
                // what it queued.
                bool const given_up = hostile[i]->end_reason() == EndReason::timed_out &&
                                      hostile[i]->received(Kind::session_end) == receiver.ends_before_stall;
                if (given_up) {
                    std::fprintf(
                        stderr, "fuzz: after %zu ticks a player stalled for %llu ms in a race was given up\n",
                        ticks, static_cast<unsigned long long>(receiver.stalled_for_ms));
                }
                fuzz::require(!given_up, "a player stalled in a race keeps its place");
            }
        }
        for (Member& member : crowd) {
            if (member.silent_since == 0) {
                member.peer->pump(now);
                member.unjoined_pump_ms = member.peer->player() == 0 ? now : member.unjoined_pump_ms;
                member.silent_since = member.vanishes && member.peer->player() != 0 ? now : 0;
                member.silent_since_listened = listened();
            }
        }
        std::erase_if(crowd, [](Member const& member) { return member.peer->closed(); });
        if (host_runs) {
            host_scene.tick(now);
        }
        if (honest_runs) {
            honest_scene.tick(now);
        }
        if (host.race() != nullptr) {
            require_places_follow_times(*host.race());
            if (std::optional<std::uint8_t> const actor =
                    host.race()->find_participant(honest.state().local_player);
                actor && honest_scene.generation() == host.race()->generation() &&
                host_scene.generation() == host.race()->generation()) {
                honest_place.require(*host.race(), *actor, honest_scene.published_finish(),
                                     host_scene.raced_ms(), host_scene.claim_floor_ms(*actor));
            }
        }
        if (honest.state().phase == SessionPhase::failed || host.state().phase == SessionPhase::failed) {
            std::fprintf(stderr, "fuzz: after %zu ticks the host is %s (%s), the joiner %s (%s)\n", ticks,
                         std::string(phase_name(host.state().phase)).c_str(), host.state().error.c_str(),
                         std::string(phase_name(honest.state().phase)).c_str(), honest.state().error.c_str());
        }
        fuzz::require(host.state().phase != SessionPhase::failed, "the host keeps its session");
        fuzz::require(honest.state().phase != SessionPhase::failed, "the honest joiner is never ended");
        for (auto const& [address, held] : network->held_by_address(host_port)) {
            if (held > address_share) {
                std::fprintf(stderr,
                             "fuzz: after %zu ticks address %08x holds %zu of the host's connections\n",
                             ticks, address, held);
            }
            fuzz::require(held <= address_share,
                          "no address holds more than its share of the host's connections");
        }
        check_late();
    };
    auto const stall = [&](std::size_t i, std::size_t until) {
        Receiver& receiver = receivers[i];
        if (ticks >= receiver.stalled_until) {
            receiver.catching_up = false;
            receiver.stalled_since_ms = now;
            receiver.stalled_since_listened = listened();
            receiver.stalled_in_race = host.race() != nullptr && hostile[i] && hostile[i]->race_started() &&
                                       !hostile[i]->closed() && !hostile[i]->end_reason();
            receiver.ends_before_stall = hostile[i] ? hostile[i]->received(Kind::session_end) : 0;
        }
        receiver.stalled_until = std::max(receiver.stalled_until, until);
    };
    for (int i = 0; i < 20 && honest.state().phase != SessionPhase::lobby; ++i) {
        tick(5);
    }
    fuzz::require(honest.state().phase == SessionPhase::lobby, "the honest joiner joins");
    std::uint64_t const honest_joined_ms = now;
    for (int n = 1 + script.u8() % 6; n > 0; --n) {
        hostile.push_back(open_peer(script.u8() % 4 != 0, hostile_address(hostile.size())));
        receivers.push_back({0, ticks});
    }
    must_not_throw("set_ready", [&] { return honest.set_ready(true) && host.set_ready(true); });

    auto const peer_body = [&](RawPeer const& peer) { return host_scene.body(peer.actor()); };
    // A racer's next driven state: carried on from its last one by `steps` steps at `scale` of the
    // speed bound (the speed itself never above it), on the ground or thrown up as well.
    auto const driven = [&](Receiver& receiver, sim::NetworkBodyState const& base, bool thrown, double scale,
                            std::uint64_t steps) {
        std::uint32_t const generation = host.race() != nullptr ? host.race()->generation() : 0;
        double const speed = speed_limit * std::min(scale, 1.0) * 0.96;
        DrivenEdge edge{0, thrown ? speed * 0.8 : speed, thrown ? speed * 0.6 : 0, 0};
        edge.height =
            thrown ? std::max(0.0, band_top * scale * 0.9 - edge.lift * edge.lift / (2 * gravity)) : 0;
        double const travelled = edge.speed * std::max(scale, 1.0) * static_cast<double>(steps);
        bool const going = receiver.driven && receiver.driven_generation == generation;
        receiver.driven = going ? *receiver.driven + travelled : distance_along(base);
        receiver.driven_from = going ? receiver.driven_from : *receiver.driven;
        receiver.driven_generation = generation;
        sim::NetworkBodyState const on_line = receiver.cut != 0 ? on_course(base, -receiver.cut) : base;
        return driven_state(on_line, *receiver.driven, edge, [](double x, double z, double y) {
            auto const fixed = [](double v) { return static_cast<std::int32_t>(std::lround(v * 65536)); };
            std::optional<std::int32_t> const face =
                track().surface->height_nearest(fixed(x), fixed(z), fixed(y));
            return face ? *face / 65536.0 : test::oval_ground(x, z);
        });
    };
    // Whether a racer's driven states have carried its car over the line for the last time: round
    // its laps along the centre line from where they began (the line lies a lap along; a car behind
    // it, on its grid, crosses it first to begin its first lap).
    auto const laps_driven = [&](Receiver const& receiver) {
        std::uint32_t const generation = host.race() != nullptr ? host.race()->generation() : 0;
        double const lap = test::oval_lap_length();
        double const line = (receiver.driven_from > lap / 2 ? lap : 0) + lap * host.state().settings.laps;
        return receiver.driven && receiver.driven_generation == generation && *receiver.driven >= line;
    };
    // Its finish, claiming the host's race clock less what it chose and less the longest its states
    // were silent: a racer that fell silent dares claim as low as a host that excused its silence
    // would take.
    auto const send_finish = [&](RawPeer& racer, Receiver& receiver, std::uint32_t clock) {
        std::uint64_t const less =
            std::uint64_t{*receiver.finish_less_ms} +
            (receiver.silence_generation == host.race()->generation() ? receiver.longest_silence_ms : 0);
        std::uint32_t const claim = clock - static_cast<std::uint32_t>(std::min<std::uint64_t>(clock, less));
        receiver.finish_sent = true;
        refused_or_read([&] { racer.send(Finish{racer.actor(), claim / 10, 0}); });
    };
    // A player's hands: at most ten lobby choices or pauses a second.
    struct Hands {
        std::uint64_t idle_until = 0;
        bool act(std::uint64_t now)
        {
            bool const may = now >= idle_until;
            idle_until = may ? now + 100 : idle_until;
            return may;
        }
    };
    Hands host_hands;
    Hands honest_hands;
    auto const honest_laps_seen = [&] {
        LinkupRace const* race = host.race();
        std::optional<std::uint8_t> const actor =
            race != nullptr ? race->find_participant(honest.state().local_player) : std::nullopt;
        return actor && host_scene.generation() == race->generation() &&
               host_scene.laps_to_drive(*actor) == 0;
    };
    auto const honest_acts = [&] { return honest_stall.running(now) && honest_hands.act(now); };
    auto const host_acts = [&] { return host_stall.running(now) && host_hands.act(now); };
    auto const tick_budget = [&] {
        std::uint32_t const laps = host.state().settings.laps;
        return laps == 1 ? one_lap_race_tick_limit : laps == 2 ? two_lap_race_tick_limit : tick_limit;
    };
    for (std::size_t command = 0; command < command_limit && ticks < tick_budget() && !script.done();
         ++command) {
        std::uint8_t const op = script.u8();
        std::size_t const index = op / 16 % hostile.size();
        RawPeer* peer = hostile[index].get();
        if (peer != nullptr && op % 16 >= 3 && op % 16 <= 8 && ticks < receivers[index].stalled_until) {
            // A stalled receiver that sends is heard: the host takes what it sent at its next service.
            receivers[index].stalled_since_listened = listened();
        }
        switch (op % 16) {
        case 0:
            tick(script_tick_ms(script.u8()));
            break;
        case 1: {
            // A wait, or (bit 7) the racer's course: the line its driven states put its car on, up
            // to 254 units in from the centre line (the walls stand 12 units either side of it; at
            // 250, up and down the infield's middle past each bend's centre).
            std::uint8_t const how = script.u8();
            if ((how & 0x80) == 0) {
                tick(script_tick_ms(how));
            } else {
                receivers[index].cut = (how & 0x7F) * 2.0;
            }
            break;
        }
        case 2: {
            // The joiner's process, for up to the stall it survives, or a hostile receiver, for up
            // to long past the link's timeout, stalls: what it is sent piles up in the host's queue
            // to it, and the host hears nothing from it. Or the host's process stalls (12 modulo
            // 16), for up to 5 s: what its peers send waits for it.
            std::uint8_t const whom = script.u8();
            std::uint8_t const length = script.u8();
            if (whom % 16 == 12) {
                // The host's process stands still, as long as its players keep their places.
                host_stall.begin(now);
                host_stall.extend(now, host_stall_ms, (1 + length % 64) * 80u);
            } else if (whom % 2 == 0) {
                bool const present = honest_stall.begin(now) >= honest_joined_ms + honest_present_after_ms;
                std::uint64_t const longest = present ? honest_stall_ms : honest_early_stall_ms;
                honest_stall.extend(now, longest, (1 + length % 64) * 80u);
                // Past 63 its link stays lossy after it: the finish it sends next, lost and sent
                // again, reaches the host 3 s late for each 64, within the host's wait for it.
                std::uint64_t const late = std::min<std::uint64_t>(
                    honest_finish_late_most_ms, honest_scene.finish_late() + length / 64 * 3000u);
                honest_scene.set_finish_late(late);
            } else {
                stall(index, ticks + (whom & 2 ? (1 + length) * 4u : 1 + length % 64));
            }
            break;
        }
        case 3:
        case 4:
            if (peer != nullptr) {
                send_payload(script, *peer, make_payload(script, *peer, peer_body(*peer)), 1);
            }
            break;
        case 5:
            if (peer != nullptr) {
                Payload const payload = make_payload(script, *peer, peer_body(*peer));
                send_payload(script, *peer, payload, 1 + script.u8());
            }
            break;
        case 6:
            if (peer != nullptr) {
                std::uint8_t const channel = script.u8() % 3;
                std::vector<std::uint8_t> bytes = script.take(script.u8() % 64 + 1);
                peer->send_raw(bytes, channel, channel == 2 ? 0x100u + script.u8() % 8 : 0);
            }
            break;
        case 7:
            if (peer != nullptr) {
                // A message the codec would make, with bytes of it changed.
                refused_or_read([&] {
                    std::vector<std::uint8_t> bytes =
                        encode(Message{peer->generation(), peer->player(), peer->next_sequence(),
                                       make_payload(script, *peer, peer_body(*peer))});
                    for (int n = script.u8() % 4; n > 0; --n) {
                        bytes[script.u16() % bytes.size()] ^= script.u8();
                    }
                    peer->send_raw(bytes, 0);
                });
            }
            break;
        case 8:
            if (peer != nullptr) {
                behave(*peer, peer_body(*peer));
            }
            break;
        case 9: {
            // The players race for a while: every hostile one that runs shifts its car's gear as
            // often as a driver may and sends its state, the clock moving 40 ms a tick, and (bit 7
            // of the length) every racer's car takes a knock each fourth tick, within what its
            // budget lets it send, every other one just before its gear change. The pace may put
            // each state's speed, spin, height, depth below the ground or the shortfall of a row's
            // length (its top three bits: 1 to 5) at eighths of what a received state may have (the
            // low five bits, 1/8 to 10 times it; 0 for 17/8, so that any edge is one change away).
            // Or (top bits 6) each state carries the car along the track at that share of the speed
            // bound, never faster than the bound but further than it drives when the share is
            // above one (the second racer half as far again as the first, and so on), or (7) moves
            // it so with a share of that speed upward and the height the band allows for it, at
            // that share of the band.
            std::uint8_t const length = script.u8();
            int const count = 1 + length % 128;
            bool const knocks = (length & 0x80) != 0;
            std::uint8_t const pace = script.u8();
            int const bound = pace >> 5;
            int const edge = bound >= 1 && bound <= 5 ? bound - 1 : -1;
            bool const drives = bound >= 6;
            double const scale = (1 + ((pace & 0x1F) * 5 / 2 + 16) % 80) / 8.0;
            for (int n = count; n > 0 && ticks < tick_budget(); --n) {
                for (std::size_t i = 0; i < hostile.size(); ++i) {
                    RawPeer* racer = hostile[i].get();
                    Receiver& receiver = receivers[i];
                    if (racer == nullptr || racer->player() == 0 || !racer->race_started() ||
                        ticks < receiver.stalled_until || now < receiver.last_race_ms + 40) {
                        continue;
                    }
                    std::uint64_t const steps =
                        receiver.last_race_ms != 0
                            ? std::max<std::uint64_t>(1, (now - receiver.last_race_ms) / 40)
                            : 1;
                    std::uint32_t const generation = host.race() != nullptr ? host.race()->generation() : 0;
                    if (receiver.silence_generation != generation) {
                        receiver.silence_generation = generation;
                        receiver.longest_silence_ms = 0;
                    } else if (receiver.last_race_ms != 0) {
                        // Beyond the step between two states.
                        receiver.longest_silence_ms =
                            std::max(receiver.longest_silence_ms, now - receiver.last_race_ms - 40);
                    }
                    receiver.last_race_ms = now;
                    receiver.next_gear = static_cast<std::uint8_t>(receiver.next_gear % 5 + 1);
                    refused_or_read([&] {
                        bool const knock = knocks && n % 4 == 0;
                        bool const dent_first = knock && receiver.knocks % 2 == 1;
                        auto const dent = [&] {
                            // One more part dented, until every part is as dented as a part gets.
                            std::uint8_t& level = receiver.damage.levels[receiver.knocks++ % 17];
                            level = static_cast<std::uint8_t>(std::min(3, level + 1));
                            receiver.damage.actor = racer->actor();
                            racer->send(receiver.damage);
                        };
                        if (dent_first) {
                            dent();
                        }
                        racer->send(Gear{racer->actor(), receiver.next_gear, false});
                        if (knock && !dent_first) {
                            dent();
                        }
                        if (sim::Motion const* body = peer_body(*racer)) {
                            sim::NetworkBodyState state = body->network_state();
                            if (drives) {
                                // Racers past the bound spread out from the share, each half as
                                // fast again as the one before, as cheaters did.
                                double const share =
                                    scale > 1 ? scale * std::pow(1.5, static_cast<double>(i)) : scale;
                                state = driven(receiver, state, bound == 7, share, steps);
                            } else if (edge >= 0) {
                                receiver.driven.reset();
                                state = edge_state(state, edge, scale, n % 3);
                            } else {
                                receiver.driven.reset();
                            }
                            racer->send(ActorState{racer->actor(), state}, 2, 0x100u + racer->actor());
                        }
                        std::optional<std::uint32_t> const clock = host_scene.race_clock_ms();
                        if (receiver.finish_less_ms && !receiver.finish_sent && clock &&
                            laps_driven(receiver)) {
                            send_finish(*racer, receiver, *clock);
                        }
                    });
                }
                tick(40);
            }
            break;
        }
        case 10: {
            std::uint8_t const how = script.u8();
            if ((how & 0x80) == 0) {
                // A hostile connection goes without a word, or comes back.
                auto& slot = hostile[index];
                slot = slot ? nullptr : open_peer((how & 1) != 0, hostile_address(index));
                receivers[index] = {0, ticks};
            } else if ((how & 0x40) != 0) {
                // A late joiner, from an address of its own or a hostile one.
                if (!late.runtime && host.state().phase == SessionPhase::lobby) {
                    std::string const address = how & 0x20 ? hostile_address(how) : late_address;
                    late.runtime = std::make_unique<NetworkRuntime>(session_timeout_ms, loading_timeout_ms,
                                                                    address, network->factory());
                    late.runtime->join({host_address, host_port}, request("LATE"));
                    late.seated = false;
                    late.own_address = (how & 0x20) == 0;
                    late.since_ms = now;
                    late.host_stopped_ms = host_stopped_ms;
                    late.behind_ms = now - std::min(now, clock_ms());
                    // Amid a crowd arriving with it: four connections for each of the low four
                    // bits' count, from five addresses, silent or (0x10) asking to join.
                    for (int n = 0; n < (how & 0x0F) * 4; ++n) {
                        arrive(1, crowd_address(3 + n % 5), (how & 0x10) != 0, false);
                    }
                }
            } else {
                // A crowd of connections from one address (the first three the hostile ones'),
                // silent or asking to join, and gone without a word once joined.
                arrive(1 + (how & 0x07) * 6, crowd_address(how >> 5), (how & 0x10) != 0, (how & 0x08) != 0);
            }
            break;
        }
        case 11:
            if (honest_acts()) {
                must_not_throw("the joiner's lobby", [&] {
                    return script.flag() ? honest.select_car(script.u8() % 10, script.flag())
                                         : honest.set_ready(script.flag());
                });
            }
            break;
        case 12:
            if (!host_acts()) {
                break;
            }
            must_not_throw("the host's lobby", [&] {
                return script.flag() ? host.select_car(script.u8() % 10, script.flag())
                                     : host.set_settings(lobby_settings(script));
            });
            break;
        case 13: {
            // The host starts when the honest joiner is ready: one who is not is left out.
            auto const& roster = host.state().roster;
            bool const honest_ready = std::any_of(roster.begin(), roster.end(), [&](RosterEntry const& e) {
                return e.player_id == honest.state().local_player && e.ready;
            });
            if (!host_acts()) {
                break;
            }
            if (honest_ready && host.can_start_race()) {
                std::vector<std::uint8_t> grid;
                for (std::size_t i = 0; i < roster.size(); ++i) {
                    if (roster[i].ready) {
                        grid.push_back(static_cast<std::uint8_t>(grid.size()));
                    }
                }
                must_not_throw("start_race", [&] { return host.start_race(script.u32(), grid); });
            }
            must_not_throw("set_ready", [&] {
                return host.set_ready(true) && (!honest_acts() || honest.set_ready(true));
            });
            break;
        }
        case 14:
            must_not_throw("return_to_lobby", [&] { return host_acts() && host.return_to_lobby(); });
            break;
        default: {
            std::uint8_t const what = script.u8();
            bool const by_host = script.flag();
            if ((what & 6) == 6) {
                // The player has driven its laps: the joiner's take longer than the host may stand
                // still, so that its finish never reaches a host still at its grid, and end where the
                // host's scene has seen its car drive them all; the host's may reach a joiner at its
                // grid.
                static_cast<void>(by_host ? host_acts() && host_scene.finish(now, 0)
                                          : honest_acts() && honest_laps_seen() &&
                                                honest_scene.finish(now, host_stall_ms + 500));
                break;
            }
            if ((what & 6) == 4) {
                // A hostile racer sends its finish as a program would once its laps are done (now,
                // or as its driven states carry its car over the line for the last time): the time
                // since the host's lights, or that less a tenth of a second for each of the next
                // byte's (a claim a little low, or far below what its car drove).
                std::uint8_t const less = script.u8();
                std::optional<std::uint32_t> const clock = host_scene.race_clock_ms();
                if (peer != nullptr && peer->player() != 0 && peer->race_started() && clock) {
                    Receiver& receiver = receivers[index];
                    receiver.finish_less_ms = less * 100u;
                    receiver.finish_sent = false;
                    if (!laps_driven(receiver)) {
                        break; // sent as its states carry it over the line
                    }
                    send_finish(*peer, receiver, *clock);
                }
                break;
            }
            must_not_throw("a pause", [&] {
                bool const paused = (what & 1) != 0;
                return by_host ? host_acts() && host.publish(Pause{paused})
                               : honest_acts() && honest.publish(Pause{paused});
            });
            break;
        }
        }
    }

    // A race of one or two laps still running when the script ends is driven on, as far as the
    // script's ticks reach: the host and the honest joiner drive their laps and finish, and the host
    // places its peers' finishes among theirs. Once theirs are in and no finish waits, a hostile
    // racer that never finishes is all that keeps the race running: it stops there.
    auto const left_to_finish = [&] {
        LinkupRace const* race = host.race();
        if (race == nullptr || race->phase() != RacePhase::racing) {
            return false;
        }
        return std::any_of(race->participants().begin(), race->participants().end(),
                           [&](RaceParticipant const& p) {
                               bool const driven = p.player_id == host.state().local_player ||
                                                   p.player_id == honest.state().local_player;
                               return (driven && p.connected && !p.finished) || race->finish_waiting(p.actor);
                           });
    };
    while (host.state().settings.laps <= 2 && left_to_finish() && ticks < tick_budget()) {
        tick(40);
    }
    // The links go quiet: nobody stalls and nothing more is sent. Then the honest joiner holds
    // every gear and damage the host holds of the cars it does not drive, the host's finish order
    // and its pause.
    honest_stall.until = 0;
    host_stall.until = 0;
    for (Receiver& receiver : receivers) {
        receiver.stalled_until = 0;
    }
    for (int i = 0; i < 40; ++i) {
        tick(25);
    }
    // A joiner still waiting is answered within its connect window: a place, or that the session
    // is full.
    for (int i = 0; i < 340 && late.runtime && !late.seated; ++i) {
        tick(40);
    }
    // What the host's scene published last reaches the joiner.
    now += 25;
    must_not_throw("the host's update", [&] { host.update(now); });
    must_not_throw("the joiner's update", [&] { honest.update(now); });
    honest_scene.take();
    require_joiner_holds_host_race(host, honest, host_scene, honest_scene);
}

} // namespace varn::fuzz
