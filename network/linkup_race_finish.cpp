// The race's finish rules: which finish is placed, which is held until the host's copy of the car
// is over the line, the bounds on what a peer's finish may claim, and the forfeit of a car whose
// player was refused.

#include "network/linkup_race.hpp"
#include "network/linkup_race_outcome.hpp"
#include "network/session_state.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace varn::network {

void LinkupRace::forfeit(std::uint8_t slot)
{
    // What its states or finish claimed is not what it drove: the car the host's computer takes
    // over from where they put it takes no place, and classifies behind every finisher.
    forfeited_[slot] = 1;
    held_finishes_[slot].reset();
    std::erase_if(ready_finishes_, [slot](auto const& ready) { return ready.second.actor == slot; });
}

RaceOutcome LinkupRace::apply_finish(Message const& message, Finish const& finish)
{
    // A joiner at its grid may hear of a car the host already had finish: it is held, not refused.
    bool const early = !hosting() && phase_ == RacePhase::grid;
    if (!early && phase_ != RacePhase::racing && phase_ != RacePhase::results) {
        return status(RaceStatus::refused);
    }
    // A joiner's race ends once every car still raced has finished, and the host may then place
    // the waiting finish of a player who left: the host's order holds.
    RaceParticipant& p = participants_[finish.actor];
    if (p.finished || finish_pending(finish.actor) || forfeited_[finish.actor] != 0 ||
        (hosting() && phase_ == RacePhase::results)) {
        return status(RaceStatus::ignored);
    }
    auto const next_place = static_cast<std::uint32_t>(finish_order_.size() + early_finishes_.size() + 1);
    if (hosting() ? finish.place != 0 : finish.place != next_place) {
        return status(RaceStatus::refused);
    }
    if (hosting() && message.sender != local_player_) {
        // A result is placed only for a race this side has seen driven.
        if (!clock_reaches(finish.time)) {
            return status(RaceStatus::refused);
        }
        if (laps_left_[finish.actor].value_or(0) != 0) {
            held_finishes_[finish.actor] = HeldFinish{message, 0, std::nullopt};
            return {};
        }
        std::optional<std::uint32_t> const placed = claim_driven(finish);
        if (!placed) {
            return status(RaceStatus::refused);
        }
        return order_finish(message, Finish{finish.actor, *placed, finish.place});
    }
    return order_finish(message, finish);
}

std::optional<std::uint32_t> LinkupRace::claim_driven(Finish const& finish) const
{
    CarLap const& lap = laps_[finish.actor];
    if (!lap.moved_at || !lap.copy_done_at || *lap.copy_done_at <= *lap.moved_at) {
        return finish.time; // no lap of the copy to judge by
    }
    // The copy crossed when the state that put it over came, up to a link's delay after the car;
    // it left the grid when the first moving state came, no sooner than the car left (never before
    // its own lights). So the copy's lap is longer than the car's by no more than the delay of the
    // last state less that of the first, and by what the delays of a pause's start and end differ
    // by, each pause; or by a stretch its program stood still, which shows as a silence of its
    // states. Silence is the sender's to choose, so it widens nothing: the claim is held to the
    // copy's time less the margin, refused below it unless the car fell silent.
    std::uint64_t const copy = *lap.copy_done_at - *lap.moved_at;
    std::uint64_t const margin = std::uint64_t{finish_claim_margin_ms} * (1 + pauses_ - lap.pauses_at_move);
    std::uint64_t const least = copy > margin ? copy - margin : 0;
    if (std::uint64_t{finish.time} * 10 >= least) {
        return finish.time;
    }
    if (lap.longest_gap_ms <= finish_silence_ms) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>((least + 9) / 10);
}

bool LinkupRace::finish_pending(std::uint8_t actor) const
{
    return held_finishes_[actor] ||
           std::any_of(early_finishes_.begin(), early_finishes_.end(),
                       [actor](FinishRecord const& r) { return r.actor == actor; }) ||
           std::any_of(ready_finishes_.begin(), ready_finishes_.end(),
                       [actor](auto const& ready) { return ready.second.actor == actor; });
}

