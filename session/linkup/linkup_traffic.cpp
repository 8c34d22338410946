/*
 * Moves race state between the LAN session and the scene's race. `own_linkup_finishes` sets who
 * decides each finish when the race is built; in each step `take_linkup_events` applies what
 * arrived and `publish_linkup_state` sends what this process owns. `LinkupRaceMarks` carries
 * across steps what must happen once, the classification and each car's finish. Ownership is asked
 * of the network each time, because a departed player's car can change hands during the race.
 */
#include "session/linkup/linkup_traffic.hpp"

#include "network/network_runtime.hpp"
#include "session/linkup/linkup_results.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace varn {
race::Session& linkup_actor_session(LinkupRaceView const& race, std::uint32_t actor)
{
    return actor == race.local_actor ? race.local_session : race.progression.participant(actor);
}

void own_linkup_finishes(NetworkRuntime const& network, LinkupRaceView const& race)
{
    // The local actor's finish belongs to this process whether or not it hosts, so the loop below
    // skips that actor.
    race.local_session.set_network_finish_owner(true);
    race.local_session.set_laps_complete(false);
    for (std::uint32_t actor = 0; actor < race.fleet.actor_count(); ++actor) {
        if (actor == race.local_actor) {
            continue;
        }
        race::Session& other = race.progression.participant(actor);
        bool const owned = network.owns_actor(static_cast<std::uint8_t>(actor));
        other.set_network_finish_owner(owned);
        other.set_laps_complete(false);
        // The peer says where its car is: it counts the gates it drove through, not lines it stood past.
        if (race.ground != nullptr && network.state().hosting && !owned) {
            other.hold_gates_to(race.ground->gates());
        }
    }
}

void apply_linkup_event(NetworkRuntime const& network, LinkupRaceView const& race,
                        network::Payload const& event)
{
    // The local car's body is held outside the fleet, so fleet calls are handed a pointer to it.
    simulation::Motion* const local = &race.local_body;
    std::visit(
        [&](auto const& message) {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, network::Gear>) {
                race.fleet.apply_remote_gear(message.actor, message.gear, message.flag, local);
            } else if constexpr (std::is_same_v<Message, network::Finish>) {
                race.progression.apply_linkup_finish(message.actor, message.time, message.place,
                                                     race.local_session);
            } else if constexpr (std::is_same_v<Message, network::ActorConnection>) {
                // Only departures of other players matter here; a message that an actor is
                // connected changes nothing.
                if (!message.connected && message.actor != race.local_actor) {
                    race.fleet.take_over(message.actor, false, local);
                    race::Session& session = linkup_actor_session(race, message.actor);
                    // Ownership is asked again after the takeover, since the process that now
                    // drives the car must also decide its finish.
                    session.set_network_finish_owner(network.owns_actor(message.actor));
                    if (network.owns_actor(message.actor)) {
                        // The gate restriction was for a car whose position a peer reported, so it
                        // is lifted once this process owns the car.
                        session.hold_gates_to({}); // the host's computer drives it now
                    }
                }
            } else if constexpr (std::is_same_v<Message, network::VisualDamage>) {
                race.fleet.apply_remote_visual_damage(message.actor, message.levels, local);
            }
        },
        event);
}

bool take_linkup_events(NetworkRuntime& network, LinkupRaceView const& race, LinkupRaceMarks& marks)
{
    simulation::LinkupFleet& fleet = race.fleet;
    simulation::Motion* const local = &race.local_body;
    // Events are drained before controls and car states, so a takeover in this batch is already in
    // force when the fleet receives them.
    while (std::optional<network::Payload> event = network.take_event()) {
        apply_linkup_event(network, race, *event);
    }

    // The fleet checks the controls it receives, and a refused message changes nothing; the race
    // checked each car state on receipt, over this race's surface.
    for (network::Controls const& controls : network.take_controls()) {
        fleet.apply_remote_controls(controls.actor, controls.controls, local);
    }
    for (network::ActorState const& state : network.take_actor_states()) {
        fleet.apply_remote_correction(state.actor, state.state, local);
    }

    network::LinkupRace const* const lan = network.race();
    // `classified` keeps later calls in the results phase from classifying again, so the caller
    // sees true just once.
    if (lan == nullptr || lan->phase() != network::RacePhase::results || marks.classified) {
        return false;
    }
    race.progression.classify_linkup(race.local_session);
    race.local_session.set_laps_complete(true);
    marks.classified = true;
    return true;
}

