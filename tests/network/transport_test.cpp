#include "network/transport.hpp"
#include "tests/network/loopback.hpp"
#include "tests/network/lossy_relay.hpp"
#include "tests/support/error_text.hpp"

#include <algorithm>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace varn::network {
namespace {

TransportConfig config(std::uint16_t port, std::size_t slots, std::size_t timeout = 12000,
                       std::size_t events = 64)
{
    return {"127.0.0.1", port, slots, timeout, events};
}

// A host and one connected client over loopback.
struct Pair {
    std::unique_ptr<Transport> host = Transport::create(config(0, 4));
    std::unique_ptr<Transport> client = Transport::create(config(0, 1));
    std::uint32_t host_side = 0;
    std::uint32_t client_side = 0;
    std::vector<TransportEvent> host_events;
    std::vector<TransportEvent> client_events;

    explicit Pair(std::size_t timeout = 12000)
    {
        if (timeout != 12000) {
            host = Transport::create(config(0, 4, timeout));
            client = Transport::create(config(0, 1, timeout));
        }
        client_side = client->connect("127.0.0.1", host->port());
        EXPECT_NE(client_side, 0u);
        bool host_up = false;
        bool client_up = false;
        EXPECT_TRUE(loopback::pump_until(
            [&](std::uint64_t now) {
                for (TransportEvent const& e : host->service(now)) {
                    if (e.kind == TransportEventKind::connected) {
                        host_up = true;
                        host_side = e.connection;
                    }
                }
                for (TransportEvent const& e : client->service(now)) {
                    client_up =
                        client_up || (e.kind == TransportEventKind::connected && e.connection == client_side);
                }
            },
            [&] { return host_up && client_up; }));
    }

    void pump(std::uint64_t now)
    {
        for (TransportEvent& e : host->service(now)) {
            host_events.push_back(std::move(e));
        }
        for (TransportEvent& e : client->service(now)) {
            client_events.push_back(std::move(e));
        }
    }

    std::vector<TransportEvent> received_by_host(std::size_t count)
    {
        loopback::pump_until([this](std::uint64_t now) { pump(now); },
                             [&] { return received(host_events) >= count; });
        std::vector<TransportEvent> out;
        for (TransportEvent const& e : host_events) {
            if (e.kind == TransportEventKind::received) {
                out.push_back(e);
            }
        }
        return out;
    }

    static std::size_t received(std::vector<TransportEvent> const& events)
    {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(),
                          [](TransportEvent const& e) { return e.kind == TransportEventKind::received; }));
    }
};

TEST(Transport, ConfigurationLimits)
{
    struct Case {
        std::size_t slots, timeout, events;
        bool valid;
    };
    for (Case const c :
         {Case{0, 1000, 64, false}, Case{max_peer_slots + 1, 1000, 64, false}, Case{4, 1000, 0, false},
          Case{4, 1000, 257, false}, Case{4, 99, 64, false}, Case{4, 60001, 64, false}, Case{1, 100, 1, true},
          Case{max_peer_slots, 60000, 256, true}}) {
        std::string const text = test::error_text<std::invalid_argument>(
            [&] { Transport::create(config(0, c.slots, c.timeout, c.events)); });
        EXPECT_EQ(text, c.valid ? "(no exception)" : "Invalid bounded network transport configuration")
            << c.slots << ' ' << c.timeout << ' ' << c.events;
    }
    EXPECT_EQ(test::error_text<std::invalid_argument>([] {
                  Transport::create({"localhost", 0, 1, 1000, 8});
              }),
              "Network bind address must be IPv4");
    auto const taken = Transport::create(config(0, 1));
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { Transport::create(config(taken->port(), 1)); }),
              "Unable to create ENet endpoint");
    EXPECT_NE(taken->port(), 0);
}

TEST(Transport, DestinationMustBeIpv4WithPort)
{
    auto const client = Transport::create(config(0, 1));
    for (auto const& [address, port] :
         {std::pair<char const*, std::uint16_t>{"127.0.0.1", 0}, {"localhost", 9}, {"", 9}}) {
        EXPECT_EQ(test::error_text<std::invalid_argument>([&] { client->connect(address, port); }),
                  "Network destination must be IPv4 with a nonzero port");
    }
    EXPECT_FALSE(client->round_trip_ms(1));
}

