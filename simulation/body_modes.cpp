/*
 * Picks the body mode of sixteen race actors for one step. With one local player, an actor's own
 * state gives its first mode; then free places in the full-physics budget go to distant actors
 * near the local one, first perhaps the follower, then those ahead along the ring. With more
 * players the modes are only checked and counted.
 */
#include "simulation/body_modes.hpp"

#include <stdexcept>

namespace varn::simulation {
namespace {

constexpr auto full = BodyMode::full;
constexpr auto distant = BodyMode::distant;
constexpr auto rolled_left = BodyMode::rolled_left;
constexpr auto rolled_over = BodyMode::rolled_over;
constexpr auto absent = BodyMode::absent;

BodyMode next_mode(BodySelectionEntry const& e, BodySelectionRequest const& request)
{
    if (e.mode == absent) {
        return absent;
    }
    if (e.human_driven != 0 || e.player != -1 || e.tire_offset < request.tire_offset_threshold) {
        return full;
    }
    if (e.righting.rollover[0] != 0 || e.righting.rollover[1] != 0) {
        return e.mode == rolled_left ? rolled_left : rolled_over;
    }
    // Leaving full is sticky: a rolled mode outlasts its flags, and a distant body returns only by
    // a test above or the ring walk.
    if (e.mode != full) {
        return e.mode;
    }
    // 62258 is just under 0.95 in 16.16. On four supports 62259 settles the body and 62258 does
    // not; with five or more, tilt is ignored.
    bool const settled = e.supports > 4 || (e.supports == 4 && e.uprightness > 62258);
    return settled ? distant : full;
}

std::uint32_t ring_actor(std::uint32_t link)
{
    if (link > 15) {
        throw std::runtime_error("Body selection spatial ring contains an invalid actor index");
    }
    return link;
}

} // namespace

BodySelection& select_body_modes(BodySelection& out, std::array<BodySelectionEntry, 16> const& entries,
                                 BodySelectionRequest const& request)
{
    if (request.local_actor > 15 || request.player_count < 1 || request.player_count > 4 ||
        request.budget != 4) {
        throw std::runtime_error(
            "Body selection requires original local actor/player count and four-body budget");
    }
    BodySelection result;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        BodySelectionEntry const& e = entries[j];
        if (body_mode_number(e.mode) > body_mode_number(absent) || e.supports < 0 || e.supports > 8 ||
            e.player < -1 || e.player > 3) {
            throw std::runtime_error(
                "Body selection actor has an invalid mode, support count or player identity");
        }
        result.modes[j] = request.player_count > 1 ? e.mode : next_mode(e, request);
        if (result.modes[j] == full) {
            ++result.full_count;
        }
    }
    if (request.player_count == 1 && result.full_count < request.budget) {
        std::uint32_t const local = request.local_actor;
        std::uint32_t const behind = ring_actor(entries[local].behind);
        // A gap reaches to the actor ahead, so the follower's gap ends at the local actor. With
        // gaps 900 and 300 the follower is the nearer neighbour and goes first.
        if (entries[local].gap > entries[behind].gap && result.modes[behind] == distant) {
            result.modes[behind] = full;
            ++result.full_count;
        }
        std::uint32_t actor = local;
        // Fifteen steps visit every other actor once when the ring links all sixteen.
        for (int step = 0; step < 15 && result.full_count < request.budget; ++step) {
            actor = ring_actor(entries[actor].ahead);
            if (result.modes[actor] == distant) {
                result.modes[actor] = full;
                ++result.full_count;
            }
        }
    }
    out = result;
    return out;
}

} // namespace varn::simulation
