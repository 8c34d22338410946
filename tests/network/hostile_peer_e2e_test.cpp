// A hosting varn process meets peers written in the test on loopback: an honest client (the
// session runtime itself) and hostile ones that send what no player's program sends. Whatever they
// send, the host runs on, the honest client races on, and the host starts another race.
#include "data/asset_store.hpp"
#include "network/fingerprint.hpp"
#include "network/join_slots.hpp"
#include "network/network_runtime.hpp"
#include "tests/network/linkup_process.hpp"
#include "tests/network/loopback.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/support/sample_root.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace varn {
namespace {

using network::loopback::RawPeer;
using test::LinkupProcess;

std::uint32_t sample_fingerprint()
{
    AssetStore const store(test::sample_data_root(), {});
    return network::game_data_fingerprint(store);
}

// The test's own peers, pumped whenever the test waits on the host's output.
struct Guests {
    std::uint16_t port = 0;
    std::uint32_t fingerprint = sample_fingerprint();
    NetworkRuntime honest{12000, 120000, "127.0.0.1"};
    std::vector<std::unique_ptr<RawPeer>> raws;
    std::size_t reconnects_left = 0; // silent peers reopened as soon as the host drops them
    // Connections abandoned as soon as they are open: never a reply again, not even to the host's
    // close; each is replaced by a new one at once.
    std::vector<std::unique_ptr<RawPeer>> mutes;
    std::size_t mutes_opened = 0;
    bool reopen_mutes = false;
    RawPeer const* stalled = nullptr; // takes nothing, not even acknowledgements, while set
    // Players that vanish as soon as they are seated: pumped only until then.
    std::vector<std::unique_ptr<RawPeer>> ghosts;