TEST(Transport, SendRulesAndReliableDelivery)
{
    Pair pair;
    std::vector<std::uint8_t> const big(1025, 7);
    struct Case {
        std::uint8_t channel;
        std::size_t size;
        std::uint32_t key;
    };
    for (Case const c : {Case{0, 0, 0}, Case{0, 1025, 0}, Case{3, 4, 0}, Case{0, 4, 0x100}, Case{1, 4, 0x100},
                         Case{2, 4, 0x108}, Case{2, 4, 0x200}, Case{2, 4, 0}}) {
        EXPECT_EQ(pair.client->send(pair.client_side, c.channel, big.data(), c.size, c.key),
                  SendStatus::invalid)
            << int(c.channel) << ' ' << c.size << ' ' << c.key;
    }
    EXPECT_EQ(pair.client->statistics().rejected, 8u);
    EXPECT_EQ(pair.client->send(pair.client_side + 1, 0, big.data(), 4, 0), SendStatus::not_connected);

    std::uint8_t const hello[] = {'h', 'i'};
    EXPECT_EQ(pair.client->send(pair.client_side, 0, hello, 2, 0), SendStatus::queued);
    EXPECT_EQ(pair.client->send(pair.client_side, 1, hello, 1, 0xFFFF00FF),
              SendStatus::queued); // key bits 16.. ignored
    auto const got = pair.received_by_host(2);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].channel, 0);
    EXPECT_EQ(got[0].bytes, std::vector<std::uint8_t>(hello, hello + 2));
    EXPECT_EQ(got[0].connection, pair.host_side);
    EXPECT_GT(pair.client->statistics().wire_sent, 0u);
    EXPECT_GT(pair.host->statistics().wire_received, 0u);
}

TEST(Transport, ReliableBudgetCountsPacketsAndBytes)
{
    Pair pair;
    std::vector<std::uint8_t> const bytes(1024, 1);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pair.client->send(pair.client_side, 0, bytes.data(), 1, 0), SendStatus::queued) << i;
    }
    EXPECT_EQ(pair.client->send(pair.client_side, 0, bytes.data(), 1, 0), SendStatus::dropped);
    EXPECT_EQ(pair.client->statistics().reliable_bytes, 256u);

    Pair second;
    for (int i = 0; i < 63; ++i) {
        ASSERT_EQ(second.client->send(second.client_side, 0, bytes.data(), 1024, 0), SendStatus::queued);
    }
    EXPECT_EQ(second.client->statistics().reliable_bytes, 64512u);
    EXPECT_EQ(second.client->send(second.client_side, 0, bytes.data(), 1024, 0),
              SendStatus::queued); // 65536 exactly
    Pair third;
    for (int i = 0; i < 63; ++i) {
        ASSERT_EQ(third.client->send(third.client_side, 0, bytes.data(), 1024, 0), SendStatus::queued);
    }
    ASSERT_EQ(third.client->send(third.client_side, 0, bytes.data(), 1, 0), SendStatus::queued); // 64513 held
    EXPECT_EQ(third.client->send(third.client_side, 0, bytes.data(), 1024, 0), SendStatus::dropped);
    EXPECT_EQ(third.client->statistics().dropped, 1u);
    EXPECT_GE(third.client->statistics().peak_reliable, 64513u);

    // Acknowledgements refill the budget.
    loopback::pump_until([&](std::uint64_t now) { third.pump(now); },
                         [&] { return third.client->statistics().reliable_bytes == 0; });
    EXPECT_EQ(third.client->statistics().reliable_bytes, 0u);
}

