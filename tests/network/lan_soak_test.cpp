// Eight peers on loopback through a relay that drops and delays datagrams: a full race to results.
#include "network/network_runtime.hpp"
#include "tests/network/loopback.hpp"

#include <arpa/inet.h>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace varn::network {
namespace {

// A UDP socket on 127.0.0.1, non-blocking.
struct Socket {
    // The socket owns this descriptor and closes it on destruction, so two Socket objects must
    // never hold the same one.
    int fd = -1;
    // The port is left at zero in the bound address, so the kernel picks a free one and parallel
    // runs cannot collide; port() finds out which.
    Socket()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~Socket() { ::close(fd); }
    // Asks the kernel for the bound address, since the chosen port is stored nowhere else, and
    // converts it from network byte order.
    std::uint16_t port() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
};

// Stands between one client and the host: loses and delays datagrams both ways.
class LossyRelay {
  public:
    // The loss is a probability for each datagram: 0 passes everything, 1 drops everything, and
    // 0.05 loses about one in twenty in either direction.
    LossyRelay(std::uint16_t host_port, double loss, std::uint32_t seed) : loss_(loss), random_(seed)
    {
        host_.sin_family = AF_INET;
        host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host_.sin_port = htons(host_port);
    }
    std::uint16_t port() const { return client_side_.port(); }

    // Collects what both sides have sent, then forwards what is due. A datagram is held for at
    // least 10 ms, so one collected here never leaves in the same call. Nothing moves between
    // calls, so the test must keep pumping.
    void pump(std::uint64_t now)
    {
        receive(client_side_, true, now);
        receive(host_side_, false, now);
        // Due times never decrease along the queue, so the first datagram that is not yet due ends
        // the search.
        while (!queue_.empty() && queue_.front().due <= now) {
            Datagram const& d = queue_.front();
            // Sending from the opposite socket keeps addresses consistent: the host sees each
            // relay as a separate peer, and the client gets replies from the address it joined.
            Socket const& out = d.to_host ? host_side_ : client_side_;
            sockaddr_in const& target = d.to_host ? host_ : client_;
            ::sendto(out.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr const*>(&target),
                     sizeof target);
            // The reference d points into the queue, so the entry may go only after the send.
            queue_.pop_front();
        }
    }

    std::uint64_t dropped = 0;
    std::uint64_t passed = 0;

  private:
    struct Datagram {
        std::uint64_t due;
        bool to_host;
        std::vector<std::uint8_t> bytes;
    };

    // Drains one socket into the shared queue, rolling for loss and then for delay. A datagram
    // longer than the buffer would be cut to 2048 bytes.
    void receive(Socket const& socket, bool from_client, std::uint64_t now)
    {
        std::uint8_t buffer[2048];
        while (true) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t const size =
                ::recvfrom(socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // An empty non-blocking socket returns -1, which is the normal way out. A zero-length
            // datagram also stops the drain until the next pump.
            if (size <= 0) {
                return;
            }
            // The client's address is learned from its traffic, before the loss roll, so even a
            // dropped datagram tells the relay where replies go.
            if (from_client) {
                client_ = from;
            }
            if (std::uniform_real_distribution<double>(0, 1)(random_) < loss_) {
                ++dropped;
                continue;
            }
            ++passed;
            // 10..30 ms each way; later datagrams never overtake earlier ones in this queue.
            std::uint64_t due = now + 10 + random_() % 21;
            // With one datagram due at 130, another arriving at 105 with a 10 ms delay would be
            // due at 115 and is raised to 130. Both directions share the queue, so either can hold
            // the other back.
            if (!queue_.empty()) {
                due = std::max(due, queue_.back().due);
            }
            queue_.push_back({due, from_client, std::vector<std::uint8_t>(buffer, buffer + size)});
        }
    }

