#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/model/linkup_screen.hpp"
#include "network/linkup_session.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varn::frontend {

// What the LAN service exchanges with the Linkup screens: the requests they queue for the driver,
// and the lobby, the failures and the race start that come back. Main thread only.
class LinkupControls {
  public:
    virtual ControllerView const& view() const noexcept = 0;

    // The Linkup screen of the LAN subsystem; without one the Linkup row cannot be chosen.
    virtual void set_linkup_screen(std::unique_ptr<LinkupScreen> screen) = 0;
    virtual std::optional<LinkupRequest> take_linkup_request() = 0;
    // Drops the queued requests and leaves for the main menu.
    virtual void discard_linkup_requests() = 0;
    virtual void fail_linkup(std::string message) = 0;
    virtual void update_linkup_lobby(network::SessionState state) = 0;
    // Throws std::logic_error "Linkup start requires the committed local roster and race generation"
    // unless the local player is in the roster, the generations agree and the grid is not empty.
    virtual void start_linkup_race(network::SessionState const& state, std::uint32_t race_generation,
                                   bool grid_empty) = 0;

  protected:
    ~LinkupControls() = default;
};

} // namespace varn::frontend
