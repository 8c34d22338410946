/*
 * Checks relayed packets, the order of places, the honest joiner's finish time and, at the end,
 * what both scenes hold. The relay order and the honest finish carry state from call to call, tied
 * to the race generation so that a new race starts afresh; the other two checks keep nothing.
 */
#include "tests/fuzz/network_fuzz/host_oracles.hpp"

#include "network/codec.hpp"
#include "network/message.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <variant>

namespace varn::fuzz {

using namespace varn::network;

void RelayOrder::watch(std::uint8_t channel, std::vector<std::uint8_t> const& bytes)
{
    // Other channels give an empty result and return below, as do undecodable bytes, the host's
    // own messages and payloads other than gears, dents and finishes.
    DecodeResult const decoded = channel == 0 ? decode(bytes.data(), bytes.size()) : DecodeResult{};
    if (!decoded.message || decoded.message->sender == host_.state().local_player ||
        !(std::holds_alternative<Gear>(decoded.message->payload) ||
          std::holds_alternative<VisualDamage>(decoded.message->payload) ||
          std::holds_alternative<Finish>(decoded.message->payload))) {
        return;
    }
    Message const& m = *decoded.message;
    auto const [last, first] = relayed_.try_emplace({m.generation, m.sender}, m.sequence);
    // The signed difference survives wraparound: after 4294967295, sequence 2 is 3 ahead and
    // passes. A repeated sequence gives 0 and fails.
    bool const in_order = first || static_cast<std::int32_t>(m.sequence - last->second) > 0;
    if (!in_order) {
        std::fprintf(stderr, "fuzz: the host relayed message %u of player %u after its message %u\n",
                     m.sequence, m.sender, last->second);
    }
    fuzz::require(in_order, "the host relays each player's race events in the order they were sent");
    last->second = m.sequence;
}

void require_places_follow_times(LinkupRace const& race)
{
    std::vector<FinishRecord> const& order = race.finish_order();
    // Comparing neighbours is enough to order the whole list. Equal times pass in either order,
    // and a list of none or one has nothing to check.
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (order[i].time < order[i - 1].time) {
            std::fprintf(stderr, "fuzz: the host placed car %u (%u) at %u behind car %u (%u) at %u\n",
                         order[i].actor, order[i].time, order[i].place, order[i - 1].actor, order[i - 1].time,
                         order[i - 1].place);
        }
        fuzz::require(order[i].time >= order[i - 1].time, "the host's places follow its times");
    }
}

void HonestPlace::require(LinkupRace const& race, std::uint8_t actor, std::optional<std::uint32_t> published,
                          std::uint64_t raced_ms, std::optional<double> floor_ms)
{
    // A new race drops the last one's noted clock and verdict before anything is read from them.
    if (race.generation() != generation_) {
        *this = HonestPlace{};
        generation_ = race.generation();
    }
    std::vector<FinishRecord> const& order = race.finish_order();
    auto const placed =
        std::find_if(order.begin(), order.end(), [&](FinishRecord const& f) { return f.actor == actor; });
    // Only the first sighting is kept, whether the finish is waiting or already placed; a later
    // clock would make a timely finish look late.
    if (!taken_at_ms_ && (placed != order.end() || race.waiting_finish_time(actor))) {
        taken_at_ms_ = raced_ms;
    }
    if (judged_ || placed == order.end()) {
        return;
    }
    judged_ = true;
    constexpr double wait_ms = 15000.0 - 2000.0; // the wait for a finish on its way, less the slack
    // A finish published as 4500 is 45000 ms, so the host must have held it by 58000 ms on its
    // clock. The claim must also clear the floor by 500 ms: a floor of 44600 would need 45100, and
    // nothing is owed. Without a floor that condition falls away.
    bool const owed = published && race.participants().at(actor).connected && taken_at_ms_ &&
                      static_cast<double>(*taken_at_ms_) <= *published * 10.0 + wait_ms &&
                      (!floor_ms || *published * 10.0 >= *floor_ms + 500);
    if (owed && placed->time != *published) {
        std::fprintf(stderr,
                     "fuzz: the honest joiner's finish of %u0 ms, with the host at %llu ms, was placed at "
                     "%u0 ms (place %u)\n",
                     *published, static_cast<unsigned long long>(*taken_at_ms_), placed->time, placed->place);
    }
    fuzz::require(!owed || placed->time == *published, "an honest player's finish is placed at its own time");
}

void require_joiner_holds_host_race(NetworkRuntime const& host, NetworkRuntime const& honest,
                                    Mirror const& host_scene, Mirror const& honest_scene)
{
    LinkupRace const* ours = host.race();
    LinkupRace const* theirs = honest.race();
    // A scene may still hold another race than its runtime, so all the generations must agree
    // before gears and damage can be compared.
    if (ours == nullptr || theirs == nullptr || ours->generation() != theirs->generation() ||
        host_scene.generation() != ours->generation() || honest_scene.generation() != theirs->generation() ||
        theirs->phase() < RacePhase::racing) {
        return;
    }
    fuzz::require(theirs->finish_order() == ours->finish_order(), "the joiner holds the host's finish order");
    fuzz::require(theirs->paused() == ours->paused(), "the joiner and the host agree on the pause");
    std::optional<std::uint8_t> const own = theirs->find_participant(honest.state().local_player);
    // A car with player_id 0 is compared whatever its connected flag says; one whose player has
    // gone is not.
    for (RaceParticipant const& car : ours->participants()) {
        // A car whose finish the host still holds back holds back its later gears and dents too.
        if ((car.player_id != 0 && !car.connected) || (own && car.actor == *own) ||
            ours->finish_waiting(car.actor)) {
            continue;
        }
        if (honest_scene.gear(car.actor) != host_scene.gear(car.actor) ||
            honest_scene.damage(car.actor) != host_scene.damage(car.actor)) {
            // Packs gear and flag into one number for the message: gear 3 with its flag set prints
            // 7, and no gear held prints -1.
            auto const g = [](std::optional<Gear> const& x) {
                return x ? int(x->gear) * 2 + int(x->flag) : -1;
            };
            std::fprintf(stderr,
                         "fuzz: the joiner's gear or damage of car %u is not the host's (gear %d, %d; %s)\n",
                         car.actor, g(honest_scene.gear(car.actor)), g(host_scene.gear(car.actor)),
                         honest_scene.damage(car.actor) == host_scene.damage(car.actor) ? "damage agrees"
                                                                                        : "damage differs");
        }
        fuzz::require(honest_scene.gear(car.actor) == host_scene.gear(car.actor),
                      "the joiner holds the gear the host holds of each car");
        fuzz::require(honest_scene.damage(car.actor) == host_scene.damage(car.actor),
                      "the joiner holds the damage the host holds of each car");
    }
}

} // namespace varn::fuzz