    void pump()
    {
        std::uint64_t const now = network::clock_ms();
        honest.update(now);
        for (auto& mute : mutes) {
            mute->pump(now);
            if (reopen_mutes && (mute->connected() || mute->closed())) {
                mute = std::make_unique<RawPeer>(port, fingerprint, false);
                ++mutes_opened;
            }
        }
        for (auto& ghost : ghosts) {
            if (ghost->player() == 0) {
                ghost->pump(now);
            }
        }
        for (auto& raw : raws) {
            if (raw.get() == stalled) {
                continue;
            }
            if (raw->closed() && reconnects_left > 0) {
                --reconnects_left;
                raw = std::make_unique<RawPeer>(port, fingerprint, false);
            }
            raw->pump(now);
        }
    }
    RawPeer& add_raw(bool join)
    {
        raws.push_back(std::make_unique<RawPeer>(port, fingerprint, join));
        return *raws.back();
    }
    void join_honest() { honest.join({"127.0.0.1", port}, {fingerprint, "HONEST", 1, false, 2}); }
};

// Waits on the host's traces with the guests pumped meanwhile.
bool wait(LinkupProcess& host, Guests& guests, std::function<bool()> const& done)
{
    return host.wait_for([&] {
        guests.pump();
        return done();
    });
}

// The host, from wherever it is, back on the main menu's first row and on into a new game.
void host_again(LinkupProcess& host, Guests& guests)
{
    ASSERT_TRUE(host.press_until("Escape", "main_menu")) << host.screen();
    for (int i = 0; i < 5 && host.frame()["selection"] != "0"; ++i) {
        host.press("Up");
    }
    guests.port = network::loopback::free_port();
    test::host_a_game(host, guests.port);
}

// The raw peers joined and ready with the honest client; the host starts; everyone loads and the
// honest client races. Each raw peer's start is answered by `on_start`.
void start_race(LinkupProcess& host, Guests& guests, std::function<void(RawPeer&)> const& on_start)
{
    std::int64_t const players = 2 + static_cast<std::int64_t>(guests.raws.size());
    ASSERT_TRUE(wait(host, guests,
                     [&] {
                         for (auto& raw : guests.raws) {
                             if (raw->settings_revision() == 0 || raw->roster_revision() == 0) {
                                 return false;
                             }
                         }
                         return guests.honest.state().phase == network::SessionPhase::lobby &&
                                host.network().number("players") == players;
                     }))
        << host.network()["roster"] << ' ' << guests.honest.state().error;
    for (auto& raw : guests.raws) {
        raw->send(network::Ready{raw->settings_revision(), raw->roster_revision(), true});
    }
    ASSERT_TRUE(guests.honest.set_ready(true));
    ASSERT_TRUE(wait(host, guests, [&] { return test::all_ready(host, players); }))
        << host.network()["roster"];
    host.press("Return", 0); // START RACE
    std::vector<bool> answered(guests.raws.size());
    ASSERT_TRUE(wait(host, guests,
                     [&] {
                         for (std::size_t i = 0; i < guests.raws.size(); ++i) {
                             RawPeer& raw = *guests.raws[i];
                             if (raw.race_started() && !answered[i]) {
                                 on_start(raw);
                                 raw.send(network::Loaded{});
                                 answered[i] = true;
                             }
                         }
                         if (guests.honest.state().phase == network::SessionPhase::loading) {
                             guests.honest.report_loaded();
                         }
                         if (guests.honest.state().phase == network::SessionPhase::grid) {
                             guests.honest.begin_racing();
                         }
                         return guests.honest.state().phase == network::SessionPhase::racing &&
                                host.screen() == "scene" && host.network()["race_phase"] == "racing";
                     }))
        << host.screen() << ' ' << host.network()["race_phase"] << ' ' << guests.honest.state().error;
}

// The honest client races on in the race the host still runs; then the host starts another race.
// (Its Finish is not sent: the host places one only once its copy of the car has driven the last
// lap, and this client drives none; the Linkup session race tests finish over real sessions.)
void honest_races_on_and_another_race_starts(LinkupProcess& host, Guests& guests)
{
    network::SessionState const& honest = guests.honest.state();
    ASSERT_EQ(honest.phase, network::SessionPhase::racing) << honest.error;
    std::string const humans = host.network()["active_humans"];
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    ASSERT_TRUE(wait(host, guests, [&] { return std::chrono::steady_clock::now() >= until; }));
    EXPECT_EQ(honest.phase, network::SessionPhase::racing) << honest.error;
    EXPECT_EQ(host.network()["active_humans"], humans);
    EXPECT_EQ(host.screen(), "scene");

    test::quit_the_race(host);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    guests.raws.clear();
    ASSERT_NO_FATAL_FAILURE(host_again(host, guests));
    guests.join_honest();
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer&) {}));
}