TEST(Transport, LatestValueMailboxSendsOnlyTheNewest)
{
    Pair pair;
    std::uint8_t const first[] = {1};
    std::uint8_t const second[] = {2};
    std::uint8_t const other[] = {3};
    EXPECT_EQ(pair.client->send(pair.client_side, 2, first, 1, 0x103), SendStatus::queued);
    EXPECT_EQ(pair.client->send(pair.client_side, 2, second, 1, 0x103), SendStatus::replaced);
    EXPECT_EQ(pair.client->send(pair.client_side, 2, other, 1, 0xABCD0107), SendStatus::queued);
    EXPECT_EQ(pair.client->statistics().pending_mailboxes, 2u);
    EXPECT_EQ(pair.client->statistics().replaced, 1u);
    pair.client->flush_mailboxes();
    EXPECT_EQ(pair.client->statistics().pending_mailboxes, 0u);
    auto const got = pair.received_by_host(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].channel, 2);
    EXPECT_EQ(got[0].bytes, std::vector<std::uint8_t>{2});
    EXPECT_EQ(got[1].bytes, std::vector<std::uint8_t>{3});
}

TEST(Transport, PacketsBreakingTheChannelRuleAreRejected)
{
    Pair pair;
    // A raw ENet client that sends unreliable data on channel 0 and reliable data on channel 1.
    ASSERT_EQ(enet_initialize(), 0);
    ENetHost* raw = enet_host_create(nullptr, 1, 3, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = pair.host->port();
    ENetPeer* peer = enet_host_connect(raw, &address, 3, 0);
    ASSERT_NE(peer, nullptr);
    bool sent = false;
    loopback::pump_until(
        [&](std::uint64_t now) {
            ENetEvent event;
            while (enet_host_service(raw, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    std::uint8_t const bytes[] = {9};
                    enet_peer_send(peer, 0, enet_packet_create(bytes, 1, ENET_PACKET_FLAG_UNSEQUENCED));
                    enet_peer_send(peer, 1, enet_packet_create(bytes, 1, ENET_PACKET_FLAG_RELIABLE));
                    enet_peer_send(peer, 2, enet_packet_create(bytes, 1, ENET_PACKET_FLAG_UNSEQUENCED));
                    enet_host_flush(raw);
                    sent = true;
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                }
            }
            pair.pump(now);
        },
        [&] {
            return sent && Pair::received(pair.host_events) >= 1 && pair.host->statistics().rejected >= 2;
        });
    EXPECT_EQ(pair.host->statistics().rejected, 2u);
    ASSERT_EQ(Pair::received(pair.host_events), 1u);
    enet_host_destroy(raw);
    enet_deinitialize();
}

TEST(Transport, SilentPeerTimesOutOnceAndItsIdIsNotReused)
{
    Pair pair(200);
    std::uint64_t const start = clock_ms();
    std::vector<TransportEvent> events;
    loopback::pump_until(
        [&](std::uint64_t now) {
            for (TransportEvent& e : pair.host->service(now)) {
                events.push_back(std::move(e));
            }
        },
        [&] { return !events.empty() && clock_ms() > start + 600; }, 3000);
    std::size_t const timeouts =
        static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](auto const& e) {
            return e.kind == TransportEventKind::disconnected && e.connection == pair.host_side &&
                   e.cause == DisconnectCause::timed_out;
        }));
    EXPECT_EQ(timeouts, 1u);
    EXPECT_FALSE(pair.host->round_trip_ms(pair.host_side));

    // The client comes back: a new connection id.
    std::uint32_t reconnect_id = 0;
    auto const fresh = Transport::create(config(0, 1));
    ASSERT_NE(fresh->connect("127.0.0.1", pair.host->port()), 0u);
    loopback::pump_until(
        [&](std::uint64_t now) {
            for (TransportEvent const& e : pair.host->service(now)) {
                if (e.kind == TransportEventKind::connected) {
                    reconnect_id = e.connection;
                }
            }
            fresh->service(now);
        },
        [&] { return reconnect_id != 0; });
    EXPECT_GT(reconnect_id, pair.host_side);
}