Message const* LinkupRace::waiting_finish_message(std::uint8_t actor) const
{
    if (held_finishes_[actor]) {
        return &held_finishes_[actor]->message;
    }
    for (auto const& [message, finish] : ready_finishes_) {
        if (finish.actor == actor) {
            return &message;
        }
    }
    return nullptr;
}

std::optional<std::uint32_t> LinkupRace::waiting_finish_time(std::uint8_t actor) const
{
    Message const* waiting = participant(actor) ? waiting_finish_message(actor) : nullptr;
    return waiting != nullptr ? std::optional{std::get<Finish>(waiting->payload).time} : std::nullopt;
}

RaceOutcome LinkupRace::order_finish(Message const& message, Finish const& finish)
{
    if (!hosting()) {
        return place_finish(message, finish); // in the host's order
    }
    ready_finishes_.emplace_back(message, finish);
    RaceOutcome outcome;
    place_due(outcome);
    return outcome;
}

void LinkupRace::place_due(RaceOutcome& outcome)
{
    while (!ready_finishes_.empty()) {
        auto const lowest =
            std::min_element(ready_finishes_.begin(), ready_finishes_.end(),
                             [](auto const& a, auto const& b) { return a.second.time < b.second.time; });
        // A held finish of a lower claim is placed first once its copy is over the line, or
        // refused: every other waits for it, even with every player's finish in.
        bool lower_held = false;
        bool every_player_in = true;
        for (RaceParticipant const& p : participants_) {
            every_player_in = every_player_in && (!p.connected || p.finished || forfeited_[p.actor] != 0 ||
                                                  finish_pending(p.actor));
            std::optional<HeldFinish> const& held = held_finishes_[p.actor];
            lower_held = lower_held || (held && p.actor != lowest->second.actor &&
                                        std::get<Finish>(held->message.payload).time < lowest->second.time);
        }
        if (lower_held || (!every_player_in && !may_place(lowest->second.time, lowest->second.actor))) {
            return;
        }
        auto const [message, finish] = std::move(*lowest);
        ready_finishes_.erase(lowest);
        RaceOutcome placed = place_finish(message, finish);
        outcome.messages.insert(outcome.messages.end(), std::make_move_iterator(placed.messages.begin()),
                                std::make_move_iterator(placed.messages.end()));
    }
}

bool LinkupRace::may_place(std::uint32_t hundredths, std::uint8_t actor) const
{
    if (!race_clock_lead_) {
        return true; // no race clock to wait by: in the order they come
    }
    std::int64_t const clock = race_time_ms(); // a pause holds the wait
    std::int64_t const time = static_cast<std::int64_t>(hundredths) * 10;
    for (RaceParticipant const& p : participants_) {
        if (p.actor == actor || p.finished || forfeited_[p.actor] != 0) {
            continue;
        }
        if (finish_pending(p.actor)) {
            continue; // of a time no lower: place_due waits for a held one of a lower claim
        }
        // A peer's finish may be on its way for a while. The host's own cars finish on its race
        // clock as its steps ran it, which stood while the host's program did: the network clock
        // would have them passed that long before they are over the line.
        bool const peer = p.connected && p.player_id != host_player_;
        if (peer ? clock < time + std::int64_t{finish_order_wait_ms} : std::int64_t{race_ms_} < time) {
            return false;
        }
    }
    return true;
}

