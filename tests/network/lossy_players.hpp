#pragma once

#include "network/network_runtime.hpp"
#include "tests/network/loopback.hpp"
#include "tests/network/lossy_relay.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/network/session_fixture.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace varn::network::loopback {

// A host on 127.0.0.1, players behind lossy links of their own (a relay each) and players on the
// plain loopback, with the application's timeouts. In the lobby a joiner can always be kept
// waiting: a connection that asks for a place and, told the session is full, asks again at once.
// In a race every process publishes its car's state and controls each 40 ms step, and shifts gear
// each second.
struct LossyPlayers {
    struct Lossy {
        std::unique_ptr<LossyRelay> relay;
        std::unique_ptr<NetworkRuntime> runtime;
        std::uint32_t player = 0;
        std::optional<std::uint64_t> failed_ms; // its own session ended, after the loss began
        std::string error;
        std::optional<std::uint64_t> given_up_ms; // the host lost it, after the loss began
    };

    NetworkRuntime host{12000, 120000, "127.0.0.1"};
    std::vector<Lossy> lossy;
    std::vector<std::unique_ptr<NetworkRuntime>> plain;
    std::unique_ptr<RawPeer> waiting;
    bool keep_one_waiting = false;
    std::size_t told_full = 0;
    std::uint64_t loss_since_ms = 0;
    std::uint64_t next_step_ms = 0;
    std::int32_t step = 0;
    // When each runtime last took a gear change of each actor.
    std::map<std::pair<NetworkRuntime const*, std::uint8_t>, std::uint64_t> gear_taken_ms;

    // `delay_ms`: how long the lossy links hold each datagram they pass, each way.
    LossyPlayers(std::size_t lossy_count, std::size_t plain_count, std::uint32_t seed,
                 std::uint64_t delay_ms = 0)
    {
        host.host(0, request("HOST"));
        for (std::size_t i = 0; i < lossy_count; ++i) {
            Lossy l;
            l.relay = std::make_unique<LossyRelay>(host.state().port, 0.0,
                                                   seed + static_cast<std::uint32_t>(i), delay_ms);
            l.runtime = std::make_unique<NetworkRuntime>(12000, 120000, "127.0.0.1");
            l.runtime->join({"127.0.0.1", l.relay->port()}, request("L" + std::to_string(i + 1)));
            lossy.push_back(std::move(l));
        }
        for (std::size_t i = 0; i < plain_count; ++i) {
            plain.push_back(std::make_unique<NetworkRuntime>(12000, 120000, "127.0.0.1"));
            plain.back()->join({"127.0.0.1", host.state().port}, request("P" + std::to_string(i + 1)));
        }
    }

    std::vector<NetworkRuntime*> runtimes()
    {
        std::vector<NetworkRuntime*> all{&host};
        for (Lossy& l : lossy) {
            all.push_back(l.runtime.get());
        }
        for (auto& p : plain) {
            all.push_back(p.get());
        }
        return all;
    }

    bool everyone_in(SessionPhase phase)
    {
        std::vector<NetworkRuntime*> const all = runtimes();
        return std::all_of(all.begin(), all.end(),
                           [phase](NetworkRuntime* r) { return r->state().phase == phase; });
    }

    // Whether the host still counts the lossy player `l` in: in its roster in the lobby, connected
    // in a race.
    bool host_keeps(Lossy const& l) const
    {
        if (host.race() != nullptr) {
            auto const& racers = host.race()->participants();
            return std::any_of(racers.begin(), racers.end(), [&](RaceParticipant const& p) {
                return p.player_id == l.player && p.connected;
            });
        }
        auto const& roster = host.state().roster;
        return std::any_of(roster.begin(), roster.end(),
                           [&](RosterEntry const& e) { return e.player_id == l.player; });
    }

    void race_step()
    {
        ++step;
        for (NetworkRuntime* runtime : runtimes()) {
            if (runtime->state().phase != SessionPhase::racing) {
                continue;
            }
            std::uint8_t const actor = runtime->race_statistics().local_actor;
            simulation::NetworkBodyState state;
            state.position = {step * 0x1000, actor * 0x40000, 0};
            runtime->publish_actor_state(actor, state);
            runtime->publish_controls(actor, {(step % 8) * 0x1000, 0, 0x8000, 0, 0});
            if (step % 25 == 0) {
                runtime->publish(Gear{actor, static_cast<std::uint8_t>(1 + (step / 25) % 5), false});
            }
            runtime->take_actor_states();
            runtime->take_controls();
            while (std::optional<Payload> const event = runtime->take_event()) {
                if (Gear const* gear = std::get_if<Gear>(&*event)) {
                    gear_taken_ms[{runtime, gear->actor}] = clock_ms();
                }
            }
        }
    }

