// The host's relay of the race's messages: the latest of each car's Controls, Gear and
// VisualDamage, held until the next relay and sent in each sender's order.

#include "network/linkup_race.hpp"
#include "network/linkup_race_outcome.hpp"
#include "network/session_state.hpp"

#include <utility>

namespace varn::network {

void LinkupRace::hold_relay(Message const& message)
{
    std::uint8_t const slot = *actor_slot(message.payload);
    (std::holds_alternative<Gear>(message.payload) ? held_gear_ : held_damage_)[slot] = message;
}

void LinkupRace::release_relays(std::uint8_t slot, RaceOutcome& outcome, std::optional<std::uint32_t> before)
{
    if (std::optional<Message>& controls = held_controls_[slot]) {
        std::uint32_t const sender = controls->sender;
        outcome.messages.push_back({std::move(*controls), 1, 0, sender, slot});
        controls.reset();
    }
    std::optional<Message>* first = &held_gear_[slot];
    std::optional<Message>* second = &held_damage_[slot];
    // One sender's reliable messages must reach the others in its own order.
    if (*first && *second && behind_or_equal((*second)->sequence, (*first)->sequence)) {
        std::swap(first, second);
    }
    for (std::optional<Message>* held : {first, second}) {
        if (*held && !(before && counter_after((*held)->sequence, *before))) {
            std::uint32_t const sender = (*held)->sender;
            outcome.messages.push_back({std::move(**held), 0, 0, sender, slot});
            held->reset();
        }
    }
}

RaceOutcome LinkupRace::take_relays()
{
    RaceOutcome outcome;
    if (status_changed_) {
        announce_status(outcome);
    }
    update_pause(outcome);
    for (std::uint8_t slot = 0; slot < 8; ++slot) {
        Message const* const waiting = waiting_finish_message(slot);
        release_relays(slot, outcome, waiting != nullptr ? std::optional{waiting->sequence} : std::nullopt);
    }
    if (phase_ == RacePhase::racing) {
        place_due(outcome); // the finishes whose wait is over
    }
    outcome.status = outcome.messages.empty() ? RaceStatus::ignored : RaceStatus::applied;
    return outcome;
}

} // namespace varn::network