// A host that did not service its endpoint for three seconds takes in everything that waited in
// one service, though ENet stops reading at the first datagram that makes an event (here the
// acknowledgement of a close), and hears each peer that sent anything meanwhile; a peer it heard
// nothing from is silent only for the time it listened, however long the stall.
TEST(Transport, SilenceCountsOnlyTimeTheEndpointListened)
{
    Pair pair;
    auto const leaver = Transport::create(config(0, 1));
    leaver->connect("127.0.0.1", pair.host->port());
    std::uint32_t leaving = 0;
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            for (TransportEvent const& e : pair.host->service(now)) {
                leaving = e.kind == TransportEventKind::connected ? e.connection : leaving;
            }
            leaver->service(now);
        },
        [&] { return leaving != 0; }));
    pair.host->disconnect(leaving, 0);
    std::uint64_t const closing = clock_ms();
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { pair.host->service(now); },
                                     [&] { return clock_ms() >= closing + 50; }, 200));
    Pair other; // a second host and client: nothing moves on either during the stall

    std::uint64_t const stop = clock_ms();
    leaver->service(stop); // its acknowledgement waits first
    std::uint8_t const byte = 7;
    std::size_t sent = 0;
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            if (sent < 4 && now >= stop + 10 + 500 * sent) {
                ASSERT_EQ(pair.client->send(pair.client_side, 0, &byte, 1, 0), SendStatus::queued);
                ++sent;
            }
            pair.client->service(now);
        },
        [&] { return clock_ms() >= stop + 3000; }, 3500));
    std::vector<TransportEvent> const events = pair.host->service(clock_ms());
    EXPECT_EQ(Pair::received(events), 4u) << "the service stopped before all that waited";
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](TransportEvent const& e) {
        return e.kind == TransportEventKind::disconnected && e.connection == leaving;
    }));
    ASSERT_TRUE(pair.host->silent_ms(pair.host_side));
    EXPECT_LT(*pair.host->silent_ms(pair.host_side), 100u);

    other.host->service(clock_ms());
    ASSERT_TRUE(other.host->silent_ms(other.host_side));
    EXPECT_LT(*other.host->silent_ms(other.host_side), 1000u) << "the stall counted as silence";
    // Listening, the host counts the silence in full.
    std::uint64_t const listening = clock_ms();
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { other.host->service(now); },
                                     [&] { return clock_ms() >= listening + 1500; }, 2000));
    EXPECT_GE(*other.host->silent_ms(other.host_side), 1400u);
}

// A client connected to a host through a relay of the test's own.
struct Relayed {
    std::unique_ptr<Transport> host;
    std::unique_ptr<loopback::LossyRelay> relay;
    std::unique_ptr<Transport> client;
    std::uint32_t host_side = 0;
    std::uint32_t client_side = 0;
    std::vector<TransportEvent> host_events;

    explicit Relayed(std::size_t timeout)
        : host(Transport::create(config(0, 4, timeout))),
          relay(std::make_unique<loopback::LossyRelay>(host->port(), 0.0, 1)),
          client(Transport::create(config(0, 1, timeout)))
    {
        client_side = client->connect("127.0.0.1", relay->port());
        EXPECT_TRUE(loopback::pump_until(
            [&](std::uint64_t now) {
                pump(now);
                for (TransportEvent const& e : host_events) {
                    host_side = e.kind == TransportEventKind::connected ? e.connection : host_side;
                }
            },
            [&] { return host_side != 0 && client->round_trip_ms(client_side).has_value(); }));
    }
    void pump(std::uint64_t now)
    {
        relay->pump();
        for (TransportEvent& e : host->service(now)) {
            host_events.push_back(std::move(e));
        }
        relay->pump();
        client->service(now);
    }
    // A pump with a message of the client's every 20 ms: datagrams that carry no acknowledgement.
    void pump_client_sending(std::uint64_t now)
    {
        if (now >= next_send_ms) {
            next_send_ms = now + 20;
            std::uint8_t const byte = 1;
            client->send(client_side, 1, &byte, 1, 0);
        }
        pump(now);
    }
    std::uint64_t next_send_ms = 0;
    bool host_lost_client() const
    {
        return std::any_of(host_events.begin(), host_events.end(), [this](TransportEvent const& e) {
            return e.kind == TransportEventKind::disconnected && e.connection == host_side;
        });
    }
};