void end_cleanly(LinkupProcess& host)
{
    test::quit_the_race(host);
    test::quit_the_program(host);
    test::ProcessResult const result = host.finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

// The honest client joins while an attack goes on: it reaches the lobby, within `within_ms`.
void honest_joins_within(LinkupProcess& host, Guests& guests, std::uint64_t within_ms)
{
    std::uint64_t const joining = network::clock_ms();
    guests.join_honest();
    ASSERT_TRUE(wait(host, guests, [&] {
        return guests.honest.state().phase == network::SessionPhase::lobby ||
               guests.honest.state().phase == network::SessionPhase::failed ||
               network::clock_ms() > joining + 20000;
    }));
    ASSERT_EQ(guests.honest.state().phase, network::SessionPhase::lobby) << guests.honest.state().error;
    EXPECT_LT(network::clock_ms() - joining, within_ms);
}

// A hosting process on a new game's lobby, and the test's guests on its port. A failure on the way
// there ends the test before its body.
class LanHostilePeer : public testing::Test {
  protected:
    void SetUp() override
    {
        host.start({"--frames", "20000"});
        guests.port = network::loopback::free_port();
        test::host_a_game(host, guests.port);
    }

    LinkupProcess host{"host"};
    Guests guests;
};

// Sixteen connections that never join, a Ready sent as the race starts, and a flood of gear
// changes: each costs only its sender.
TEST_F(LanHostilePeer, SilentConnectionsALateReadyAndAFloodEndOnlyTheirSender)
{
    // Every slot of the host held by a silent connection; the honest client still gets in.
    for (int i = 0; i < 16; ++i) {
        guests.add_raw(false);
    }
    ASSERT_TRUE(wait(host, guests, [&] {
        return std::all_of(guests.raws.begin(), guests.raws.end(),
                           [](auto const& raw) { return raw->connected(); });
    }));
    guests.join_honest();
    ASSERT_TRUE(wait(host, guests, [&] {
        return guests.honest.state().phase == network::SessionPhase::lobby;
    })) << guests.honest.state().error;
    ASSERT_TRUE(wait(host, guests, [&] {
        return std::all_of(guests.raws.begin(), guests.raws.end(), [](auto const& raw) {
            return raw->end_reason() == network::EndReason::timed_out;
        });
    }));
    guests.raws.clear();

    // A joiner whose Ready crosses the host's start in flight stays in the race.
    RawPeer& hostile = guests.add_raw(true);
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer& raw) {
        raw.send_stamped(
            network::Message{raw.lobby_generation(), raw.player(), raw.next_sequence(),
                             network::Ready{raw.settings_revision(), raw.roster_revision(), false}});
    }));
    EXPECT_FALSE(hostile.end_reason().has_value());
    EXPECT_EQ(host.network()["active_humans"], "3");

    // Gear changes far beyond any driver's: the flood ends its sender, and no one else.
    for (int i = 0; i < 600; ++i) {
        hostile.send(network::Gear{hostile.actor(), static_cast<std::uint8_t>(1 + i % 5), false});
        if (i % 50 == 0) {
            hostile.flush();
        }
    }
    hostile.flush();
    ASSERT_TRUE(wait(host, guests, [&] { return hostile.end_reason().has_value(); }));
    EXPECT_EQ(*hostile.end_reason(), network::EndReason::invalid);
    ASSERT_TRUE(wait(host, guests, [&] { return host.network()["active_humans"] == "2"; }));
    EXPECT_EQ(guests.honest.state().phase, network::SessionPhase::racing) << guests.honest.state().error;

    ASSERT_NO_FATAL_FAILURE(honest_races_on_and_another_race_starts(host, guests));
    end_cleanly(host);
}

// The bursts of the tests: each of six peers sends this many requests at once, within its budget.
constexpr int burst = 60;

// Six joined peers each burst 60 car changes in the lobby, each within its own budget: every peer
// receives the roster once an update (the bursts land within a few), stays in and races.
TEST_F(LanHostilePeer, CarChangeBurstsOfSixPeersDropNoOne)
{
    guests.join_honest();
    for (int i = 0; i < 6; ++i) {
        guests.add_raw(true);
    }
    ASSERT_TRUE(wait(host, guests, [&] {
        return guests.honest.state().roster.size() == 8 &&
               std::all_of(guests.raws.begin(), guests.raws.end(),
                           [](auto const& r) { return r->roster_revision() != 0; });
    })) << guests.honest.state().error;
    std::vector<std::size_t> rosters_before;
    for (auto& raw : guests.raws) {
        rosters_before.push_back(raw->received(network::Kind::roster));
        for (int i = 0; i < burst; ++i) {
            raw->send(network::CarChoice{static_cast<std::uint8_t>(i % 10), i % 2 == 1});
        }
        raw->flush();
    }
    ASSERT_TRUE(wait(host, guests, [&] {
        std::vector<network::RosterEntry> const& roster = guests.honest.state().roster;
        return std::count_if(roster.begin(), roster.end(),
                             [](auto const& e) { return e.car == 9 && e.manual; }) == 6 ||
               guests.honest.state().phase != network::SessionPhase::lobby;
    }));
    ASSERT_EQ(guests.honest.state().phase, network::SessionPhase::lobby) << guests.honest.state().error;
    // Every peer holds the last roster: all it was sent has come.
    ASSERT_TRUE(wait(host, guests, [&] {
        return std::all_of(guests.raws.begin(), guests.raws.end(), [&](auto const& raw) {
            return raw->roster_revision() == guests.honest.state().roster_revision || raw->closed();
        });
    }));
    for (std::size_t i = 0; i < guests.raws.size(); ++i) {
        RawPeer const& raw = *guests.raws[i];
        EXPECT_FALSE(raw.end_reason().has_value());
        EXPECT_LT(raw.received(network::Kind::roster) - rosters_before[i], std::size_t{burst})
            << "a roster for each change, not one an update";
    }
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer&) {}));
    EXPECT_EQ(host.network()["active_humans"], "8");
    ASSERT_NO_FATAL_FAILURE(honest_races_on_and_another_race_starts(host, guests));
    end_cleanly(host);
}

