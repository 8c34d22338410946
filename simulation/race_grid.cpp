/*
 * Turns a qualifying result into a starting order, where the index is the grid slot and the value
 * is the actor. The single-race path classifies first if no session was driven, checks that the
 * result belongs to this player, and passes the bare actor order to the simpler overload. Linked
 * races skip qualifying and shuffle the human players with the random stream.
 */
#include "simulation/race_grid.hpp"

#include <stdexcept>
#include <utility>

namespace varn::simulation {

std::uint32_t RaceGrid::position_of(std::uint32_t actor) const
{
    for (std::uint32_t k = 0; k < 16; ++k) {
        if ((*this)[k] == actor) {
            return k;
        }
    }
    throw std::runtime_error("Single Race actor is missing from grid");
}

RaceGrid& make_single_race_grid(RaceGrid& out, std::array<std::uint32_t, 16> const& classified_actors,
                                std::uint32_t classified_local_actor, std::uint32_t player_actor,
                                bool qualifying_skipped)
{
    // Cleared before any check, so a failed call leaves zeros or a partly filled grid, not the old
    // one.
    out.fill(0);
    if (classified_local_actor != player_actor) {
        throw std::runtime_error("Single Race classification uses another local actor");
    }
    std::array<bool, 16> seen{};
    for (std::uint32_t k = 0; k < 16; ++k) {
        std::uint32_t const actor = classified_actors[k];
        // The range test must come before the lookup in seen. Sixteen entries in 0..15 without a
        // repeat hold every actor once, so position_of below can find the player.
        if (actor > 15 || seen[actor]) {
            throw std::runtime_error("Single Race grid requires each original actor exactly once");
        }
        seen[actor] = true;
        out[k] = actor;
    }
    if (qualifying_skipped) {
        // The player starts from the back; the last qualifier takes the player's slot.
        std::swap(out[out.position_of(player_actor)], out[15]);
    }
    return out;
}

RaceGrid& make_single_race_grid(RaceGrid& out, QualifyingSetup const& setup, SourceRandom& random,
                                QualifyingClassification const* classification,
                                QualifyingClassification* copy_out, std::uint8_t const* retained_bindings)
{
    out.fill(0);
    QualifyingClassification skipped;
    bool const was_skipped = classification == nullptr;
    if (was_skipped) {
        // An hour is longer than any generated time, which ends at 3599990 ms, so the player sorts
        // last and the later swap leaves the order as it is. The stream is used in this case
        // alone.
        classify_qualifying(skipped, setup, 3600000, random, retained_bindings);
        classification = &skipped;
    }
    if (classification->local_actor != setup.player_actor) {
        throw std::runtime_error("Single Race classification uses another local actor");
    }
    // Copied before the grid is checked for repeats, so copy_out may be filled even when the call
    // then throws.
    if (copy_out != nullptr) {
        for (std::size_t k = 0; k < 16; ++k) {
            auto const& row = classification->rows[k];
            copy_out->rows[k] = {row.actor, row.car, row.time_ms, 0, row.name};
        }
        copy_out->local_actor = classification->local_actor;
        copy_out->local_row = classification->local_row;
    }
    std::array<std::uint32_t, 16> order{};
    for (std::size_t k = 0; k < 16; ++k) {
        order[k] = classification->rows[k].actor;
    }
    return make_single_race_grid(out, order, classification->local_actor, setup.player_actor, was_skipped);
}

std::vector<std::uint8_t> make_linkup_grid(std::uint32_t humans, std::uint32_t actors, SourceRandom& random)
{
    if (humans < 1 || humans > actors || actors > 8) {
        throw std::runtime_error("Linkup grid requires1..8 humans and bounded optional AI");
    }
    std::vector<std::uint8_t> order(actors);
    for (std::uint32_t i = 0; i < actors; ++i) {
        // Starting from the identity leaves actors from humans upward in their own slots; the
        // draws below shuffle the first humans slots.
        order[i] = static_cast<std::uint8_t>(i);
    }
    // A first draw that is never used, then one draw per try; only a try that lands on a free slot
    // moves the stream on.
    std::uint32_t s = random.state * 214013u + 2531011u;
    std::array<bool, 8> taken{};
    for (std::uint32_t next = 0; next < humans;) {
        s = s * 214013u + 2531011u;
        // Slots come from bits 16..30 of the state. With three humans and draws 2, 2, 0, 1, player
        // 0 takes slot 2, the repeat is rejected, and the order becomes 1, 2, 0. A lone human
        // still uses two steps of the stream.
        std::uint32_t const slot = ((s >> 16) & 0x7fffu) % humans;
        if (taken[slot]) {
            continue;
        }
        random.state = s;
        taken[slot] = true;
        order[slot] = static_cast<std::uint8_t>(next++);
    }
    return order;
}

} // namespace varn::simulation
