#pragma once

// Internal to the scene session: the race's actors as the step and sound code reach them.

#include "session/race_rules.hpp"
#include "session/scene_session.hpp"

#include <cstdint>

namespace varn {

struct SessionCars;
struct SessionLinkup;

// Which cars the race has: the Linkup fleet, the rival fleet, a second local player or one car.
ActorLayout actor_layout(SessionCars const& cars, SessionLinkup const& linkup) noexcept;
// The body of an actor of the race (player one for the local actor and a lone car). Throws
// std::out_of_range for an actor the race does not have.
simulation::Motion& actor_body(SceneSession::Impl& s, std::uint32_t actor);
// The fleet body mode of an actor (absent: out of the race); full without a fleet.
simulation::BodyMode actor_body_mode(SessionCars const& cars, SessionLinkup const& linkup,
                                     std::uint32_t actor);

} // namespace varn