// A reliable message whose acknowledgement does not come is sent again every quarter of a second,
// however long that lasts (ENet alone waits twice as long each time): over a link down for six
// seconds the client sends it twenty times and more, and it arrives as soon as the link is back.
TEST(Transport, AnUnacknowledgedMessageIsSentAgainEveryQuarterSecond)
{
    Relayed link(12000);
    std::uint64_t const down = clock_ms();
    link.relay->cut_both(down, 6000);
    std::uint64_t const lost_before = link.relay->lost_to_host();
    std::uint8_t const byte = 9;
    ASSERT_EQ(link.client->send(link.client_side, 0, &byte, 1, 0), SendStatus::queued);
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { link.pump(now); },
                                     [&] { return clock_ms() >= down + 6000; }, 6500));
    EXPECT_GE(link.relay->lost_to_host() - lost_before, 20u);
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { link.pump(now); },
                                     [&] { return Pair::received(link.host_events) == 1; }, 2000));
    EXPECT_LT(clock_ms() - down, 6500u) << "it waited long after the link was back";
    EXPECT_FALSE(link.host_lost_client());
}

// A client whose acknowledgements of the host's answer to its connect are all lost, while its other
// datagrams come: connected in its own view, it is still answered by a host that holds the
// connection for it.
struct Unacknowledged {
    std::unique_ptr<Transport> host = Transport::create(config(0, 4));
    loopback::LossyRelay relay{host->port(), 0.0, 1};
    std::unique_ptr<Transport> client = Transport::create(config(0, 1));
    std::uint32_t client_side = 0;
    bool client_up = false;
    bool host_up = false;
    std::uint64_t next_send_ms = 0;

    Unacknowledged()
    {
        relay.lose_acknowledgements(true);
        client_side = client->connect("127.0.0.1", relay.port());
    }
    void pump(std::uint64_t now)
    {
        relay.pump();
        for (TransportEvent const& e : host->service(now)) {
            host_up = host_up || e.kind == TransportEventKind::connected;
        }
        relay.pump();
        for (TransportEvent const& e : client->service(now)) {
            client_up = client_up || (e.kind == TransportEventKind::connected && e.connection == client_side);
        }
        if (client_up && now >= next_send_ms) { // what a joiner sends once it is connected
            next_send_ms = now + 50;
            std::uint8_t const byte = 1;
            client->send(client_side, 1, &byte, 1, 0);
        }
    }
    void run_until(std::uint64_t end_ms)
    {
        loopback::pump_until([this](std::uint64_t now) { pump(now); }, [&] { return clock_ms() >= end_ms; },
                             end_ms - std::min(end_ms, clock_ms()) + 100);
    }
};

// The host answers a connect again every quarter of a second until it is acknowledged (ENet alone
// waits twice as long each time), and holds the half-made connection while the client's datagrams
// come: acknowledgements lost for three seconds (a round trip of two seconds, or a link losing two
// datagrams in five, loses the first answers) do not keep the client out.
TEST(Transport, AConnectIsAnsweredUntilItsAnswerIsAcknowledged)
{
    Unacknowledged link;
    std::uint64_t const start = clock_ms();
    link.run_until(start + 3000);
    ASSERT_TRUE(link.client_up) << "no answer reached the client";
    EXPECT_FALSE(link.host_up);
    EXPECT_GE(link.relay.forwarded_to_client(), 9u) << "answered only " << link.relay.forwarded_to_client();
    link.relay.lose_acknowledgements(false);
    ASSERT_TRUE(
        loopback::pump_until([&](std::uint64_t now) { link.pump(now); }, [&] { return link.host_up; }, 2000))
        << "the host let the connection go";
    EXPECT_LT(clock_ms() - start, 4000u);
}