    void pump_once(std::uint64_t now)
    {
        host.update(now);
        for (Lossy& l : lossy) {
            l.relay->pump();
            l.runtime->update(now);
            l.relay->pump();
        }
        for (auto& p : plain) {
            p->update(now);
        }
        if (keep_one_waiting) {
            if (!waiting) {
                waiting = std::make_unique<RawPeer>(host.state().port, 0xF00D, true, "WAITING");
            }
            waiting->pump(now);
            if (waiting->closed()) {
                told_full += waiting->end_reason() == EndReason::full ? 1 : 0;
                waiting.reset();
            }
        }
        if (host.race() != nullptr && now >= next_step_ms) {
            next_step_ms = now + 40;
            race_step();
        }
        if (loss_since_ms != 0) {
            for (Lossy& l : lossy) {
                if (!l.failed_ms && l.runtime->state().phase == SessionPhase::failed) {
                    l.failed_ms = now - loss_since_ms;
                    l.error = l.runtime->state().error;
                }
                if (!l.given_up_ms && !host_keeps(l)) {
                    l.given_up_ms = now - loss_since_ms;
                }
            }
        }
    }
    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms)
    {
        return pump_until([this](std::uint64_t now) { pump_once(now); }, done, limit_ms);
    }
    void run_for(std::uint64_t ms)
    {
        std::uint64_t const end = clock_ms() + ms;
        pump([end] { return clock_ms() >= end; }, ms + 100);
    }

    // Everyone in the lobby, the lossy players' ids known.
    bool gather()
    {
        if (!pump(
                [this] {
                    return everyone_in(SessionPhase::lobby) &&
                           host.state().roster.size() == runtimes().size();
                },
                10000)) {
            return false;
        }
        for (Lossy& l : lossy) {
            l.player = l.runtime->state().local_player;
        }
        return true;
    }

    // From the lobby into a race that every process has begun.
    bool start_racing()
    {
        for (NetworkRuntime* r : runtimes()) {
            if (!r->set_ready(true)) {
                return false;
            }
        }
        if (!pump(
                [this] {
                    auto const& roster = host.state().roster;
                    return std::all_of(roster.begin(), roster.end(),
                                       [](RosterEntry const& e) { return e.ready; }) &&
                           std::all_of(lossy.begin(), lossy.end(),
                                       [this](Lossy const& l) {
                                           return l.runtime->state().roster_revision ==
                                                  host.state().roster_revision;
                                       }) &&
                           std::all_of(plain.begin(), plain.end(), [this](auto const& p) {
                               return p->state().roster_revision == host.state().roster_revision;
                           });
                },
                10000)) {
            return false;
        }
        std::vector<std::uint8_t> grid(runtimes().size());
        std::iota(grid.rbegin(), grid.rend(), std::uint8_t{0});
        if (!host.start_race(4242, grid)) {
            return false;
        }
        if (!pump([this] { return everyone_in(SessionPhase::loading); }, 10000)) {
            return false;
        }
        for (NetworkRuntime* r : runtimes()) {
            r->report_loaded();
        }
        if (!pump([this] { return everyone_in(SessionPhase::grid); }, 10000)) {
            return false;
        }
        for (NetworkRuntime* r : runtimes()) {
            r->begin_racing();
        }
        return pump([this] { return everyone_in(SessionPhase::racing); }, 10000);
    }

    // Whether `taker` has taken a gear change of `from`'s car since `since_ms`.
    bool gear_taken_since(NetworkRuntime const& taker, NetworkRuntime const& from,
                          std::uint64_t since_ms) const
    {
        auto const found = gear_taken_ms.find({&taker, from.race_statistics().local_actor});
        return found != gear_taken_ms.end() && found->second >= since_ms;
    }

    // The lossy links lose this share of their datagrams each way from now on.
    void lose(double loss)
    {
        loss_since_ms = clock_ms();
        for (Lossy& l : lossy) {
            l.relay->set_loss(loss);
        }
    }
    // The lossy links lose everything for `ms` from now on.
    void cut(std::uint64_t ms)
    {
        loss_since_ms = clock_ms();
        for (Lossy& l : lossy) {
            l.relay->cut_both(loss_since_ms, ms);
        }
    }
};

} // namespace varn::network::loopback
