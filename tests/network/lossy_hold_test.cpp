// Players who keep their places over lossy links: in a full lobby with a joiner waiting, and in a
// race. The measurement behind the README's figures holds the loss for minutes: it runs by hand,
// through tools/lossy-hold.
#include "tests/network/lossy_players.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::network {
namespace {

using loopback::LossyPlayers;

std::string setting(char const* name, char const* fallback)
{
    char const* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Everyone gathered and racing, for a second.
bool racing_a_second(LossyPlayers& players)
{
    if (!players.gather() || !players.start_racing()) {
        return false;
    }
    players.run_for(1000);
    return true;
}

// Seven racers, each over a link of its own that loses two datagrams in five each way and holds
// each one it passes 50 ms, for twenty seconds: every one keeps its car, and the host never waits
// two and a half seconds for an acknowledgement from any, far from the link's timeout. A message
// lost is sent again at least every half second on such a link, not after a wait that doubles.
TEST(LossyHold, RacersBehindFortyPercentLossKeepTheirCars)
{
    LossyPlayers players(7, 0, 5000, 50);
    ASSERT_TRUE(racing_a_second(players));
    players.lose(0.4);
    players.run_for(20000);
    for (auto const& l : players.lossy) {
        EXPECT_FALSE(l.failed_ms) << l.error;
        EXPECT_FALSE(l.given_up_ms);
        EXPECT_LT(l.relay->longest_unacknowledged_ms(), 2500u);
        EXPECT_GT(l.relay->lost(), 100u) << "the link lost nothing";
    }
}

// A racer whose link is down for eleven seconds keeps its car: the link times out only after twelve
// seconds in which nothing came over it. Once it is back, what each side sends is answered at once:
// the messages lost meanwhile went again every quarter of a second, so the first gear change each
// side makes reaches the other within a second and a half, where a wait doubled at every loss
// would hold everything sent after it for seconds more.
TEST(LossyHold, ARacerWhoseLinkIsDownElevenSecondsKeepsItsCar)
{
    LossyPlayers players(3, 0, 5100);
    ASSERT_TRUE(racing_a_second(players));
    players.cut(11000);
    std::uint64_t const back = players.loss_since_ms + 11000;
    players.pump([&] { return clock_ms() >= back; }, 11100);
    // Each side changes gear once a second: the first change after the link is back is made within
    // one, and must arrive within half a second more, but a loaded machine may be slow to pump.
    std::uint64_t const within_ms = 2500;
    auto const answered = [&] {
        return std::all_of(players.lossy.begin(), players.lossy.end(), [&](auto const& l) {
            return players.gear_taken_since(players.host, *l.runtime, back) &&
                   players.gear_taken_since(*l.runtime, players.host, back);
        });
    };
    EXPECT_TRUE(players.pump(answered, within_ms)) << "what was sent after the link came back waited";
    players.run_for(back + 2000 - std::min(back + 2000, clock_ms()));
    for (auto const& l : players.lossy) {
        EXPECT_FALSE(l.failed_ms) << l.error;
        EXPECT_FALSE(l.given_up_ms);
        EXPECT_EQ(l.runtime->state().phase, SessionPhase::racing);
    }
}

// A racer whose link goes down for good is given up twelve seconds later, by the host and by its
// own program ("CONNECTION TIMED OUT"), not after the longer wait for an acknowledgement; the other
// racer races on.
TEST(LossyHold, ARacerWhoseLinkIsDownForGoodTimesOutAfterTwelveSeconds)
{
    LossyPlayers players(1, 1, 5200);
    ASSERT_TRUE(racing_a_second(players));
    players.cut(60000);
    LossyPlayers::Lossy const& l = players.lossy[0];
    ASSERT_TRUE(players.pump([&] { return l.failed_ms && l.given_up_ms; }, 30000));
    for (std::uint64_t const after : {*l.failed_ms, *l.given_up_ms}) {
        EXPECT_GE(after, 11500u) << "timed out early";
        EXPECT_LT(after, 16000u) << "held past its twelve seconds";
    }
    EXPECT_EQ(l.error, "Connection timed out");
    EXPECT_EQ(players.plain[0]->state().phase, SessionPhase::racing) << players.plain[0]->state().error;
}

// One trial, as the environment says: VARN_HOLD_PHASE lobby (the lossy players beside plain ones
// filling the lobby, a joiner waiting) or race; VARN_HOLD_LOSS the share lost each way, or
// VARN_HOLD_CUT_MS an outage of that long instead; VARN_HOLD_MS how long the loss lasts (then the
// trial runs 3 s more); VARN_HOLD_PLAYERS lossy players; VARN_HOLD_SEED. Prints one line a player.
TEST(LossyHold, DISABLED_Measure)
{
    bool const race = setting("VARN_HOLD_PHASE", "lobby") == "race";
    double const loss = std::stod(setting("VARN_HOLD_LOSS", "0.4"));
    std::uint64_t const cut_ms = std::stoull(setting("VARN_HOLD_CUT_MS", "0"));
    std::uint64_t const hold_ms = std::stoull(setting("VARN_HOLD_MS", "120000"));
    std::size_t const count = std::stoul(setting("VARN_HOLD_PLAYERS", "1"));
    auto const seed = static_cast<std::uint32_t>(std::stoul(setting("VARN_HOLD_SEED", "1")));
    std::uint64_t const delay_ms = std::stoull(setting("VARN_HOLD_DELAY_MS", "0"));
    LossyPlayers players(count, race ? (count < 7 ? 1 : 0) : 7 - count, seed * 100, delay_ms);
    ASSERT_TRUE(players.gather());
    if (race) {
        ASSERT_TRUE(players.start_racing());
    } else {
        players.keep_one_waiting = true;
    }
    players.run_for(1500);
    if (cut_ms != 0) {
        players.cut(cut_ms);
    } else {
        players.lose(loss);
    }
    std::uint64_t const start = clock_ms();
    players.pump(
        [&] {
            return clock_ms() - start >= hold_ms ||
                   std::all_of(players.lossy.begin(), players.lossy.end(),
                               [](auto const& l) { return l.failed_ms && l.given_up_ms; });
        },
        hold_ms + 1000);
    if (cut_ms != 0) {
        players.run_for(3000); // the silence an outage leaves runs past it
    }
    std::vector<std::uint64_t> silence;
    std::vector<std::uint64_t> unacknowledged;
    for (auto& l : players.lossy) {
        silence.push_back(l.relay->longest_silence_to_host_ms());
        unacknowledged.push_back(l.relay->longest_unacknowledged_ms());
        l.relay->set_loss(0.0);
    }
    players.run_for(3000);
    for (std::size_t i = 0; i < players.lossy.size(); ++i) {
        auto const& l = players.lossy[i];
        std::string line = std::string("hold ") + (race ? "race" : "lobby") + " seed " +
                           std::to_string(seed) + " player " + std::to_string(i + 1) + ": ";
        if (!l.failed_ms && !l.given_up_ms) {
            line += "kept;";
        } else {
            line += "lost;";
            if (l.failed_ms) {
                line += " own session ended at " + std::to_string(*l.failed_ms) + " ms: " + l.error + ";";
            }
            if (l.given_up_ms) {
                line += " host gave it up at " + std::to_string(*l.given_up_ms) + " ms;";
            }
        }
        line += " relay lost " + std::to_string(l.relay->lost()) + " of " +
                std::to_string(l.relay->lost() + l.relay->forwarded()) + ", longest silence to the host " +
                std::to_string(silence[i]) + " ms, without an acknowledgement " +
                std::to_string(unacknowledged[i]) + " ms";
        std::printf("%s\n", line.c_str());
    }
    if (!race) {
        std::printf("hold lobby seed %u: the waiting joiner was told the session is full %zu times\n", seed,
                    players.told_full);
    }
}

} // namespace
} // namespace varn::network
