#pragma once

// The race scene of one process: built when its runtime's race loads, stepped every 40 ms of the
// race as its step loop is (after its process stood still, every step that came due meanwhile), fed
// with what the runtime accepted and publishing the cars the process owns. Its race bookkeeping
// takes the finishes and the classification as the session's does, and throws as it would for any
// it could not.

#include "data/source_random.hpp"
#include "network/linkup_race.hpp"
#include "network/message.hpp"
#include "network/network_runtime.hpp"
#include "race/race_progression.hpp"
#include "race/session.hpp"
#include "session/linkup/linkup_traffic.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/linkup_fleet.hpp"
#include "simulation/motion.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/fuzz/network_fuzz/finish_clock.hpp"
#include "tests/fuzz/network_fuzz/lap_pace.hpp"
#include "tests/fuzz/network_fuzz/peer_car_oracles.hpp"
#include "tests/fuzz/network_fuzz/route_count.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace varn::fuzz {

class Mirror {
  public:
    explicit Mirror(NetworkRuntime& runtime) : runtime_(runtime) {}

    void tick(std::uint64_t now);

    simulation::Motion const* body(std::uint8_t actor) const;

    // The latest gear and damage of each actor this race: taken from the runtime, or published.
    std::optional<network::Gear> const& gear(std::uint8_t actor) const { return gears_.at(actor); }
    std::optional<network::VisualDamage> const& damage(std::uint8_t actor) const
    {
        return damages_.at(actor);
    }
    std::uint32_t generation() const noexcept { return fleet_ ? generation_ : 0; }

    // The player finishes: its own car's finish, as the session publishes it once its laps are done,
    // which takes at least `laps_ms` from the start.
    bool finish(std::uint64_t now, std::uint64_t laps_ms);

    // The player's own finish, published as its laps are done, reaches its host `ms` late from
    // then on, as a lossy link's resends hold it; and the time it published, this race.
    void set_finish_late(std::uint64_t ms) noexcept { finish_late_ms_ = ms; }
    std::uint64_t finish_late() const noexcept { return finish_late_ms_; }
    std::optional<std::uint32_t> published_finish() const
    {
        return fleet_ ? published_finish_ : std::nullopt;
    }

    // On the host: the time its race has run at most (as the finish clock counts it), and the
    // least a peer's finish of a car may claim by what its copy took (the copy's lap less the
    // link's margin), once the copy is over the line.
    std::uint64_t raced_ms() const;
    std::optional<double> claim_floor_ms(std::uint8_t actor) const { return claims_.floor_ms(actor); }

    // The laps the scene's copy of a car has left to drive.
    std::uint32_t laps_to_drive(std::uint8_t actor) const;

    // Takes what the runtime accepted since the last step, as the next tick would first.
    void take();

    // The player's race clock, once its lights are out.
    std::optional<std::uint32_t> race_clock_ms() const;

  private:
    // Every car of the fleet: the steps keep the bounds of what they were given.
    void require_sound_fleet(char const* what) const;

    void build(network::LinkupRace const& race);

    // What the scene does each step of its race: false once its race is gone.
    bool run_step();

    // The player's session runs its start lights through: its race clock starts.
    void start_lights();

    // What the race scene takes from the runtime before each step: the session's handling of each
    // event, watched on its way, and the car states, each checked before the fleet takes it.
    void consume();

    // An event as the scene takes it: the latest gear and dent of each car, and on the host a peer's
    // finish only of a car its scene has seen drive all its laps.
    void watch(network::Payload const& event);

    // Each car is driven by the process the runtime says owns it, and its race session owns its finish
    // exactly then: a departed player's car goes to the host. The scene's race has every finish the
    // LAN race recorded.
    void require_sound_owners() const;

    // The results of a classified race: every human the race still lists, once each, the finishers
    // first in the host's order with its times, and the local player's place.
    void require_sound_results() const;

    void step(network::LinkupRace const& race);

    // What the race scene publishes after each step; the gears and dents of its own cars it holds.
    void publish();

    LinkupRaceView view();

    NetworkRuntime& runtime_;
    std::uint32_t generation_ = 0;
    simulation::SimulationSchedule schedule_; // in ns of the tick's clock
    std::uint32_t grid_steps_ = 0;
    bool loading_ = true; // the race loads: the scene is not entered yet
    std::uint64_t last_tick_ms_ = 0;
    std::unique_ptr<simulation::DamageContext> damage_;
    simulation::SurfaceRoughness roughness_;
    SourceRandom random_{21};
    std::unique_ptr<simulation::Motion> local_;
    std::optional<simulation::LinkupFleet> fleet_;
    std::array<std::optional<network::Gear>, 8> gears_;
    std::array<std::optional<network::VisualDamage>, 8> damages_;
    std::optional<varn::race::Session> session_;
    std::optional<varn::race::RaceProgression> progression_;
    std::uint32_t racing_steps_ = 0;
    std::uint64_t racing_since_ms_ = 0;
    // The player's session's time, and that time when its lights went out.
    std::uint64_t session_ms_ = 0;
    std::uint64_t lights_out_ms_ = 0;
    std::uint64_t now_ = 0;
    simulation::QualifyingSetup drivers_;
    LinkupRaceMarks marks_;
    std::optional<varn::race::RaceResults> results_;
    std::uint32_t lap_limit_ = 0;
    LapPace pace_;
    CarReach reach_;
    ClaimFloor claims_;
    RouteCount routes_;
    std::uint64_t steps_ = 0; // of this race
    FinishClock finish_clock_;
    // What the player holds this tick.
    std::optional<simulation::DriverInput> input_;
    std::uint64_t finish_late_ms_ = 0;
    // The player's finish, held until it is due; what it published.
    std::optional<std::uint64_t> finish_due_ms_;
    std::uint32_t finish_held_ = 0;
    std::optional<std::uint32_t> published_finish_;
};

} // namespace varn::fuzz
