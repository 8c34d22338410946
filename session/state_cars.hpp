#pragma once

// Internal to the scene session: the cars and their bodies (player one, the second local player,
// the rival fleet), the props and damage they meet, and their contacts.

#include "race/session.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/car_contacts.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/pit_lane.hpp"
#include "simulation/prop_contacts.hpp"
#include "simulation/rival_fleet.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace varn {

struct SessionCars {
    std::optional<simulation::PropContacts> props;
    std::optional<simulation::DamageContext> damage;

    // Player one.
    std::optional<simulation::Motion> body;
    std::optional<race::Session> session;
    std::optional<simulation::PitLane> pit_lane;
    WheelAngles wheel_spin{};

    // The second local player.
    std::unique_ptr<SplitScreenPlayer> second_player;
    std::uint8_t car_boost = 0;
    std::array<std::uint32_t, 2> boost_values{};

    // Car contacts of a race without a fleet.
    simulation::CarContactState car_contacts;
    std::vector<simulation::CarContactImpact> car_impacts;

    std::optional<simulation::RivalFleet> rivals;
    ActorWheelAngles actor_wheel_spin{}; // every actor's
    PoseHandoff handoff;                 // poses the next step puts on the cars

    // Before a start or restart: the contact pairs, the detached parts and the props start afresh.
    void reset_contacts() { simulation::reset_contacts(car_contacts, *damage, *props); }
};

} // namespace varn
