/*
 * Runs a real joiner against a host played by hand over an in-memory network, steered by the
 * script. The script's commands advance time, send the host's next protocol step, inject altered
 * or raw messages, or act as the joiner's player. What the host sends is decoded and recorded, and
 * after each tick the joiner's state is compared with those records. As long as the host has kept
 * to the protocol, the joiner must also keep its session and, once told everything, reach the
 * race.
 */
#include "tests/fuzz/network_fuzz/client_run.hpp"

#include "network/codec.hpp"
#include "network/network_runtime.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/mirror.hpp"
#include "tests/fuzz/network_fuzz/peer_messages.hpp"
#include "tests/fuzz/network_fuzz/session_setup.hpp"
#include "tests/network/memory_network.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace varn::fuzz {

using namespace varn::network;
namespace sim = varn::simulation;

// The script is consumed as it is read, so moving a draw changes what the later bytes of an input
// mean.
void run_client(Script& script)
{
    auto network = std::make_shared<MemoryNetwork>();
    set_faults(script, *network);
    std::uint64_t now = clock_ms();
    // The host is a bare transport with no runtime behind it, which lets the script send what a
    // real host would not.
    std::unique_ptr<Transport> host = network->open({"127.0.0.1", host_port, 4, session_timeout_ms, 64});
    NetworkRuntime client(session_timeout_ms, loading_timeout_ms, "127.0.0.1", network->factory());
    client.join({"127.0.0.1", host_port}, request("CLIENT"));
    Mirror scene(client);
    // The result lies from 1 to 0xFFFFFFF0, so neither generation - 1 nor generation + 1, both
    // used below, wraps.
    std::uint32_t const generation = 1 + script.u32() % 0xFFFFFFF0u;
    std::uint32_t link = 0;
    std::uint32_t sequence = 0;
    std::size_t next_step = 0;
    std::size_t ticks = 0;

    // What the host's side sent: rosters and settings by revision, race starts by generation.
    std::multimap<std::uint32_t, std::vector<RosterEntry>> rosters_sent;
    // Scripted bytes can repeat a revision with other contents, so one key may hold several
    // values, and the joiner may hold whichever it accepted.
    std::multimap<std::uint32_t, LobbySettings> settings_sent;
    std::multimap<std::uint32_t, std::vector<std::uint8_t>> grids_sent;
    bool honest_host = true; // nothing but the protocol's steps so far
    auto const send_bytes = [&](std::vector<std::uint8_t> const& bytes, std::uint8_t channel) {
        // A message the transport did not queue is not recorded, as the joiner cannot have learnt
        // it.
        if (host->send(link, channel, bytes.data(), bytes.size(), channel == 2 ? 0x100u : 0) !=
            SendStatus::queued) {
            return false;
        }
        // Decoding the bytes, instead of noting the message in from_host, also records raw
        // scripted bytes that happen to form a valid message.
        DecodeResult const decoded = decode(bytes.data(), bytes.size());
        if (decoded.message) {
            Message const& m = *decoded.message;
            if (auto const* roster = std::get_if<Roster>(&m.payload)) {
                rosters_sent.emplace(roster->revision, roster->entries);
            } else if (auto const* settings = std::get_if<LobbySettings>(&m.payload)) {
                settings_sent.emplace(settings->revision, *settings);
            } else if (auto const* start = std::get_if<RaceStart>(&m.payload)) {
                grids_sent.emplace(m.generation, start->grid);
            }
        }
        return true;
    };
    auto const send = [&](Message const& message, std::uint8_t channel) {
        bool sent = false;
        // The encoder may refuse a scripted message by throwing; sent then stays false, as for a
        // link that is not up.
        refused_or_read([&] { sent = send_bytes(encode(message), channel); });
        return sent;
    };
    auto const from_host = [&](std::uint32_t gen, Payload payload, std::uint8_t channel = 0) {
        // The number is used up even when the send fails, so a repeated step goes out under a new
        // one.
        return send(Message{gen, 1, ++sequence, std::move(payload)}, channel);
    };
    // Ids 1 and 2 match those JoinAccept hands out below and those agrees checks.
    std::vector<RosterEntry> const roster{{1, "HOST", 0, false, true, 2}, {2, "CLIENT", 0, false, true, 2}};
    bool loaded = false; // the joiner's Loaded has come
    bool computer_cars = false;
    std::optional<Message> joiner_finish; // the first the joiner sent
    bool host_finished = false;
    bool joiner_placed = false;
    std::uint32_t places = 0;
    // The honest host's side, one message a step; a step goes again when its link was not up, and
    // the grid waits for the joiner's load.
    auto const host_step = [&] {
        bool sent = true;
        if (next_step >= 4 && next_step <= 5 && !loaded) {
            return;
        }
        switch (next_step) {
        case 0:
            sent = from_host(generation, JoinAccept{2, 1, 1, 1});
            break;
        case 1:
            sent = from_host(generation, Roster{1, roster});
            break;
        case 2:
            // Drawn again when the step is repeated, so the grid built in the next step follows
            // the settings that were in fact sent.
            computer_cars = script.flag();
            sent = from_host(generation, LobbySettings{1, 0, 0, 3, computer_cars, script.flag()});
            break;
        case 3: {
            // Both players, then the computer's cars when the settings have them.
            std::vector<std::uint8_t> grid{1, 0};
            // Actors 2 to 7 join 0 and 1, which makes a grid of eight.
            for (std::uint8_t actor = 2; computer_cars && actor < 8; ++actor) {
                grid.push_back(actor);
            }
            // The race runs under the generation after the lobby's, and the steps that follow use
            // it too.
            sent = from_host(generation + 1, RaceStart{1, 1, script.u32(), grid});
            break;
        }
        case 4:
            sent = from_host(generation + 1, PlayerStatus{3, 0});
            break;
        case 5:
            sent = from_host(generation + 1, GridReady{});
            break;
        default:
            // The host's car finishes first; the joiner's finish, once it came, is placed and
            // relayed back to it as its sender sent it.
            if (!host_finished) {
                // A place is counted once its message is queued: the host's car takes place 1, and
                // the joiner's, sent later, place 2.
                host_finished = from_host(generation + 1, Finish{0, 6000, places + 1});
                places += host_finished ? 1 : 0;
            } else if (joiner_finish && !joiner_placed) {
                Finish const& finish = std::get<Finish>(joiner_finish->payload);
                // Sent with player id 2 and the joiner's own sequence number, not with the host's.
                joiner_placed = send(Message{generation + 1, 2, joiner_finish->sequence,
                                             Finish{finish.actor, finish.time, places + 1}},
                                     0);
                places += joiner_placed ? 1 : 0;
            } else if (sim::Motion const* body = scene.body(0)) {
                from_host(generation + 1, ActorState{0, body->network_state()}, 2);
            }
            // Returning here keeps next_step at 6, the value that means the six steps are done;
            // later calls come back to this case.
            return;
        }
        next_step += sent ? 1 : 0;
    };

    SessionPhase phase = SessionPhase::connecting;
    auto const agrees = [&] {
        SessionState const& s = client.state();
        if (s.phase == SessionPhase::failed) {
            if (honest_host) {
                std::fprintf(stderr, "fuzz: after %zu ticks the joiner failed: %s\n", ticks, s.error.c_str());
            }
            fuzz::require(!honest_host, "a joiner of a host that keeps to the protocol keeps its session");
            return;
        }
        // The one step back allowed is from loading or later to the lobby, as when a race ends.
        // The comparisons rely on the phases being declared in order.
        bool const back_to_lobby = s.phase == SessionPhase::lobby && phase >= SessionPhase::loading;
        fuzz::require(s.phase >= phase || back_to_lobby, "the joiner's phases only move on");
        phase = s.phase;
        if (s.phase < SessionPhase::lobby) {
            // Before the lobby there are no ids, roster or settings to compare.
            return;
        }
        fuzz::require(s.local_player == 2 && s.host_player == 1, "the joiner holds the ids it was given");
        auto const sent = [](auto const& record, std::uint32_t key, auto const& value) {
            auto const [from, to] = record.equal_range(key);
            // A key alone is not enough: one of the values sent under it must be equal in full.
            return std::any_of(from, to, [&](auto const& e) { return e.second == value; });
        };
        fuzz::require(sent(rosters_sent, s.roster_revision, s.roster),
                      "the joiner holds a roster the host sent");
        fuzz::require(sent(settings_sent, s.settings.revision, s.settings),
                      "the joiner holds settings the host sent");
        if (LinkupRace const* race = client.race()) {
            fuzz::require(race->generation() == s.generation &&
                              sent(grids_sent, race->generation(), race->grid()),
                          "the joiner races a start the host sent");
        }
    };
    // The one place where time moves. The joiner updates first, then the host takes in what has
    // arrived, then the scene steps, and the checks come last so that they see the finished tick.
    auto const tick = [&](std::uint64_t ms) {
        now += ms;
        ++ticks;
        must_not_throw("the joiner's update", [&] { client.update(now); });
        for (TransportEvent const& event : host->service(now)) {
            if (event.kind == TransportEventKind::connected) {
                // Host sends go to the link that connected last.
                link = event.connection;
            } else if (event.kind == TransportEventKind::received) {
                DecodeResult const decoded = decode(event.bytes.data(), event.bytes.size());
                // Stays true once set, which releases the two grid steps that wait for it.
                loaded =
                    loaded || (decoded.message && std::holds_alternative<Loaded>(decoded.message->payload));
                // Later finishes are ignored, so the relayed one keeps the sequence number of the
                // first.
                if (decoded.message && std::holds_alternative<Finish>(decoded.message->payload) &&
                    !joiner_finish) {
                    joiner_finish = *decoded.message;
                }
            }
        }
        host->flush_mailboxes();
        scene.tick(now);
        agrees();
    };

    // Both limits are needed: commands that do not tick would otherwise be bounded by the script's
    // length alone.
    for (std::size_t command = 0; command < command_limit && ticks < tick_limit && !script.done();
         ++command) {
        std::uint8_t const op = script.u8();
        switch (op % 8) {
        case 0:
        case 1:
            tick(script_tick_ms(script.u8()));
            break;
        case 2:
        case 3:
            host_step();
            break;
        case 4: {
            // A car's state or gear near what the host would send, stamped near its numbers.
            honest_host = false;
            // Actors run from 0 to 8, and 8 is one past the largest grid.
            std::uint8_t const actor = script.u8() % 9;
            sim::Motion const* body = scene.body(actor);
            // Gives the generation before the lobby's, the lobby's own or the race's.
            std::uint32_t const gen = generation + script.u8() % 3 - 1;
            // Three byte values in four keep channel 0; the rest draw a second byte for a channel
            // from 0 to 2.
            std::uint8_t const channel = script.u8() % 4 == 0 ? script.u8() % 3 : 0;
            std::uint32_t const sender = script.u8() % 3;
            Payload payload = Gear{actor, static_cast<std::uint8_t>(script.u8() % 8), script.flag()};
            if (script.flag()) {
                // An actor with no body in the scene starts from an empty state.
                payload = ActorState{actor, nearby_state(script, body != nullptr ? body->network_state()
                                                                                 : sim::NetworkBodyState{})};
            }
            send(Message{gen, sender, ++sequence, std::move(payload)}, channel);
            break;
        }
        case 5: {
            // From here on the joiner may fail its session, but the checks on phases, ids and
            // records still apply.
            honest_host = false;
            std::uint8_t const channel = script.u8() % 3;
            // Sends 1 to 64 bytes without the encoder, so the joiner's decoder meets malformed
            // messages.
            send_bytes(script.take(script.u8() % 64 + 1), channel);
            break;
        }
        case 6:
            honest_host = false;
            from_host(generation + script.u8() % 2, Pause{script.flag()});
            break;
        default:
            // The same command acts for the player in both phases: it finishes the race while
            // racing, and otherwise changes readiness or car.
            if (LinkupRace const* race = client.race();
                race != nullptr && race->phase() == RacePhase::racing) {
                // Racing, the player has driven its laps.
                scene.finish(now, 0);
                break;
            }
            must_not_throw("the joiner's lobby", [&] {
                return script.flag() ? client.set_ready(script.flag())
                                     : client.select_car(script.u8() % 10, false);
            });
            break;
        }
    }
    if (honest_host && next_step == 6) {
        // Told the whole protocol, the joiner races within a few steps, or has seen the race end.
        auto const racing = [&] {
            return client.state().phase == SessionPhase::racing ||
                   client.state().phase == SessionPhase::results;
        };
        // The script may stop right after the last step was queued, so the joiner gets up to ten
        // ticks of 40 ms, 400 ms in all, to take it in.
        for (int i = 0; i < 10 && !racing(); ++i) {
            tick(40);
        }
        fuzz::require(racing(), "a joiner of a host that keeps to the protocol races");
    }
}

} // namespace varn::fuzz
