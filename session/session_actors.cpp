// Which bodies a race has and which of them get the per-actor effects and sounds.
#include "network/linkup_race.hpp"
#include "network/network_runtime.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session.hpp"
#include "session/scene_session_actors.hpp"
#include "session/scene_session_state.hpp"
#include "session/split_screen_player.hpp"

#include <stdexcept>

namespace varn {

// The checks run in order of precedence: a Linkup fleet decides before rivals, and rivals before a
// second local player. A session holding more than one of these still gets a single layout.
ActorLayout actor_layout(SessionCars const& cars, SessionLinkup const& linkup) noexcept
{
    if (linkup.fleet) {
        return ActorLayout::linkup;
    }
    if (cars.rivals) {
        return ActorLayout::rival_fleet;
    }
    if (cars.second_player) {
        return ActorLayout::split_screen;
    }
    return ActorLayout::single;
}

// Looks the body up by layout, because the local car lives in cars.body while other cars belong to
// the fleet, the rivals or the second player. The reference points into the session. An actor
// without a body throws std::out_of_range, except in the single layout, which ignores the number.
simulation::Motion& actor_body(SceneSession::Impl& s, std::uint32_t actor)
{
    switch (actor_layout(s.cars, s.linkup)) {
    case ActorLayout::linkup: {
        simulation::Motion* body = s.linkup.fleet->body(actor, &*s.cars.body);
        if (body == nullptr) {
            throw std::out_of_range("Linkup actor has no body");
        }
        return *body;
    }
    case ActorLayout::rival_fleet:
        // The local actor is answered from cars.body before the rivals are asked, whatever number
        // it holds.
        if (actor == s.rules.local_actor) {
            return *s.cars.body;
        }
        if (simulation::Motion* body = s.cars.rivals->motion(actor)) {
            return *body;
        }
        throw std::out_of_range("Rival actor has no body");
    case ActorLayout::split_screen:
        if (actor > 1) {
            throw std::out_of_range("Split-screen race has two actors");
        }
        return actor == 0 ? *s.cars.body : s.cars.second_player->body;
    case ActorLayout::single:
        break;
    }
    return *s.cars.body;
}

// Tests the fleet before the rivals, the same precedence as actor_layout, so mode and body come
// from the same source.
simulation::BodyMode actor_body_mode(SessionCars const& cars, SessionLinkup const& linkup,
                                     std::uint32_t actor)
{
    if (linkup.fleet) {
        return linkup.fleet->body_mode(actor);
    }
    if (cars.rivals) {
        return cars.rivals->body_mode(actor);
    }
    return simulation::BodyMode::full;
}

std::uint32_t SceneSession::actor_count() const
{
    Impl const& s = *impl_;
    return layout_actor_count(actor_layout(s.cars, s.linkup),
                              s.linkup.fleet ? s.linkup.fleet->actor_count() : 0);
}

simulation::Motion const& SceneSession::actor_motion(std::uint32_t actor) const
{
    return actor_body(*impl_, actor);
}

std::uint32_t SceneSession::observer_actor(std::uint32_t actor) const noexcept
{
    return layout_observer_actor(actor_layout(impl_->cars, impl_->linkup), actor, impl_->rules.local_actor);
}

namespace {

bool gate(SceneSession::Impl const& s, std::uint32_t actor, bool fallback)
{
    EffectGateQuery query;
    query.layout = actor_layout(s.cars, s.linkup);
    query.actor = actor;
    query.local_actor = s.rules.local_actor;
    query.fallback = fallback;
    // Body mode is looked up for these two layouts; in the others the query keeps its default. The
    // human and visibility fields below are filled for Linkup alone.
    if (query.layout == ActorLayout::rival_fleet || query.layout == ActorLayout::linkup) {
        query.body_mode = actor_body_mode(s.cars, s.linkup, actor);
    }
    if (query.layout == ActorLayout::linkup) {
        query.active_human = s.linkup.fleet->is_active_human(actor);
        query.visibility = s.views.fleet_view.actors.at(actor).viewport_mask;
    }
    return effect_gate(query);
}

} // namespace

bool SceneSession::wheel_audio_gate(std::uint32_t actor, bool fallback) const
{
    return gate(*impl_, actor, fallback);
}

// The fallback is role flag 0 of the fleet view, where engine effects use flag 1. at() runs before
// the gate, so an actor outside the array throws in every layout.
bool SceneSession::skid_mark_gate(std::uint32_t actor) const
{
    return gate(*impl_, actor, impl_->views.fleet_view.actors.at(actor).role_flags[0] != 0);
}

bool SceneSession::engine_effect_gate(std::uint32_t actor) const
{
    return gate(*impl_, actor, impl_->views.fleet_view.actors.at(actor).role_flags[1] != 0);
}

// The end is read from a different place per layout. Linkup waits for the results phase, and a
// missing network or race counts as not over. Split screen needs a progression that has
// classified; otherwise player one's session state decides.
bool SceneSession::race_over() const
{
    Impl const& s = *impl_;
    if (s.linkup.fleet) {
        network::LinkupRace const* race = s.linkup.network != nullptr ? s.linkup.network->race() : nullptr;
        return race != nullptr && race->phase() == network::RacePhase::results;
    }
    if (s.cars.second_player) {
        return s.rules.progression && s.rules.progression->classified();
    }
    return session_state_over(s.cars.session->state());
}

bool SceneSession::qualifying_running() const noexcept
{
    return impl_->rules.options.qualifying;
}

std::array<Q16Vector, 16> SceneSession::progression_positions() const
{
    Impl const& s = *impl_;
    Q16Vector const& own = s.cars.body->body().pose.position;
    if (s.linkup.fleet) {
        return s.linkup.fleet->actor_positions(&*s.cars.body);
    }
    if (s.cars.rivals) {
        return s.cars.rivals->actor_positions(own);
    }
    // Indexed by actor: a single race fills slot 0, split screen slots 0 and 1, and the remaining
    // slots stay value-initialised.
    std::array<Q16Vector, 16> positions{};
    positions[0] = own;
    if (s.cars.second_player) {
        positions[1] = s.cars.second_player->body.body().pose.position;
    }
    return positions;
}

} // namespace varn