void publish_linkup_state(NetworkRuntime& network, LinkupRaceView const& race, LinkupRaceMarks& marks)
{
    network::LinkupRace const* const lan = network.race();
    if (lan == nullptr || lan->phase() == network::RacePhase::loading ||
        lan->phase() == network::RacePhase::results) {
        return;
    }
    simulation::LinkupFleet const& fleet = race.fleet;
    bool const hosting = network.state().hosting;
    if (hosting && race.local_session.timing_started()) {
        network.record_race_clock(race.local_session.race_clock_ms()); // what a finish may claim
    }
    std::uint32_t const count = fleet.actor_count();
    // The second bound keeps the index inside the eight `finish_sent` marks.
    for (std::uint32_t actor = 0; actor < count && actor < marks.finish_sent.size(); ++actor) {
        auto const id = static_cast<std::uint8_t>(actor);
        if (!network.owns_actor(id)) {
            if (hosting && race.lap_limit != 0) {
                // What this copy of a peer's car has left to drive judges the peer's finish of it.
                std::uint32_t const limit = race.lap_limit;
                // The clamp to zero comes before the cast: a negative count would turn into a huge
                // unsigned one and leave no laps to drive.
                auto const done =
                    static_cast<std::uint32_t>(std::max(0, race.progression.completed_laps(actor)));
                // With a limit of 3, one completed lap leaves 2; five completed laps are cut to 3
                // and leave 0 instead of wrapping below zero.
                network.record_laps_left(id, limit - std::min(limit, done));
            }
            continue;
        }
        simulation::Motion const& body = *fleet.body_const(actor, &race.local_body);
        // Controls go out for the local car alone, while the state below goes out for every car
        // this process owns, computer-driven ones included.
        if (actor == race.local_actor) {
            network.publish_controls(id, body.network_controls());
        }
        network.publish_actor_state(id, body.network_state());
        if (!marks.finish_sent[actor]) {
            race::Session const& session = linkup_actor_session(race, actor);
            // Without a lap limit no finish is ever sent; the zero test is needed because any lap
            // count would reach a limit of 0.
            if (race.lap_limit != 0 && session.completed_laps() >= race.lap_limit) {
                // The time is sent in units of ten milliseconds, rounded down: 83456 ms becomes
                // 8345.
                network::Finish const finish{id, session.total_ms() / 10, 0};
                // A refused publication is tried again next step.
                marks.finish_sent[actor] = network.publish(finish);
            }
        }
    }
    // These are sent after the loop, so in one call the car states precede the gear and damage
    // changes. Each kind other than a gear change is sent as damage.
    for (simulation::LinkupActorEvent const& event : fleet.outgoing_events()) {
        if (event.kind == simulation::LinkupActorEventKind::gear_change) {
            network.publish(network::Gear{event.actor, event.gear, event.gear_flag});
        } else {
            network.publish(network::VisualDamage{event.actor, event.damage});
        }
    }
}

race::RaceResults linkup_results(race::RaceResults const& classification, NetworkRuntime const* network,
                                 simulation::LinkupFleet const& fleet)
{
    // All slots start as not connected, so an actor that neither source lists is dropped from the
    // results like a computer-driven one.
    std::array<bool, 8> connected{};
    if (network != nullptr && network->race() != nullptr) {
        for (network::RaceParticipant const& participant : network->race()->participants()) {
            if (participant.actor < connected.size()) {
                connected[participant.actor] = participant.connected;
            }
        }
    } else {
        // The session has ended (left, or the host is gone): the humans as this race last saw them.
        for (std::uint32_t actor = 0; actor < fleet.actor_count() && actor < connected.size(); ++actor) {
            connected[actor] = fleet.is_active_human(actor);
        }
    }
    return linkup_race_results(classification, connected);
}

} // namespace varn