    Socket client_side_;
    Socket host_side_;
    sockaddr_in host_{};
    sockaddr_in client_{};
    double loss_;
    std::mt19937 random_;
    std::deque<Datagram> queue_;
};

TEST(LanSoak, EightPeersThroughLossAndDelayFinishARace)
{
    constexpr std::size_t clients = 7;
    NetworkRuntime host(12000, 60000, "127.0.0.1");
    // Hosting comes before the relays are built, because each takes the host's port from
    // host.state().
    host.host(0, JoinRequest{7, "HOST", 0, false, 2});
    std::vector<std::unique_ptr<LossyRelay>> relays;
    std::vector<std::unique_ptr<NetworkRuntime>> peers;
    // Each client gets a relay and a seed of its own, 1000 to 1006, so their loss patterns differ.
    // The first joins as P2 with number 1, the last as P8 with number 7.
    for (std::size_t i = 0; i < clients; ++i) {
        relays.push_back(
            std::make_unique<LossyRelay>(host.state().port, 0.05, 1000 + static_cast<std::uint32_t>(i)));
        peers.push_back(std::make_unique<NetworkRuntime>(12000, 60000, "127.0.0.1"));
        peers.back()->join(
            Endpoint{"127.0.0.1", relays.back()->port()},
            JoinRequest{7, "P" + std::to_string(i + 2), static_cast<std::uint8_t>(i + 1), false, 2});
    }
    // One pass over all processes on a single thread with one time value. Each relay runs before
    // its peer, so datagrams that have just fallen due can be read in the same pass.
    auto const pump = [&](std::uint64_t now) {
        host.update(now);
        for (std::size_t i = 0; i < clients; ++i) {
            relays[i]->pump(now);
            peers[i]->update(now);
        }
    };
    auto const everyone = [&](SessionPhase phase) {
        return host.state().phase == phase && std::all_of(peers.begin(), peers.end(), [phase](auto const& p) {
                   return p->state().phase == phase;
               });
    };
    ASSERT_TRUE(loopback::pump_until(
        pump, [&] { return everyone(SessionPhase::lobby) && host.state().roster.size() == 8; }, 20000))
        << host.state().roster.size() << " in the roster; first peer " << phase_name(peers[0]->state().phase)
        << ' ' << peers[0]->state().error << "; relayed " << relays[0]->passed << ", dropped "
        << relays[0]->dropped;
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->set_ready(true));
    }
    ASSERT_TRUE(host.set_ready(true));
    ASSERT_TRUE(loopback::pump_until(
        pump,
        [&] {
            return std::all_of(host.state().roster.begin(), host.state().roster.end(),
                               [](auto const& e) { return e.ready; });
        },
        20000));
    // The host knowing that all are ready is not enough: the peers must also hold its latest
    // roster revision before the race is started.
    ASSERT_TRUE(loopback::pump_until(
        pump,
        [&] {
            return std::all_of(peers.begin(), peers.end(), [&](auto const& p) {
                return p->state().roster_revision == host.state().roster_revision;
            });
        },
        20000));
    ASSERT_TRUE(host.start_race(99, {7, 6, 5, 4, 3, 2, 1, 0}));
    ASSERT_TRUE(loopback::pump_until(
        pump, [&] { return everyone(SessionPhase::loading); }, 20000));
    ASSERT_TRUE(host.report_loaded());
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->report_loaded());
    }
    ASSERT_TRUE(loopback::pump_until(
        pump, [&] { return everyone(SessionPhase::grid); }, 20000));
    host.begin_racing();
    for (auto& peer : peers) {
        peer->begin_racing();
    }

    // Ten seconds of 40 ms steps: every process publishes its car's state and controls.
    std::vector<NetworkRuntime*> all{&host};
    // The host comes first and the peers follow in joining order; the finish loop below relies on
    // that. The pointers are borrowed from objects that live to the end of the test.
    for (auto& peer : peers) {
        all.push_back(peer.get());
    }
    std::uint64_t const race_end = clock_ms() + 10000;
    std::uint64_t next_step = clock_ms();
    std::int32_t step = 0;
    loopback::pump_until(
        [&](std::uint64_t now) {
            if (now >= next_step) {
                // Advancing by 40 rather than from now keeps the average rate after a stall. If
                // next_step is 1000 and now is 1100, this call and the next two each take a step,
                // reaching 1120. Ten seconds give about 250 steps.
                next_step += 40;
                ++step;
                for (NetworkRuntime* runtime : all) {
                    std::uint8_t const actor = runtime->race_statistics().local_actor;
                    simulation::NetworkBodyState state;
                    // The position changes with every step and differs between actors; at 250
                    // steps the first component is 16384000, well within 32 bits.
                    state.position = {step * 0x10000, actor, 0};
                    EXPECT_TRUE(runtime->publish_actor_state(actor, state));
                    EXPECT_TRUE(runtime->publish_controls(actor, {(step % 8) * 0x1000, 0, 0x8000, 0, 0}));
                    // Arrivals are taken and discarded so they do not pile up; the statistics
                    // checked at the end show that states came in.
                    runtime->take_actor_states();
                    runtime->take_controls();
                    while (runtime->take_event()) {
                    }
                }
            }
            pump(now);
        },
        [&] { return clock_ms() >= race_end; }, 12000);
    // The loop above ends on time alone, so this is the check that no process left the racing
    // phase during ten seconds of loss.
    ASSERT_TRUE(everyone(SessionPhase::racing));

    // Everyone finishes in reverse order, resending until the host has it; the host's lights are
    // long out, as its scene would report them.
    host.record_race_clock(std::numeric_limits<std::uint32_t>::max());
    // With k = 0 the last peer finishes at 10000, and with k = 7 the host finishes at 10007.
    // Waiting for each finish to reach the host fixes the order; otherwise the relays' differing
    // delays could swap them.
    for (std::size_t k = 0; k < all.size(); ++k) {
        NetworkRuntime& runtime = *all[all.size() - 1 - k];
        std::uint8_t const actor = runtime.race_statistics().local_actor;
        ASSERT_TRUE(runtime.publish(Finish{actor, static_cast<std::uint32_t>(10000 + k), 0}));
        ASSERT_TRUE(loopback::pump_until(
            pump, [&] { return host.race()->finish_order().size() == k + 1; }, 20000));
    }
    ASSERT_TRUE(loopback::pump_until(
        pump, [&] { return everyone(SessionPhase::results); }, 20000));
    // The host's order is the reference: every peer must arrive at the same records, not merely
    // the same number of them.
    std::vector<FinishRecord> const expected = host.race()->finish_order();
    ASSERT_EQ(expected.size(), 8u);
    for (auto const& peer : peers) {
        EXPECT_EQ(peer->race()->finish_order(), expected);
        EXPECT_EQ(peer->race_statistics().active_humans, 8u);
        EXPECT_GT(peer->race_statistics().state_received, 0u);
    }
    // The total over all relays shows that datagrams really were lost, without which the run would
    // prove nothing about recovery.
    std::uint64_t dropped = 0;
    for (auto const& relay : relays) {
        dropped += relay->dropped;
    }
    EXPECT_GT(dropped, 0u);
    host.leave();
    for (auto& peer : peers) {
        peer->leave();
    }
}

} // namespace
} // namespace varn::network
