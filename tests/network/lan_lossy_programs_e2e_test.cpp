// A hosting varn process and a joining one, through the Linkup menus, the joiner behind a relay of
// the test's that loses a share of the datagrams each way and holds each one it passes: joins and
// races to the flag over a lossy or slow link, with either program standing still near the line.
// Random loss is never a CI test: the measurement runs by hand, through tools/lossy-hold programs.
#include "tests/network/linkup_process.hpp"
#include "tests/network/loopback.hpp"
#include "tests/network/lossy_relay.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/oval_track.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace varn {
namespace {

using namespace std::chrono_literals;
using Peer = test::LinkupProcess;
using Clock = std::chrono::steady_clock;

std::string setting(char const* name, char const* fallback)
{
    char const* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::int64_t ms_since(Clock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

// The relay pumped every millisecond on a thread of its own, so that the link carries while the
// test waits on a program.
class PumpedRelay {
  public:
    PumpedRelay(std::uint16_t host_port, double loss, std::uint32_t seed, std::uint64_t delay_ms)
        : relay_(host_port, loss, seed, delay_ms), thread_([this](std::stop_token const& stop) {
              while (!stop.stop_requested()) {
                  {
                      std::lock_guard const lock(mutex_);
                      relay_.pump();
                  }
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
    }
    template <typename F> auto with(F&& f)
    {
        std::lock_guard const lock(mutex_);
        return f(relay_);
    }
    std::uint16_t port()
    {
        return with([](network::loopback::LossyRelay const& r) { return r.port(); });
    }

  private:
    std::mutex mutex_;
    network::loopback::LossyRelay relay_;
    std::jthread thread_; // last: it stops before the relay goes
};

// The joiner from the Linkup screen to the waiting room through the relay's port, each screen
// waited for without failing the test: where it stopped, when, and why.
struct JoinOutcome {
    bool seated = false;
    std::string stopped_at;
    std::int64_t to_car_selection_ms = -1;
    std::int64_t to_lobby_ms = -1;
    std::string error;
};

JoinOutcome join_through(Peer& guest, Peer& host, std::uint16_t port)
{
    JoinOutcome outcome;
    test::open_linkup(guest);
    if (testing::Test::HasFatalFailure()) {
        outcome.stopped_at = "the linkup screen";
        return outcome;
    }
    guest.press("Down");
    guest.press("Return"); // JOIN GAME
    guest.type("127.000.000.001:" + std::to_string(port));
    guest.press("Down");
    guest.press("Return"); // CONTINUE
    if (!guest.reach("name_entry")) {
        outcome.stopped_at = "name entry";
        return outcome;
    }
    Clock::time_point const asked = Clock::now();
    guest.press("Return", 0);
    auto const failed = [&] { return guest.network()["phase"] == "failed"; };
    guest.wait_for([&] { return guest.screen() == "car_selection" || failed(); });
    outcome.error = guest.network()["error"];
    if (guest.screen() != "car_selection") {
        outcome.stopped_at = "the way to car selection (" + guest.screen() + ")";
        return outcome;
    }
    outcome.to_car_selection_ms = ms_since(asked);
    guest.press("Return");
    guest.wait_for([&] { return (test::all_ready(host, 2) && test::all_ready(guest, 2)) || failed(); });
    outcome.error = guest.network()["error"];
    if (failed() || !test::all_ready(host, 2)) {
        outcome.stopped_at = "car selection (" + guest.screen() + ")";
        return outcome;
    }
    outcome.to_lobby_ms = ms_since(asked);
    outcome.seated = true;
    return outcome;
}

// One trial, as the environment says: VARN_LAN_LOSS the share lost each way, VARN_LAN_DELAY_MS how
// long the relay holds each datagram each way, VARN_LAN_SEED; VARN_LAN_UNTIL lobby (the join only)
// or flag (one lap raced, both cars driven from their frame traces a step each 40 ms, the throttle
// held over the last 30 units); VARN_LAN_STALL host or joiner stands that program still (SIGSTOP) for
// VARN_LAN_STALL_MS as its car goes onto the last 30 units. Prints one line beginning "lan ".
TEST(LanLossyPrograms, DISABLED_Measure)
{
    double const loss = std::stod(setting("VARN_LAN_LOSS", "0.6"));
    std::uint64_t const delay_ms = std::stoull(setting("VARN_LAN_DELAY_MS", "0"));
    auto const seed = static_cast<std::uint32_t>(std::stoul(setting("VARN_LAN_SEED", "1")));
    bool const to_flag = setting("VARN_LAN_UNTIL", "lobby") == "flag";
    std::string const stall = setting("VARN_LAN_STALL", "none");
    std::int64_t const stall_ms = std::stoll(setting("VARN_LAN_STALL_MS", "0"));

    Peer host("host");
    Peer guest("guest");
    std::vector<std::string> const options = to_flag
                                                 ? std::vector<std::string>{"--step-input", "--audio-offline"}
                                                 : std::vector<std::string>{"--audio-offline"};
    host.start(options);
    guest.start(options);
    std::uint16_t const port = network::loopback::free_port();
    PumpedRelay relay(port, loss, seed * 7919, delay_ms);
    std::string line = "lan seed " + std::to_string(seed) + ": ";
    auto const relay_counts = [&] {
        return relay.with([](auto& r) {
            return "; relay lost " + std::to_string(r.lost()) + " of " +
                   std::to_string(r.lost() + r.forwarded());
        });
    };

    ASSERT_NO_FATAL_FAILURE(test::host_a_game(host, port));
    JoinOutcome const join = join_through(guest, host, relay.port());
    if (!join.seated) {
        std::printf("%snot seated: stopped at %s: %s%s\n", line.c_str(), join.stopped_at.c_str(),
                    join.error.c_str(), relay_counts().c_str());
        return;
    }
    line += "seated (car selection after " + std::to_string(join.to_car_selection_ms) +
            " ms, the lobby after " + std::to_string(join.to_lobby_ms) + " ms)";
    if (!to_flag) {
        std::printf("%s%s\n", line.c_str(), relay_counts().c_str());
        return;
    }

    host.press("Return"); // START RACE
    for (Peer* peer : {&host, &guest}) {
        if (!peer->reach("scene")) {
            std::printf("%s; %s not racing: %s %s%s\n", line.c_str(), peer->name().c_str(),
                        peer->screen().c_str(), peer->network()["error"].c_str(), relay_counts().c_str());
            return;
        }
    }

    // Driven in turn from their frame traces; near the line each gets its clock back, the throttle
    // held, and the one that stalls stands still from then on for the stall.
    std::array<Peer*, 2> const peers{&host, &guest};
    std::array<test::LapCar, 2> cars{};
    std::array<double, 2> travelled{};
    std::array<bool, 2> live{};
    std::array<bool, 2> started{};
    std::optional<std::size_t> const stalled = stall == "host"     ? std::optional<std::size_t>{0}
                                               : stall == "joiner" ? std::optional<std::size_t>{1}
                                                                   : std::nullopt;
    std::optional<Clock::time_point> resume_at;
    std::optional<Clock::time_point> resumed;
    auto const resume_when_due = [&] {
        if (resume_at && !resumed && Clock::now() >= *resume_at) {
            peers[*stalled]->signal(SIGCONT);
            resumed = Clock::now();
        }
    };
    double const lap = test::oval_lap_length();
    Clock::time_point const first_step = Clock::now();
    for (std::uint32_t round = 0; round < 6000 && !(live[0] && live[1]); ++round) {
        // A step each 40 ms, as the game's clock runs, not as fast as the programs can go.
        std::this_thread::sleep_until(first_step + round * 40ms);
        resume_when_due();
        for (std::size_t k = 0; k < 2; ++k) {
            if (live[k]) {
                continue;
            }
            Peer& peer = *peers[k];
            if (!peer.next_step(180s)) {
                std::printf("%s; %s stopped stepping in round %u: %s%s\n", line.c_str(), peer.name().c_str(),
                            round, peer.network()["error"].c_str(), relay_counts().c_str());
                return;
            }
            test::TraceRow const& row = peer.frame();
            test::LapCar& car = cars[k];
            double const x = static_cast<double>(row.number("body_x")) / 65536.0;
            double const z = static_cast<double>(row.number("body_z")) / 65536.0;
            if (started[k]) {
                travelled[k] += std::hypot(x - car.x, z - car.z);
            }
            car = {x, z, started[k] ? car.x : x, started[k] ? car.z : z};
            started[k] = true;
            if (travelled[k] > lap / 2 && test::oval_position(x, z).distance > lap - 30.0) {
                live[k] = true;
                peer.write("live\n");
                peer.set_key("Up", true);
                if (stalled == k) {
                    peer.signal(SIGSTOP);
                    resume_at = Clock::now() + std::chrono::milliseconds(stall_ms);
                }
                continue;
            }
            peer.write("step " + std::to_string(test::lap_keys(car)) + "\n");
        }
    }
    if (!(live[0] && live[1])) {
        std::printf("%s; no lap driven (%.0f, %.0f units)%s\n", line.c_str(), travelled[0], travelled[1],
                    relay_counts().c_str());
        return;
    }

    // Each side's results: the race over and both cars placed; when each first showed them.
    auto const shows_results = [](Peer& peer) {
        return peer.network()["race_phase"] == "results" && peer.network().number("finish_count") == 2;
    };
    auto const ended = [](Peer& peer) { return peer.network()["phase"] == "failed"; };
    std::array<std::optional<Clock::time_point>, 2> shown;
    Clock::time_point const give_up = Clock::now() + 90s;
    host.wait_for([&] {
        resume_when_due();
        for (std::size_t k = 0; k < 2; ++k) {
            if (!shown[k] && shows_results(*peers[k])) {
                shown[k] = Clock::now();
            }
        }
        return (shown[0] && shown[1]) || ended(host) || ended(guest) || Clock::now() > give_up;
    });
    resume_when_due();
    for (Peer* peer : peers) {
        peer->set_key("Up", false);
    }
    auto const stall_text = [&] {
        return stalled ? std::string("; ") + peers[*stalled]->name() + " stood still " +
                             std::to_string(stall_ms) + " ms"
                       : std::string();
    };
    if (!(shown[0] && shown[1])) {
        std::printf("%s; not both placed: host %s %s [%s], joiner %s %s [%s], active humans %s%s%s\n",
                    line.c_str(), host.network()["race_phase"].c_str(), host.network()["error"].c_str(),
                    host.network()["finish_order"].c_str(), guest.network()["race_phase"].c_str(),
                    guest.network()["error"].c_str(), guest.network()["finish_order"].c_str(),
                    host.network()["active_humans"].c_str(), stall_text().c_str(), relay_counts().c_str());
        return;
    }
    // From when both programs could show them: the host's results, or the joiner's own resume.
    Clock::time_point from = *shown[0];
    if (stalled == 1 && resumed && *resumed > from) {
        from = *resumed;
    }
    auto const after = std::chrono::duration_cast<std::chrono::milliseconds>(*shown[1] - from).count();
    bool const same = host.network()["finish_order"] == guest.network()["finish_order"];
    std::printf("%s; both placed [%s]%s; the joiner's results %lld ms after the host's%s%s\n", line.c_str(),
                host.network()["finish_order"].c_str(), same ? "" : " (the joiner's differ)",
                static_cast<long long>(after), stall_text().c_str(), relay_counts().c_str());
    // VARN_LAN_KEEP: where a late joiner's traces are copied, to see what held its results.
    if (std::string const keep = setting("VARN_LAN_KEEP", ""); !keep.empty() && after > 2500) {
        std::filesystem::path const into = std::filesystem::path(keep) / ("seed" + std::to_string(seed));
        std::filesystem::create_directories(into);
        for (Peer* peer : peers) {
            for (std::string const suffix : {"", ".network.csv"}) {
                std::filesystem::copy_file(peer->trace().string() + suffix,
                                           into / (peer->name() + suffix + ".csv"),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
    }
    for (Peer* peer : peers) {
        peer->terminate();
    }
}

} // namespace
} // namespace varn