// Six racers each burst 60 pause requests: the host announces them once an update (the bursts land
// within a few), drops no one, and the race goes on unpaused once the last request withdraws.
TEST_F(LanHostilePeer, PauseBurstsOfSixRacersDropNoOne)
{
    guests.join_honest();
    for (int i = 0; i < 6; ++i) {
        guests.add_raw(true);
    }
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer&) {}));
    struct Announced {
        std::size_t status = 0;
        std::size_t pauses = 0;
    };
    auto const announced = [](RawPeer const& raw) {
        return Announced{raw.received(network::Kind::player_status), raw.received(network::Kind::pause)};
    };
    std::vector<Announced> before;
    for (auto& raw : guests.raws) {
        before.push_back(announced(*raw));
        for (int i = 0; i < burst; ++i) {
            raw->send(network::Pause{i % 2 == 0});
        }
        raw->flush();
    }
    // Bounded: the host's announcements are seen, then the race runs on unpaused.
    std::uint64_t const until = network::clock_ms() + 3000;
    ASSERT_TRUE(wait(host, guests, [&] { return network::clock_ms() >= until; }));
    ASSERT_TRUE(wait(host, guests, [&] {
        return !guests.honest.race_statistics().paused ||
               guests.honest.state().phase != network::SessionPhase::racing;
    }));
    EXPECT_EQ(guests.honest.state().phase, network::SessionPhase::racing) << guests.honest.state().error;
    for (std::size_t i = 0; i < guests.raws.size(); ++i) {
        RawPeer const& raw = *guests.raws[i];
        EXPECT_FALSE(raw.end_reason().has_value());
        Announced const now = announced(raw);
        EXPECT_LT(now.status - before[i].status, std::size_t{burst}) << "a status for each request";
        EXPECT_LT(now.pauses - before[i].pauses, std::size_t{burst}) << "a pause for each request";
    }
    EXPECT_EQ(host.network()["active_humans"], "8");
    ASSERT_NO_FATAL_FAILURE(honest_races_on_and_another_race_starts(host, guests));
    end_cleanly(host);
}

