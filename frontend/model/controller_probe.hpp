#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/model/display_mode.hpp"
#include "frontend/model/frontend_loop.hpp"
#include "frontend/model/linkup_screen.hpp"
#include "network/linkup_session.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace varn::frontend {

// What tests reach beyond the other roles: the screens and steps the menus would take them to,
// and the state no screen draws. Main thread only.
class ControllerProbe {
  public:
    virtual ControllerView const& view() const noexcept = 0;

    virtual void enter_screen(Screen screen, std::uint64_t selection) = 0;
    virtual void begin_name_entry() = 0;
    virtual void request_settings_apply(bool detail_only) = 0;
    virtual void continue_after_save() = 0;
    virtual void queue_linkup_request(LinkupRequest request) = 0;

    virtual std::vector<DisplayMode> const& display_modes() const noexcept = 0;
    virtual std::vector<std::uint32_t> const& fps_choices() const noexcept = 0;
    virtual std::vector<ControllerDevice> const& controller_devices() const noexcept = 0;
    virtual bool linkup_active() const noexcept = 0;
    virtual network::SessionState const& linkup_lobby() const noexcept = 0;
    virtual LinkupScreen const* linkup_screen() const noexcept = 0;
    virtual network::LobbySettings linkup_settings() const = 0;

  protected:
    ~ControllerProbe() = default;
};

} // namespace varn::frontend
