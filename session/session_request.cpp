/*
 * Collects the choices the front end holds into one request for building a race; the overload for
 * a whole controller forwards to the one that reads the view.
 */
#include "session/session_request.hpp"

#include "frontend/model/controller.hpp"

namespace varn {

SessionRequest session_request(frontend::ControllerView const& controller)
{
    SessionRequest request;
    request.extras = frontend::effective_extras(controller);
    request.setup = controller.race_setup();
    request.track = controller.stored_track();
    for (std::uint64_t player = 0; player < 2; ++player) {
        request.cars[player] = controller.stored_car(player);
        request.names[player] = std::string(controller.player_name(player));
        request.manual_transmission[player] = controller.manual_transmission(player);
    }
    request.steering = {
        static_cast<std::uint32_t>(controller.draft_preferences().player_one.input_sensitivity),
        static_cast<std::uint32_t>(controller.draft_preferences().player_two.input_sensitivity)};
    return request;
}

SessionRequest session_request(frontend::Controller const& controller)
{
    // The cast selects the view overload; without it the call would resolve to this same function
    // and recurse without end.
    return session_request(static_cast<frontend::ControllerView const&>(controller));
}

} // namespace varn