// One racer takes nothing, not even acknowledgements, while five others change gear and damage
// within their budgets, until more than its link holds has been sent to it: it receives the
// changes late, the last of each car among them, and is not given up.
TEST_F(LanHostilePeer, ARacerWhoseLinkFallsBehindReceivesEverythingLate)
{
    guests.join_honest();
    for (int i = 0; i < 6; ++i) {
        guests.add_raw(true);
    }
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer&) {}));
    RawPeer& behind = *guests.raws[0];
    // Another racer sees the relays of four of the five senders; the one behind is sent all five's.
    RawPeer const& watcher = *guests.raws[1];
    auto const relayed = [&] {
        return watcher.received(network::Kind::gear) + watcher.received(network::Kind::visual_damage);
    };
    std::size_t const relayed_before = relayed();
    constexpr std::size_t link_holds = 256; // reliable packets a connection may have in flight
    guests.stalled = &behind;
    std::uint8_t gear = 1;
    std::uint64_t next_round = 0;
    // Within the twelve seconds after which a link that acknowledges nothing times out.
    std::uint64_t const give_up = network::clock_ms() + 9000;
    ASSERT_TRUE(wait(host, guests, [&] {
        // Two messages of each sender every 70 ms at most, below its 32 a second.
        std::uint64_t const now = network::clock_ms();
        if (now >= next_round) {
            next_round = now + 70;
            gear = static_cast<std::uint8_t>(gear % 5 + 1);
            for (std::size_t i = 1; i < guests.raws.size(); ++i) {
                RawPeer& sender = *guests.raws[i];
                network::VisualDamage damage{sender.actor(), {}};
                damage.levels.fill(static_cast<std::uint8_t>(gear % 4));
                sender.send(network::Gear{sender.actor(), gear, false});
                sender.send(damage);
                sender.flush();
            }
        }
        return relayed() - relayed_before > link_holds || now >= give_up;
    }));
    guests.stalled = nullptr;
    EXPECT_GT(relayed() - relayed_before, link_holds) << "more than a link holds sent while it took nothing";
    ASSERT_TRUE(wait(host, guests, [&] {
        return behind.closed() ||
               std::all_of(guests.raws.begin() + 1, guests.raws.end(),
                           [&](auto const& raw) { return behind.gear_of(raw->actor()) == gear; });
    }));
    EXPECT_FALSE(behind.end_reason().has_value()) << "given up as timed out";
    EXPECT_EQ(guests.honest.state().phase, network::SessionPhase::racing) << guests.honest.state().error;
    EXPECT_EQ(host.network()["active_humans"], "8");
    ASSERT_NO_FATAL_FAILURE(honest_races_on_and_another_race_starts(host, guests));
    end_cleanly(host);
}

// Every transport slot of the host held by a silent connection that reopens as soon as the host
// drops it: the oldest make way, and the honest client joins within a few seconds and races.
TEST_F(LanHostilePeer, AReconnectLoopOnEverySlotKeepsNoJoinerOut)
{
    for (std::size_t i = 0; i < network::host_slots; ++i) {
        guests.add_raw(false);
    }
    guests.reconnects_left = 4000;
    std::uint64_t const settle = network::clock_ms() + 2000;
    ASSERT_TRUE(wait(host, guests, [&] { return network::clock_ms() >= settle; }));
    ASSERT_NO_FATAL_FAILURE(honest_joins_within(host, guests, 6000));
    EXPECT_LT(guests.reconnects_left, 4000u) << "the loop ran";
    guests.reconnects_left = 0;
    guests.raws.clear();
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer&) {}));
    ASSERT_NO_FATAL_FAILURE(honest_races_on_and_another_race_starts(host, guests));
    end_cleanly(host);
}

// Sixteen connections at a time that fall dead once open, each reopened at once: those the host
// gives up free their slots at once, however many such connections come, and the honest client
// joins within a few seconds.
TEST_F(LanHostilePeer, ConnectionsThatNeverAnswerHoldNoSlots)
{
    for (std::size_t i = 0; i < network::waiting_limit; ++i) {
        guests.mutes.push_back(std::make_unique<RawPeer>(guests.port, guests.fingerprint, false));
    }
    guests.reopen_mutes = true;
    std::uint64_t const settle = network::clock_ms() + 3000;
    ASSERT_TRUE(wait(host, guests, [&] { return network::clock_ms() >= settle; }));
    EXPECT_GT(guests.mutes_opened, network::host_slots) << "the loop ran past every slot";
    ASSERT_NO_FATAL_FAILURE(honest_joins_within(host, guests, 6000));
    guests.mutes.clear();
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer&) {}));
    end_cleanly(host);
}

