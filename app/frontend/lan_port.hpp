#pragma once

#include "network/linkup_session.hpp"

#include <cstdint>

namespace varn {

class NetworkDriver;

// What the application asks of the LAN driver (the NetworkRuntime with its network trace). The
// LAN subsystem implements it; a build without one has no LAN session. Main thread only.
class LanPort {
  public:
    virtual ~LanPort() = default;

    // Pumps the session; writes a network trace row at most every 50 ms.
    virtual void update() = 0;
    // The session phase.
    virtual network::SessionPhase phase() const = 0;
    // Pumps the session and sleeps in slices of at most 5 ms until SDL's tick clock reaches deadline_ns.
    virtual void wait_until(std::uint64_t deadline_ns) = 0;
    // Leaves the session, pumping every 2 ms for up to 2 s while peers remain; the last trace row.
    virtual void shutdown() = 0;
    // The driver itself, for the Linkup screens and races; none for a fake.
    virtual NetworkDriver* driver() { return nullptr; }
};

} // namespace varn
