// The in-memory endpoints that the session fuzzing runs on hold what an ENet endpoint holds.
#include "network/network_runtime.hpp"
#include "tests/network/memory_network.hpp"
#include "tests/network/session_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <array>
#include <gtest/gtest.h>

namespace varn::network {
namespace {

// Walks one pair of endpoints through their whole life in a fixed order: opening, connecting,
// filling the send budget, draining it and closing in two ways. Later expectations count on what
// earlier steps left queued, so a send added in the middle changes the totals below.
TEST(MemoryNetwork, BudgetsOrderAndClosingAsAnEndpoint)
{
    auto network = std::make_shared<MemoryNetwork>();
    TransportFactory const open = network->factory();
    // The third option is the number of peer slots, and the last is how many events one service
    // returns at most, 64 here.
    std::unique_ptr<Transport> host = open({"127.0.0.1", 7000, 2, 1000, 64});
    std::unique_ptr<Transport> client = open({"127.0.0.1", 0, 1, 1000, 64});
    EXPECT_EQ(test::error_text<std::runtime_error>([&] {
                  open({"127.0.0.1", 7000, 1, 1000, 64});
              }),
              "Unable to create ENet endpoint");
    EXPECT_EQ(test::error_text<std::invalid_argument>([&] {
                  open({"127.0.0.1", 0, max_peer_slots + 1, 1000, 64});
              }),
              "Invalid bounded network transport configuration");
    std::uint32_t const link = client->connect("127.0.0.1", 7000);
    std::uint8_t const byte = 1;
    EXPECT_EQ(client->send(link, 0, &byte, 1, 0), SendStatus::not_connected) << "before its connected event";
    // Each side learns of the link from its own service call, which is why the send above was
    // refused.
    ASSERT_EQ(client->service(1).size(), 1u);
    std::vector<TransportEvent> events = host->service(1);
    ASSERT_EQ(events.size(), 1u);
    // The host has its own number for the link, needed later to disconnect the client from its
    // side.
    std::uint32_t const back = events[0].connection;

    // 256 reliable packets wait for a receiver that does not service; the next is dropped, and
    // each one it takes frees its place once the sender services again.
    for (std::uint8_t i = 0; i < 255; ++i) {
        ASSERT_EQ(client->send(link, 0, &i, 1, 0), SendStatus::queued);
    }
    // The 256th packet is sent on its own because a uint8_t counter cannot reach 256, and a loop
    // with that bound would not end.
    std::uint8_t const last = 255;
    ASSERT_EQ(client->send(link, 0, &last, 1, 0), SendStatus::queued);
    EXPECT_EQ(client->send(link, 0, &byte, 1, 0), SendStatus::dropped);
    events = host->service(2);
    ASSERT_EQ(events.size(), 64u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_EQ(events[i].bytes, std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)}) << "in order";
    }
    // The host has taken 64 packets, but their places come free only at the sender's next service,
    // so there is still no room.
    EXPECT_EQ(client->send(link, 0, &byte, 1, 0), SendStatus::dropped);
    client->service(2);
    EXPECT_EQ(client->send(link, 0, &byte, 1, 0), SendStatus::queued);
    // Channel 2 keeps the latest of each actor slot until the flush.
    std::uint8_t const older = 7, newer = 8;
    // Both sends use the key 0x103, so the second overwrites the first and returns replaced
    // instead of waiting beside it.
    EXPECT_EQ(client->send(link, 2, &older, 1, 0x103), SendStatus::queued);
    EXPECT_EQ(client->send(link, 2, &newer, 1, 0x103), SendStatus::replaced);
    EXPECT_EQ(client->send(link, 2, &newer, 1, 0x003), SendStatus::invalid);
    client->flush_mailboxes();
    std::size_t taken = 0;
    std::vector<std::uint8_t> latest;
    // Left to take are 192 of the first 256 packets, the one sent after places came free and one
    // from channel 2: 194 in all, which needs at least four services of 64.
    for (std::uint64_t now = 3; taken < 256 - 64 + 2; ++now) {
        for (TransportEvent const& e : host->service(now)) {
            ++taken;
            if (e.channel == 2) {
                latest = e.bytes;
            }
        }
    }
    EXPECT_EQ(latest, std::vector<std::uint8_t>{8});
    EXPECT_EQ(host->service(100).size(), 0u);

    // An orderly disconnect carries its data; an endpoint that goes away times out its peers.
    host->disconnect(back, 6);
    events = client->service(101);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TransportEventKind::disconnected);
    EXPECT_EQ(events[0].cause, DisconnectCause::remote);
    EXPECT_EQ(events[0].data, 6u);
    events = host->service(101);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].cause, DisconnectCause::local);
    std::uint32_t const again = client->connect("127.0.0.1", 7000);
    // Takes the connected event, so that the next service has nothing but the loss of the host to
    // report.
    client->service(102);
    host.reset();
    events = client->service(103);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].connection, again);
    EXPECT_EQ(events[0].cause, DisconnectCause::timed_out);
}