// A half-made connection that never acknowledges the answer is let go after six seconds, however
// much else comes from it: the host answers it no more.
TEST(Transport, AHalfMadeConnectionIsHeldSixSecondsAtMost)
{
    Unacknowledged link;
    std::uint64_t const start = clock_ms();
    link.run_until(start + 6500);
    ASSERT_TRUE(link.client_up);
    std::uint64_t const answered = link.relay.forwarded_to_client();
    EXPECT_GE(answered, 20u);
    link.run_until(start + 8000);
    EXPECT_EQ(link.relay.forwarded_to_client(), answered) << "still answered after six seconds";
    EXPECT_FALSE(link.host_up);
}

// A connection the host answered, from which nothing came since its connect, is let go after two
// seconds of that silence: the host stops answering it well before its whole limit.
TEST(Transport, AHalfMadeConnectionFallenSilentIsLetGoAfterTwoSeconds)
{
    Unacknowledged link;
    std::uint64_t const start = clock_ms();
    link.relay.cut_client(start, 10000, 1); // the connect passes, nothing after it
    link.run_until(start + 1500);
    EXPECT_GE(link.relay.forwarded_to_client(), 3u) << "the connect was not answered";
    link.run_until(start + 2800);
    std::uint64_t const answered = link.relay.forwarded_to_client();
    link.run_until(start + 3800);
    EXPECT_EQ(link.relay.forwarded_to_client(), answered) << "still answered after two seconds of silence";
    EXPECT_FALSE(link.host_up);
}

// A link over which the peer's datagrams still come does not time out, though none of its
// acknowledgements does; one over which nothing comes times out after its timeout.
TEST(Transport, ALinkTimesOutOnlyWhenNothingComesOverIt)
{
    Relayed link(1000);
    link.relay->lose_acknowledgements(true);
    std::uint8_t const byte = 3;
    ASSERT_EQ(link.host->send(link.host_side, 0, &byte, 1, 0), SendStatus::queued);
    std::uint64_t const start = clock_ms();
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { link.pump_client_sending(now); },
                                     [&] { return clock_ms() >= start + 1800; }, 2300));
    EXPECT_FALSE(link.host_lost_client()) << "its datagrams came";
    EXPECT_GT(Pair::received(link.host_events), 20u);

    link.relay->lose_acknowledgements(false);
    std::uint64_t const acknowledging = clock_ms();
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { link.pump(now); },
                                     [&] { return clock_ms() >= acknowledging + 300; }, 500));
    link.relay->cut_both(clock_ms(), 3000);
    std::uint64_t const down = clock_ms();
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { link.pump(now); },
                                     [&] { return link.host_lost_client(); }, 2500));
    // Silence counts from the last datagram, which may have come a few milliseconds before the cut.
    EXPECT_GE(clock_ms() - down, 850u);
    auto const end =
        std::find_if(link.host_events.begin(), link.host_events.end(),
                     [](TransportEvent const& e) { return e.kind == TransportEventKind::disconnected; });
    EXPECT_EQ(end->cause, DisconnectCause::timed_out);
}

// A link over which the client's datagrams come, but none of its acknowledgements, is kept past
// ENet's own limit (twice the timeout without an acknowledgement): whatever comes keeps it.
TEST(Transport, ALinkThatCarriesIsKeptThoughNoAcknowledgementComes)
{
    Relayed link(2000);
    link.relay->lose_acknowledgements(true);
    std::uint8_t const byte = 3;
    ASSERT_EQ(link.host->send(link.host_side, 0, &byte, 1, 0), SendStatus::queued);
    std::uint64_t const start = clock_ms();
    loopback::pump_until([&](std::uint64_t now) { link.pump_client_sending(now); },
                         [&] { return link.host_lost_client() || clock_ms() >= start + 6000; }, 8000);
    EXPECT_FALSE(link.host_lost_client()) << "given up " << clock_ms() - start << " ms after the send";
    EXPECT_GT(Pair::received(link.host_events), 50u) << "the client's datagrams did not come";
}

