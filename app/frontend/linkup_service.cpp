/*
 * Connects the Linkup screens to the LAN driver. Requests queued by the controller are taken one
 * at a time and run on the driver or its runtime, with the lobby view refreshed after each. A host
 * or join that arrives during a disconnect waits in pending_ for a later pass. Once the queue is
 * drained, start_race moves the controller into a race if the session has begun loading one.
 * Exceptions from the driver become text on the Linkup screen.
 */
#include "app/frontend/linkup_service.hpp"

#include "app/shell/run_groups.hpp"
#include "frontend/model/linkup_controls.hpp"
#include "frontend/model/linkup_menu.hpp"
#include "network/endpoint.hpp"
#include "network/network_driver.hpp"
#include "simulation/race_grid.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace varn {
namespace {

using Kind = frontend::LinkupRequestKind;

bool opens_session(frontend::LinkupRequest const& request)
{
    return request.kind == Kind::host || request.kind == Kind::join;
}

} // namespace

LinkupService::LinkupService(frontend::LinkupControls& controller, NetworkDriver& driver,
                             LinkupServiceContext context)
    : controller_(controller), driver_(driver), context_(std::move(context))
{
    // Ownership of the menu passes to the controller.
    controller_.set_linkup_screen(std::make_unique<frontend::LinkupMenu>());
}

void LinkupService::refresh_lobby()
{
    controller_.update_linkup_lobby(driver_.runtime().state());
}

void LinkupService::carry_out_requests()
{
    NetworkRuntime& runtime = driver_.runtime();
    // Queued requests go first, and the one kept back is considered only when the queue is empty.
    // If a host and then a join arrive during a disconnect, the join replaces the host in
    // pending_, the queue runs dry and the loop ends; a later call runs the join once
    // disconnecting() is false.
    while (true) {
        std::optional<frontend::LinkupRequest> request = controller_.take_linkup_request();
        if (!request) {
            // A host or join kept back runs once the previous session has finished disconnecting.
            if (!pending_ || runtime.disconnecting()) {
                break;
            }
            request = std::move(pending_);
            // A moved-from optional still holds a value, so without the reset the same request
            // would be found again.
            pending_.reset();
        } else if (opens_session(*request) && runtime.disconnecting()) {
            pending_ = std::move(request); // a newer attempt replaces an older one
            continue;
        }
        // A leave also cancels a waiting host or join, which would otherwise open a session after
        // the player had left. Other requests, such as a car choice, let it go on waiting.
        if (opens_session(*request) || request->kind == Kind::leave) {
            pending_.reset();
        }
        run(*request);
        // Refreshed after each request, so the controller sees its effect before the next one is
        // taken.
        refresh_lobby();
    }
    start_race();
}

void LinkupService::run(frontend::LinkupRequest const& request)
{
    NetworkRuntime& runtime = driver_.runtime();
    if (request.kind == Kind::leave) {
        // Leaving during loading has a race build to tear down, so the load is aborted first, then
        // the front end is restored and the back cue played. Either callback may be empty. On
        // other screens the session is simply left.
        if (controller_.view().screen() == frontend::Screen::scene_loading) {
            runtime.abort_loading(network::LoadingAbortCause::cancelled);
            if (context_.return_to_frontend) {
                context_.return_to_frontend();
            }
            if (context_.back_cue) {
                context_.back_cue();
            }
        } else {
            runtime.leave();
        }
        return;
    }
    // Whatever cannot be carried out (a bad port or address, a port in use, settings out of range)
    // is shown on the Linkup screen; the session itself reports its own failures.
    try {
        switch (request.kind) {
        case Kind::host: {
            network::Endpoint const port = network::parse_endpoint("127.0.0.1:" + request.endpoint);
            driver_.host(port.port, request.player_name, request.car, request.manual,
                         context_.steering_profile());
            break;
        }
        case Kind::join:
            driver_.join(request.endpoint, request.player_name, request.car, request.manual,
                         context_.steering_profile());
            break;
        case Kind::select_car:
            runtime.select_car(request.car, request.manual);
            break;
        case Kind::set_ready:
            runtime.set_ready(request.ready);
            break;
        case Kind::set_settings:
            runtime.set_settings(request.settings);
            break;
        case Kind::start_race: {
            network::SessionState const& state = runtime.state();
            // Only roster entries marked ready count as humans. With three ready, the grid is made
            // for 8 cars when AI is on and for 3 when it is off.
            auto const humans = static_cast<std::uint32_t>(
                std::count_if(state.roster.begin(), state.roster.end(),
                              [](network::RosterEntry const& e) { return e.ready; }));
            std::uint32_t const total = state.settings.ai ? 8 : humans;
            std::vector<std::uint8_t> grid = simulation::make_linkup_grid(humans, total, context_.random);
            runtime.start_race(context_.ticks_ms(), std::move(grid));
            break;
        }
        default:
            break;
        }
    } catch (std::exception const& e) {
        controller_.fail_linkup(e.what());
    }
}

void LinkupService::start_race()
{
    NetworkRuntime& runtime = driver_.runtime();
    network::LinkupRace const* race = runtime.race();
    // Runs on each pass, so it must do nothing until the Linkup screen is showing, the session is
    // loading and a race exists. The pointer is used only after this test.
    if (controller_.view().screen() != frontend::Screen::network_linkup ||
        runtime.state().phase != network::SessionPhase::loading || race == nullptr) {
        return;
    }
    try {
        // Only logic errors are handled here; an exception of another kind passes on to the
        // caller.
        controller_.start_linkup_race(runtime.state(), race->generation(), race->grid().empty());
    } catch (std::logic_error const& e) {
        // A race this process cannot take part in: give it up rather than retry every frame.
        runtime.abort_loading(network::LoadingAbortCause::load_failed);
        controller_.fail_linkup(e.what());
    }
}

void install_linkup_service(RunHooks& hooks, frontend::LinkupControls* controller, NetworkDriver* lan,
                            LinkupServiceContext context, std::optional<LinkupService>& holder)
{
    if (controller == nullptr || lan == nullptr) {
        return;
    }
    holder.emplace(*controller, *lan, std::move(context));
    // The hook refers to the object inside holder, so resetting or refilling holder while the hook
    // is installed would leave that reference dangling.
    LinkupService& service = *holder;
    hooks.lan_requests = [&service] { service.carry_out_requests(); };
}

} // namespace varn