// Two players of one address vanish together as soon as they are seated, filling the lobby: the
// host gives one up for the honest client after two seconds, not the eight it waits for a player
// who stands still alone, so the honest client is in long before its five-second wait for a place
// ends in "SESSION FULL".
TEST_F(LanHostilePeer, TwoPlayersOfAnAddressWhoVanishTogetherHoldTheirPlacesTwoSeconds)
{
    for (int i = 0; i < 5; ++i) {
        guests.add_raw(true);
    }
    for (int i = 0; i < 2; ++i) {
        guests.ghosts.push_back(std::make_unique<RawPeer>(guests.port, guests.fingerprint, true, "GHOST"));
    }
    ASSERT_TRUE(wait(host, guests, [&] {
        return std::all_of(guests.ghosts.begin(), guests.ghosts.end(),
                           [](auto const& ghost) { return ghost->player() != 0; }) &&
               std::all_of(guests.raws.begin(), guests.raws.end(),
                           [](auto const& raw) { return raw->player() != 0; });
    }));
    ASSERT_NO_FATAL_FAILURE(honest_joins_within(host, guests, 8000));
    ASSERT_TRUE(wait(host, guests, [&] { return host.network().number("players") == 8; }))
        << host.network()["roster"];
    test::quit_the_program(host);
    test::ProcessResult const result = host.finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Car states that pass the wire's ranges but that no car can be in: each is refused where it
// enters, and the host's computer drives the car on from its last sound state.
TEST_F(LanHostilePeer, BadCarStatesEndOnlyTheirSender)
{
    guests.join_honest();
    for (int i = 0; i < 3; ++i) {
        guests.add_raw(true);
    }
    ASSERT_NO_FATAL_FAILURE(start_race(host, guests, [](RawPeer&) {}));
    ASSERT_TRUE(wait(host, guests, [&] {
        return std::all_of(guests.raws.begin(), guests.raws.end(),
                           [](auto const& raw) { return raw->latest_state().has_value(); });
    }));

    using Spoil = std::function<void(simulation::NetworkBodyState&)>;
    std::vector<Spoil> const spoils{
        // 500 units a step: within the wire's bound, far beyond any car's.
        [](simulation::NetworkBodyState& s) {
            s.velocity = {500 * 65536, 0, 0};
        },
        // Three equal rows: each in range, together no rotation.
        [](simulation::NetworkBodyState& s) {
            s.velocity = {};
            for (std::size_t r = 0; r < 3; ++r) {
                s.orientation[3 * r] = 0x10000;
                s.orientation[3 * r + 1] = 0;
                s.orientation[3 * r + 2] = 0;
            }
        },
        // At rest a thousand units above the track.
        [](simulation::NetworkBodyState& s) {
            s.velocity = {};
            s.position[1] = 1000 * 65536;
        },
    };
    for (std::size_t i = 0; i < spoils.size(); ++i) {
        RawPeer& raw = *guests.raws[i];
        network::ActorState state = *raw.latest_state();
        state.actor = raw.actor();
        spoils[i](state.state);
        for (int repeat = 0; repeat < 3; ++repeat) {
            raw.send(state, 2, 0x100u + state.actor);
            raw.flush();
            guests.pump();
        }
        // Gone, the car is the host's computer's to drive from whatever state it holds.
        raw.send(network::Leave{});
        raw.flush();
    }
    ASSERT_TRUE(wait(host, guests, [&] { return host.network()["active_humans"] == "2"; }))
        << host.network()["active_humans"];
    for (auto const& raw : guests.raws) {
        EXPECT_EQ(raw->end_reason(), network::EndReason::invalid)
            << "refused where it entered, before the leave";
    }
    std::int64_t const published = host.network().number("state_publications");
    ASSERT_TRUE(
        wait(host, guests, [&] { return host.network().number("state_publications") >= published + 100; }));
    EXPECT_EQ(host.screen(), "scene");

    ASSERT_NO_FATAL_FAILURE(honest_races_on_and_another_race_starts(host, guests));
    end_cleanly(host);
}

} // namespace
} // namespace varn