TEST(MemoryNetwork, ASessionJoinsAndLoadsARaceAsOverLoopback)
{
    auto network = std::make_shared<MemoryNetwork>();
    NetworkRuntime host(4000, 20000, "127.0.0.1", network->factory());
    NetworkRuntime client(4000, 20000, "127.0.0.1", network->factory());
    host.host(7000, loopback::request("HOST"));
    client.join({"127.0.0.1", 7000}, loopback::request("C1"));
    std::uint64_t now = clock_ms();
    // Moves the session clock on by 10 ms a round without sleeping, for at most 50 rounds or 500
    // ms of session time. The last call of done tells success in the final round from running out
    // of rounds.
    auto const pump = [&](auto const& done) {
        for (int i = 0; i < 50 && !done(); ++i) {
            now += 10;
            host.update(now);
            client.update(now);
        }
        return done();
    };
    ASSERT_TRUE(
        pump([&] { return client.state().phase == SessionPhase::lobby && host.state().roster.size() == 2; }));
    ASSERT_TRUE(client.set_ready(true));
    ASSERT_TRUE(host.set_ready(true));
    ASSERT_TRUE(pump([&] { return host.can_start_race() && host.state().roster[1].ready; }));
    ASSERT_TRUE(host.start_race(5, {1, 0}));
    ASSERT_TRUE(pump([&] { return client.state().phase == SessionPhase::loading; }));
    ASSERT_TRUE(host.report_loaded());
    ASSERT_TRUE(client.report_loaded());
    // The phase change travels by message after both reports, so both runtimes are pumped until
    // each one shows it.
    ASSERT_TRUE(pump([&] {
        return host.state().phase == SessionPhase::grid && client.state().phase == SessionPhase::grid;
    }));
    EXPECT_EQ(client.race()->grid(), (std::vector<std::uint8_t>{1, 0}));
}

// With faults set, unreliable packets are lost and overtake the packet ahead of them at about the
// rates given; reliable ones still all arrive, in order.
TEST(MemoryNetwork, FaultsLoseAndReorderOnlyUnreliablePackets)
{
    auto network = std::make_shared<MemoryNetwork>();
    // The two rates of 64 come out as a quarter in the bounds at the end.
    network->set_faults({64, 64, 9});
    // With a budget of 256 events the host can take a whole round of 75 packets in one service.
    std::unique_ptr<Transport> host = network->open({"127.0.0.1", 7000, 1, 1000, 256});
    std::unique_ptr<Transport> client = network->open({"127.0.0.1", 0, 1, 1000, 64});
    std::uint32_t const link = client->connect("127.0.0.1", 7000);
    client->service(1);
    host->service(1);
    std::array<std::uint16_t, 2> sent{};
    std::array<std::vector<std::uint16_t>, 2> received;
    // Numbers the packets of each channel separately, low byte first, so that loss and order can
    // be read from the numbers alone: 300 goes out as the bytes 44 and 1 and comes back as 44 | 1
    // << 8.
    auto const send = [&](std::uint8_t channel) {
        std::uint16_t& n = sent[channel];
        std::array<std::uint8_t, 2> const bytes{static_cast<std::uint8_t>(n),
                                                static_cast<std::uint8_t>(n >> 8)};
        ++n;
        return client->send(link, channel, bytes.data(), bytes.size(), 0);
    };
    for (std::uint64_t round = 0; round < 20; ++round) {
        // 25 reliable, 25 unreliable and 25 reliable again, within both budgets.
        for (std::uint8_t const channel : {0, 1, 0}) {
            for (int i = 0; i < 25; ++i) {
                ASSERT_EQ(send(channel), SendStatus::queued);
            }
        }
        for (TransportEvent const& e : host->service(2 + round)) {
            received[e.channel == 0 ? 0 : 1].push_back(
                static_cast<std::uint16_t>(e.bytes[0] | e.bytes[1] << 8));
        }
        // Frees the places of the reliable packets delivered above. Without it the sixth round of
        // 50 would pass the 256 that may wait.
        client->service(2 + round);
    }
    ASSERT_EQ(received[0].size(), 1000u);
    for (std::size_t i = 0; i < received[0].size(); ++i) {
        ASSERT_EQ(received[0][i], i) << "in order";
    }
    // A quarter of the 500 unreliable ones lost; a quarter of the rest ahead of one sent before.
    EXPECT_GT(received[1].size(), 300u);
    // About 375 of the 500 are expected, and the bounds leave room for chance on both sides.
    EXPECT_LT(received[1].size(), 450u);
    // Counts each number lower than the one received just before it: 4, 6, 5, 7 holds one such
    // case. A quarter of 375 is about 94, well between the bounds.
    std::size_t overtaking = 0;
    for (std::size_t i = 1; i < received[1].size(); ++i) {
        overtaking += received[1][i] < received[1][i - 1] ? 1 : 0;
    }
    EXPECT_GT(overtaking, 30u);
    EXPECT_LT(overtaking, 150u);
}

} // namespace
} // namespace varn::network
