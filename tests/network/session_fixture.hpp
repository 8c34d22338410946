/*
 * Runs a host and its clients inside the test's own process and takes them through lobby, loading,
 * grid and racing. The constructor opens the host and starts each join, but the phases advance
 * only while the test pumps. ready_all brings the lobby to the point from which start_and_race
 * goes on. Their ASSERT macros leave only the helper, so after a failure the calling test runs on
 * unless it checks.
 */
#pragma once

#include "network/network_runtime.hpp"
#include "tests/network/loopback.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace varn::network::loopback {

inline JoinRequest request(std::string name, std::uint32_t fingerprint = 0xF00D)
{
    return JoinRequest{fingerprint, std::move(name), 0, false, 2};
}

// A host and its clients in one process, all on 127.0.0.1.
struct Session {
    std::unique_ptr<NetworkRuntime> host;
    std::vector<std::unique_ptr<NetworkRuntime>> clients;

    // `host_transports` opens the host's endpoints (empty: ENet endpoints).
    explicit Session(std::size_t count, std::uint32_t session_timeout = 4000,
                     std::uint32_t loading_timeout = 20000, TransportFactory host_transports = {})
    {
        host = std::make_unique<NetworkRuntime>(session_timeout, loading_timeout, "127.0.0.1",
                                                std::move(host_transports));
        // Hosting comes before the first add_client: it is given port 0, and the clients read the
        // port to join from the host's state.
        host->host(0, request("HOST"));
        for (std::size_t i = 0; i < count; ++i) {
            add_client(session_timeout, loading_timeout);
        }
    }

    NetworkRuntime& add_client(std::uint32_t session_timeout = 4000, std::uint32_t loading_timeout = 20000,
                               std::uint32_t fingerprint = 0xF00D, std::string address = "127.0.0.1")
    {
        clients.push_back(std::make_unique<NetworkRuntime>(session_timeout, loading_timeout, "127.0.0.1"));
        // The size already counts the new client, so the names run C1, C2 and so on.
        clients.back()->join(Endpoint{std::move(address), host->state().port},
                             request("C" + std::to_string(clients.size()), fingerprint));
        // The reference outlives later additions, because a growing vector moves the pointers and
        // not the runtimes.
        return *clients.back();
    }

    void pump_once(std::uint64_t now)
    {
        host->update(now);
        for (auto& client : clients) {
            client->update(now);
        }
    }

    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms = 4000)
    {
        return pump_until([this](std::uint64_t now) { pump_once(now); }, done, limit_ms);
    }

    // Pumps for a while regardless, so that late messages arrive.
    void settle(std::uint64_t ms = 100)
    {
        std::uint64_t const end = clock_ms() + ms;
        // The limit lies 100 ms past the end, so that the condition normally ends the wait.
        pump([end] { return clock_ms() >= end; }, ms + 100);
    }

    bool all_in(SessionPhase phase) const
    {
        if (host->state().phase != phase) {
            return false;
        }
        for (auto const& client : clients) {
            if (client->state().phase != phase) {
                return false;
            }
        }
        return true;
    }

    // Everyone ready, lobby settled on the host's latest roster.
    void ready_all()
    {
        ASSERT_TRUE(pump([this] { return all_in(SessionPhase::lobby); }));
        for (auto& client : clients) {
            ASSERT_TRUE(client->set_ready(true));
        }
        ASSERT_TRUE(host->set_ready(true));
        ASSERT_TRUE(pump([this] {
            for (auto const& e : host->state().roster) {
                if (!e.ready) {
                    return false;
                }
            }
            // The ready flags are read from the host alone; an equal revision shows that a client
            // has that roster too.
            for (auto const& client : clients) {
                if (client->state().roster_revision != host->state().roster_revision) {
                    return false;
                }
            }
            return true;
        }));
    }

    std::vector<std::uint8_t> grid(std::size_t actors) const
    {
        // Filling from the back gives descending slots: grid(3) is {2, 1, 0}.
        std::vector<std::uint8_t> order(actors);
        std::iota(order.rbegin(), order.rend(), std::uint8_t{0});
        return order;
    }

    // Starts, loads everyone and enters racing.
    void start_and_race(bool ai = false)
    {
        // With ai the grid has 8 actors whatever the number of clients; otherwise two clients and
        // the host make 3.
        std::size_t const actors = ai ? 8 : clients.size() + 1;
        ASSERT_TRUE(host->start_race(4242, grid(actors)));
        ASSERT_TRUE(pump([this] { return all_in(SessionPhase::loading); }));
        ASSERT_TRUE(host->report_loaded());
        for (auto& client : clients) {
            ASSERT_TRUE(client->report_loaded());
        }
        ASSERT_TRUE(pump([this] { return all_in(SessionPhase::grid); }));
        // Each runtime enters racing by its own call, and no pump follows: a test that needs
        // messages exchanged after this must pump itself.
        ASSERT_TRUE(host->begin_racing());
        for (auto& client : clients) {
            ASSERT_TRUE(client->begin_racing());
        }
    }
};

} // namespace varn::network::loopback
