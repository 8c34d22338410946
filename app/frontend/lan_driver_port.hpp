#pragma once

#include "app/frontend/lan_port.hpp"
#include "network/network_driver.hpp"

namespace varn {

class AssetStore;
struct Options;

// The application's LAN driver behind its port. Throws what NetworkDriver throws at start-up.
class LanDriverPort : public LanPort {
  public:
    LanDriverPort(AssetStore const& store, Options const& options);

    void update() override { driver_.update(); }
    network::SessionPhase phase() const override { return driver_.runtime().state().phase; }
    void wait_until(std::uint64_t deadline_ns) override { driver_.wait_until(deadline_ns); }
    void shutdown() override { driver_.shutdown(); }

    NetworkDriver* driver() override { return &driver_; }

  private:
    NetworkDriver driver_;
};

} // namespace varn
