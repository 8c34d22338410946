#pragma once

#include "network/transport.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace varn::network::loopback {

// A UDP port of the loopback address that nothing listens on at the moment.
inline std::uint16_t free_port()
{
    return Transport::create({"127.0.0.1", 0, 1, 1000, 8})->port();
}

// Pumps `step` with the network clock until `done` holds or `limit_ms` have passed; returns done().
inline bool pump_until(std::function<void(std::uint64_t)> const& step, std::function<bool()> const& done,
                       std::uint64_t limit_ms = 3000)
{
    std::uint64_t const end = clock_ms() + limit_ms;
    while (!done()) {
        std::uint64_t const now = clock_ms();
        if (now >= end) {
            return done();
        }
        step(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace varn::network::loopback
