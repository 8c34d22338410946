#pragma once

#include "frontend/model/linkup_screen.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace varn {

class NetworkDriver;
struct RunHooks;
struct SourceRandom;
namespace frontend {
class LinkupControls;
}

// What the Linkup requests need of the rest of the run.
struct LinkupServiceContext {
    SourceRandom& random;                           // draws the grid of a race the host starts
    std::function<std::uint8_t()> steering_profile; // player one's input sensitivity 1..3
    std::function<std::uint32_t()> ticks_ms;        // the seed of a started race
    std::function<void()> return_to_frontend;       // tears a race build down; empty: nothing to tear down
    std::function<void()> back_cue;                 // plays the front end's back cue and counts it
};

// The application's side of the Linkup screens: installs the Linkup menu into the controller, keeps
// the controller's copy of the LAN session current, carries out the queued Linkup requests on the
// LAN driver and starts a Linkup race once the session loads one. Every failure of a request reaches
// the screen through LinkupControls::fail_linkup with the exception's text. Main thread only; the
// controller, driver and random stream must outlive it.
class LinkupService {
  public:
    // Installs a fresh Linkup menu into the controller.
    LinkupService(frontend::LinkupControls& controller, NetworkDriver& driver, LinkupServiceContext context);

    // Before the controller's update: the lobby view.
    void refresh_lobby();
    // After it: the queued requests, then the race start on the Linkup screen.
    void carry_out_requests();

    // The host or join request waiting for the previous session's disconnect, if any.
    std::optional<frontend::LinkupRequest> const& pending() const noexcept { return pending_; }

  private:
    void run(frontend::LinkupRequest const& request);
    void start_race();

    frontend::LinkupControls& controller_;
    NetworkDriver& driver_;
    LinkupServiceContext context_;
    std::optional<frontend::LinkupRequest> pending_;
};

// With a controller and a LAN driver: builds the service into `holder` over `context` and sets the
// LAN request hook to it; otherwise leaves both alone. `holder` must outlive the hooks.
void install_linkup_service(RunHooks& hooks, frontend::LinkupControls* controller, NetworkDriver* lan,
                            LinkupServiceContext context, std::optional<LinkupService>& holder);

} // namespace varn