// A joiner whose connect was answered only after it asked again, and to which none of the host's
// acknowledgements come from then on while the host's other datagrams do, keeps its link for
// twice the timeout from the answer: the answer acknowledges the connect, though ENet counts none.
TEST(Transport, TheAnswerToAConnectAcknowledgesIt)
{
    auto const host = Transport::create(config(0, 4));
    loopback::LossyRelay relay(host->port(), 0.0, 1);
    auto const client = Transport::create(config(0, 1));
    std::uint64_t const start = clock_ms();
    relay.cut_host(start, 5000);
    std::uint32_t const connecting = client->connect("127.0.0.1", relay.port());
    std::uint32_t host_side = 0;
    std::optional<std::uint64_t> connected;
    std::vector<TransportEvent> ends;
    auto const pump = [&](std::uint64_t now) {
        relay.pump();
        for (TransportEvent const& e : host->service(now)) {
            host_side = e.kind == TransportEventKind::connected ? e.connection : host_side;
        }
        relay.pump();
        for (TransportEvent& e : client->service(now)) {
            if (e.kind == TransportEventKind::connected && e.connection == connecting) {
                connected = now;
                relay.lose_host_acknowledgements(true);
            } else if (e.kind == TransportEventKind::disconnected) {
                ends.push_back(std::move(e));
            }
        }
        std::uint8_t const byte = 1;
        if (host_side != 0) {
            host->send(host_side, 1, &byte, 1, 0); // datagrams that carry no acknowledgement
        }
    };
    ASSERT_TRUE(loopback::pump_until(
        pump, [&] { return connected.has_value(); }, 15000));
    EXPECT_GE(*connected - start, 4500u) << "the answers were not lost";
    loopback::pump_until(
        pump, [&] { return !ends.empty() || clock_ms() >= *connected + 22000; }, 25000);
    EXPECT_TRUE(ends.empty()) << "given up " << clock_ms() - *connected << " ms after the answer, "
                              << clock_ms() - start << " ms after the first ask";
}

// Closing a connection that is still connecting ends it here at once: ENet lets it go without an
// event, and no timeout follows for it later.
TEST(Transport, ClosingAConnectionStillConnectingEndsItAtOnce)
{
    auto const client = Transport::create(config(0, 1, 1000));
    std::uint32_t const connecting = client->connect("127.0.0.1", loopback::free_port());
    ASSERT_NE(connecting, 0u);
    std::vector<TransportEvent> events;
    std::uint64_t const start = clock_ms();
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { events = client->service(now); },
                                     [&] { return clock_ms() >= start + 100; }));
    ASSERT_TRUE(events.empty());
    client->disconnect(connecting, 0);
    events = client->service(clock_ms());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TransportEventKind::disconnected);
    EXPECT_EQ(events[0].connection, connecting);
    EXPECT_EQ(events[0].cause, DisconnectCause::local);
    std::uint64_t const closed = clock_ms();
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            for (TransportEvent& e : client->service(now)) {
                events.push_back(std::move(e));
            }
        },
        [&] { return clock_ms() >= closed + 2500; }, 3000));
    EXPECT_EQ(events.size(), 1u) << "the closed connection ended again";
    EXPECT_NE(client->connect("127.0.0.1", loopback::free_port()), 0u) << "its slot was kept";
}

// The other side's word ends a connection as its word, with its data, whether it closes in order or
// lets the connection go at once, and whatever the data: 0 as well, which ENet's own giving up
// carries too.
TEST(Transport, TheOtherSidesWordEndsAConnectionWithItsData)
{
    for (bool const at_once : {false, true}) {
        for (std::uint32_t const data : {6u, 0u}) {
            Pair pair;
            EXPECT_TRUE(pair.client->round_trip_ms(pair.client_side));
            if (at_once) {
                pair.host->drop(pair.host_side, data);
            } else {
                pair.host->disconnect(pair.host_side, data);
            }
            EXPECT_FALSE(pair.host->round_trip_ms(pair.host_side));
            std::uint8_t const b[] = {1};
            EXPECT_EQ(pair.host->send(pair.host_side, 0, b, 1, 0), SendStatus::not_connected);
            auto const ended = [](std::vector<TransportEvent> const& events) {
                return std::find_if(events.begin(), events.end(),
                                    [](auto const& e) { return e.kind == TransportEventKind::disconnected; });
            };
            loopback::pump_until([&](std::uint64_t now) { pair.pump(now); },
                                 [&] {
                                     return ended(pair.client_events) != pair.client_events.end() &&
                                            (at_once || ended(pair.host_events) != pair.host_events.end());
                                 });
            auto const client_end = ended(pair.client_events);
            ASSERT_NE(client_end, pair.client_events.end()) << at_once << ' ' << data;
            EXPECT_EQ(client_end->data, data) << at_once;
            EXPECT_EQ(client_end->cause, DisconnectCause::remote) << at_once << ' ' << data;
            auto const host_end = ended(pair.host_events);
            if (at_once) {
                EXPECT_EQ(host_end, pair.host_events.end()) << data;
            } else {
                ASSERT_NE(host_end, pair.host_events.end()) << data;
                EXPECT_EQ(host_end->cause, DisconnectCause::local);
            }
        }
    }
}

