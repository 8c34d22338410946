#pragma once

#include "race/race_mode.hpp"

#include <cstdint>
#include <span>

namespace varn {

class HpcSurface;
class InputEventQueue;
class SplitScreenPlayer;
struct SessionTraceView;
namespace race {
struct ChampionshipState;
class RaceProgression;
class Session;
class TimeTrialGhost;
} // namespace race
namespace scene {
struct TrackSceneContent;
}
namespace simulation {
struct CarContactImpact;
class LinkupFleet;
class Motion;
struct QualifyingSetup;
class RivalFleet;
} // namespace simulation

// A running race's state as the application, the traces and tests read it: read-only views,
// valid until the race next changes. The scene session implements it. Main thread only.
class SessionProbe {
  public:
    virtual race::RaceMode race_mode() const noexcept = 0;
    virtual std::uint32_t local_actor() const noexcept = 0;
    virtual simulation::QualifyingSetup const& drivers() const noexcept = 0;
    virtual race::ChampionshipState const* championship() const noexcept = 0;
    virtual scene::TrackSceneContent const& content() const noexcept = 0;
    // The track's drivable surface.
    virtual HpcSurface const& surface() const noexcept = 0;

    // --- The cars (null: the race has none) ---
    virtual simulation::Motion const& player_body() const = 0;
    virtual race::Session const& player_session() const = 0;
    virtual SplitScreenPlayer const* second_player() const noexcept = 0;
    virtual simulation::RivalFleet const* rival_fleet() const noexcept = 0;
    virtual simulation::LinkupFleet const* linkup_fleet() const noexcept = 0;
    virtual race::RaceProgression const* progression() const noexcept = 0;
    virtual race::TimeTrialGhost const* ghost() const noexcept = 0;
    // Linkup: the fleet's actors; rival fleet 16; split screen 2; else 1.
    virtual std::uint32_t actor_count() const = 0;
    // The body an actor drives (player one for the local actor and a lone car). Throws
    // std::out_of_range for an actor the race does not have.
    virtual simulation::Motion const& actor_motion(std::uint32_t actor) const = 0;
    // The car contacts of the last step of a race without a fleet.
    virtual std::span<simulation::CarContactImpact const> car_impacts() const noexcept = 0;

    // --- Where the race stands ---
    // Linkup: the shared race is over; split screen: the two-player race is classified; else player
    // one's session is in state 7, 8, 10 or 13.
    virtual bool race_over() const = 0;
    // The qualifying lap runs, before the race proper starts.
    virtual bool qualifying_running() const noexcept = 0;
    // The input a local player (0 or 1) has queued for the steps; null for a player the race lacks.
    virtual InputEventQueue const* input_queue(std::uint32_t player) const noexcept = 0;
    // What the traces read.
    virtual SessionTraceView trace_view() const = 0;

  protected:
    SessionProbe() = default;
    SessionProbe(SessionProbe const&) = default;
    SessionProbe& operator=(SessionProbe const&) = default;
    ~SessionProbe() = default;
};

} // namespace varn
