#pragma once

// A scene's side of a Linkup race: what it takes from the LAN session before its steps and what it
// publishes after each, over the race's fleet, its progression and player one's session. Apart from
// the scene's pictures and sounds, so that it runs wherever a fleet and a progression do.

#include "network/message.hpp"
#include "race/race_progression.hpp"
#include "race/race_results.hpp"
#include "race/session.hpp"
#include "simulation/drivable_ground.hpp"
#include "simulation/linkup_fleet.hpp"

#include <array>
#include <cstdint>

namespace varn {

class NetworkRuntime;

// What the traffic reads and changes of the scene's race.
struct LinkupRaceView {
    simulation::LinkupFleet& fleet;
    simulation::Motion& local_body;
    race::Session& local_session; // player one's, the local actor's
    race::RaceProgression& progression;
    std::uint32_t local_actor = 0;
    std::uint32_t lap_limit = 0; // 0: none
    // The track's drivable ground: on the host a peer's car passes the gates of its spans only.
    simulation::DrivableGround const* ground = nullptr;
};

// What the traffic has done in this race; cleared only when the race is rebuilt.
struct LinkupRaceMarks {
    bool classified = false;
    std::array<bool, 8> finish_sent{};
};

// The actor's race session: player one's for the local actor, else the progression's.
race::Session& linkup_actor_session(LinkupRaceView const& race, std::uint32_t actor);

// As the race is built: each other actor's session owns its finish exactly when this process owns
// the actor, and no session has completed its laps; on the host, a peer's car passes a gate only
// by crossing its span on the ground (the race's ground; without one, as the host's own cars).
void own_linkup_finishes(NetworkRuntime const& network, LinkupRaceView const& race);

// One race event the LAN session queued: a gear or a dent to the fleet, a finish to the progression
// in the host's delivery order, a departed player's car to the computer; other kinds are not the
// scene's.
void apply_linkup_event(NetworkRuntime const& network, LinkupRaceView const& race,
                        network::Payload const& event);

// Takes every race event the LAN session queued, in order, then its controls and car states: gears
// and dents to the fleet, finishes to the progression in the host's delivery order, a departed
// player's car to the computer. Once the race shows its results, classifies it (once a race): true
// from the call that did. Errors of the fleet and the progression propagate.
bool take_linkup_events(NetworkRuntime& network, LinkupRaceView const& race, LinkupRaceMarks& marks);

// After a step, while the race is on its grid or racing: the controls and state of every car this
// process owns, the finish of each that has driven its laps (once published), and the fleet's gear
// and dent changes of the step. The host tells its LAN race its race clock, once its lights are out,
// and how many laps its copy of each peer's car has left to drive: they judge a peer's finish.
void publish_linkup_state(NetworkRuntime& network, LinkupRaceView const& race, LinkupRaceMarks& marks);

// The classification reduced to the humans the LAN race lists as connected or, once the session has
// ended (no network, or one without a race), to the fleet's active humans. Throws as
// linkup_race_results.
race::RaceResults linkup_results(race::RaceResults const& classification, NetworkRuntime const* network,
                                 simulation::LinkupFleet const& fleet);

} // namespace varn