// Six connections at once from one address to a host that lets an address hold three slots: never
// more than three are held, arrivals past that take the room of the oldest not kept, and a kept one
// stays. Without the bound all six are let in.
TEST(Transport, AnAddressHoldsOnlyItsShareOfSlots)
{
    for (std::size_t const bound : {std::size_t{3}, std::size_t{0}}) {
        TransportConfig host_config = config(0, 8);
        host_config.address_slots = bound;
        auto const host = Transport::create(host_config);
        std::vector<std::unique_ptr<Transport>> clients;
        for (int i = 0; i < 6; ++i) {
            clients.push_back(Transport::create(config(0, 1)));
            ASSERT_NE(clients.back()->connect("127.0.0.1", host->port()), 0u);
        }
        std::vector<std::uint32_t> held;
        std::size_t most = 0;
        std::size_t made_way = 0;
        std::uint32_t kept = 0;
        std::uint64_t const start = clock_ms();
        loopback::pump_until(
            [&](std::uint64_t now) {
                for (TransportEvent const& e : host->service(now)) {
                    if (e.kind == TransportEventKind::connected) {
                        held.push_back(e.connection);
                        if (kept == 0) {
                            kept = e.connection;
                            host->keep(kept);
                        }
                    } else if (e.kind == TransportEventKind::disconnected) {
                        EXPECT_NE(e.connection, kept) << "a kept connection never makes way";
                        std::erase(held, e.connection);
                        ++made_way;
                    }
                }
                most = std::max(most, held.size());
                for (auto& client : clients) {
                    client->service(now);
                }
            },
            [&] { return clock_ms() >= start + 1800; }, 2000);
        EXPECT_EQ(most, bound == 0 ? 6u : bound) << bound;
        EXPECT_EQ(made_way > 0, bound != 0) << "arrivals past the bound take the room of older ones";
        EXPECT_TRUE(std::find(held.begin(), held.end(), kept) != held.end());
    }
}

TEST(Transport, ClockMustBeMonotonic)
{
    auto const t = Transport::create(config(0, 1));
    t->service(100);
    t->service(100);
    EXPECT_EQ(test::error_text<std::invalid_argument>([&] { t->service(99); }),
              "Network clock must be monotonic");
    t->service(160);
    EXPECT_EQ(t->statistics().max_service_gap_ms, 60u);
}

TEST(Transport, RevisionOrder)
{
    struct Case {
        std::uint32_t a, b;
        bool expected;
    };
    for (Case const c : {Case{5, 5, true}, Case{6, 5, true}, Case{1, 4294967295u, true}, Case{7, 0, true},
                         Case{4, 5, false}, Case{5, 2147483653u, false}}) {
        EXPECT_EQ(revision_not_older(c.a, c.b), c.expected) << c.a << ' ' << c.b;
    }
}

TEST(Transport, LanEndpointsAreBoundedAndUnique)
{
    std::vector<std::string> const list = list_lan_endpoints();
    EXPECT_LE(list.size(), 16u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    for (std::string const& text : list) {
        int const first = std::stoi(text);
        EXPECT_TRUE(first >= 1 && first <= 223 && first != 127) << text;
    }
}

} // namespace
} // namespace varn::network