RaceOutcome LinkupRace::place_finish(Message const& message, Finish const& finish)
{
    auto const next_place = static_cast<std::uint32_t>(finish_order_.size() + early_finishes_.size() + 1);
    // A finish that comes after the wait for a lower time, claiming less than one placed already,
    // is placed behind it at no less than its time: places follow times.
    std::uint32_t const time =
        hosting() && !finish_order_.empty() ? std::max(finish.time, finish_order_.back().time) : finish.time;
    FinishRecord const placed{finish.actor, time, next_place};
    if (!hosting() && phase_ == RacePhase::grid) {
        early_finishes_.push_back(placed);
        return {};
    }
    record_finish(placed);
    RaceOutcome outcome;
    if (hosting()) {
        // The sender's messages keep its order around the finish: a joiner drops a reliable
        // message older than one it has of that sender. The host's own finish, which waited while
        // the host sent more, goes out as of now; so does that of a player who left while it
        // waited, whose late messages a joiner drops: its car is the host's now.
        release_relays(finish.actor, outcome, message.sequence);
        Payload const payload = Finish{placed.actor, placed.time, placed.place};
        bool const as_host = message.sender == local_player_ || !participants_[finish.actor].connected;
        Message relayed = as_host ? stamp(payload) : message;
        relayed.payload = payload;
        outcome.messages.push_back({std::move(relayed), 0, 0, 0, finish.actor});
        release_relays(finish.actor, outcome, std::nullopt);
    }
    return outcome;
}

bool LinkupRace::clock_reaches(std::uint32_t hundredths) const noexcept
{
    if (!race_clock_lead_) {
        return false; // the host's own lights are not out yet: no lap was driven
    }
    std::int64_t const clock = static_cast<std::int64_t>(clock_ms_) + *race_clock_lead_ +
                               static_cast<std::int64_t>(pauses_before_clock_ms_ + finish_clock_allowance_ms);
    return static_cast<std::int64_t>(hundredths) * 10 <= clock;
}

void LinkupRace::record_finish(FinishRecord const& record)
{
    participants_[record.actor].finished = true;
    finish_order_.push_back(record);
    queue(Finish{record.actor, record.time, record.place});
    end_when_all_finished();
}

RaceOutcome LinkupRace::record_race_clock(std::uint32_t ms)
{
    if (!hosting()) {
        return status(RaceStatus::ignored);
    }
    std::int64_t const lead = static_cast<std::int64_t>(ms) - static_cast<std::int64_t>(clock_ms_);
    if (!race_clock_lead_) {
        pauses_before_clock_ms_ = paused_for();
        race_clock_first_lead_ = lead;
    }
    race_clock_lead_ = race_clock_lead_ ? std::max(*race_clock_lead_, lead) : lead;
    race_ms_ = ms;
    RaceOutcome outcome;
    place_due(outcome);
    return outcome.messages.empty() ? status(RaceStatus::ignored) : outcome;
}

RaceOutcome LinkupRace::record_laps_left(std::uint8_t actor, std::uint32_t laps)
{
    if (!hosting() || !participant(actor)) {
        return status(RaceStatus::ignored);
    }
    laps_left_[actor] = laps;
    if (laps == 0 && !laps_[actor].copy_done_at && race_clock_lead_) {
        laps_[actor].copy_done_at = race_ms_;
    }
    std::optional<HeldFinish>& held = held_finishes_[actor];
    if (!held) {
        return status(RaceStatus::ignored);
    }
    if (laps == 0) {
        Message const message = std::move(held->message);
        held.reset();
        Finish const& finish = std::get<Finish>(message.payload);
        std::optional<std::uint32_t> const placed = claim_driven(finish);
        if (!placed) {
            forfeit(actor);
            return status(RaceStatus::refused);
        }
        return order_finish(message, Finish{finish.actor, *placed, finish.place});
    }
    ++held->steps;
    std::uint32_t const state = last_state_sequence_[actor];
    if (!held->state_since && state != 0 && counter_after(state, held->message.sequence)) {
        held->state_since = held->steps; // what the car did after its finish is here
    }
    bool const settled = held->state_since && held->steps - *held->state_since >= finish_settle_steps;
    if (settled || held->steps >= finish_hold_steps) {
        forfeit(actor);
        return status(RaceStatus::refused);
    }
    return status(RaceStatus::ignored);
}

} // namespace varn::network
