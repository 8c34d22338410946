/*
 * Builds the bodies of the actors this process does not play, and settles for each actor whether
 * this process or another one has the say over it. The constructor checks the roster before any
 * body exists, because the array indexes after it rely on those ranges. The local player's body is
 * not held here: callers hand it in, and body() chooses between it and the stored ones. Data from
 * other processes must pass a range test and an ownership test before it reaches a body. The
 * running order, route distances and leader are stored here for the step code to read.
 */
#include "simulation/linkup_fleet.hpp"

#include "simulation/ai_driver.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/network_state.hpp"
#include "simulation/start_placement.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace varn::simulation {
namespace {

LinkupRemoteResult refused(std::string reason)
{
    return {false, std::move(reason)};
}

} // namespace

LinkupFleet::LinkupFleet(HpcSurface const* surface, std::array<scene::SgridRecord, 32> const& sgrid,
                         std::span<std::uint8_t const> points, QualifyingSetup const& setup,
                         std::int32_t weather, SourceRandom* random, LinkupFleetRoster&& roster,
                         DamageContext* damage, SurfaceRoughness* roughness,
                         scene::BarrierData const* barriers, bool car_boost)
    : members_(std::move(roster.members)), grid_(std::move(roster.grid)), humans_(roster.humans),
      local_actor_(roster.local_actor), host_(roster.host), car_boost_(car_boost)
{
    std::size_t const count = members_.size();
    // Eight is the size of the per-actor arrays such as bodies_, so the upper bound keeps later
    // indexes in range. The local actor needs no test against count: it is below humans_, which is
    // at most count.
    if (count < 1 || count > 8 || humans_ < 1 || humans_ > count || local_actor_ >= humans_ ||
        grid_.size() != count) {
        throw std::runtime_error("Linkup fleet requires1..8 actors and an active local human");
    }
    std::array<bool, 8> seen{};
    for (std::uint8_t g : grid_) {
        // The range test comes first so that seen[g] is not read out of bounds. With count
        // entries, all distinct and below count, every actor has one slot: for three actors {2, 0,
        // 1} passes and {2, 0, 2} fails at its last entry.
        if (g >= count || seen[g]) {
            throw std::runtime_error("Linkup grid must be a shared actor permutation");
        }
        seen[g] = true;
    }
    for (LinkupMember const& m : members_) {
        if (m.car > 9 || m.steering_profile < 1 || m.steering_profile > 3) {
            throw std::runtime_error("Linkup driver selection exceeds original ranges");
        }
    }
    if (surface == nullptr || random == nullptr) {
        throw std::invalid_argument("Linkup fleet requires a height surface and a random stream");
    }

    // Until set_leader() and set_spatial_ring() are called, the starting grid stands in for the
    // running order, with slot 0 leading.
    leader_ = grid_[0];
    selection_threshold_ = static_cast<std::int32_t>(setup.ai_tuning_value);
    modes_.fill(BodyMode::absent);
    for (FleetSceneEntry& e : scene_.entries) {
        e.effects = 1; // every car takes part in car-to-car effects until the scene says otherwise
    }
    for (std::size_t j = 0; j < count; ++j) {
        ring_[j] = grid_[j];
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        bool const human = i < humans_;
        active_human_[i] = human;
        modes_[i] = human ? BodyMode::full : BodyMode::distant;
        // The local actor has its mode and human flag by now, but its bodies_ entry stays null;
        // body() returns the caller's pointer for it.
        if (i == local_actor_) {
            continue;
        }
        // Inverts the grid, from actor to slot: in {2, 0, 1} actor 0 is found at slot 1. The
        // permutation check above ensures that the search finds a slot.
        auto const slot =
            static_cast<std::uint32_t>(std::find(grid_.begin(), grid_.end(), i) - grid_.begin());
        std::uint32_t const car = human_car(i);
        BodyPose pose;
        place_initial_body(pose, *surface, grid_slot_placement(sgrid, slot), car, nullptr, true);
        LinkupMember const& member = members_[i];
        auto body = std::make_unique<Motion>(*surface, pose, car, member.manual_transmission, weather, false,
                                             damage, roughness, barriers, false);
        body->set_steering_profile(static_cast<std::int32_t>(member.steering_profile));
        body->set_damage_owner(i, human ? 1 : 0);
        body->mark_remote();
        // Remote humans get a driver too, so take_over() and the handover at the finish need only
        // switch control, not build anything.
        body->install_ai_driver(make_actor_ai_driver(points, setup, i, *random, false));
        if (human) {
            controls_[i] = NetworkControls{};
            controls_[i].flags = network_controls_hold;
            body->apply_network_controls(controls_[i]);
        } else {
            // The rival mark agrees with the distant mode set above; step_routes() derives it from
            // the mode again in each step.
            body->hand_over_to_ai(0);
            body->mark_rival(1);
        }
        body->set_start_hold(true);
        bodies_[i] = std::move(body);
    }
}

LinkupFleet::~LinkupFleet() = default;
LinkupFleet::LinkupFleet(LinkupFleet&&) noexcept = default;
LinkupFleet& LinkupFleet::operator=(LinkupFleet&&) noexcept = default;

std::uint32_t LinkupFleet::check_actor(std::uint32_t actor) const
{
    if (actor >= members_.size()) {
        throw std::runtime_error("Linkup actor is outside the active shared roster");
    }
    return actor_count();
}

// Goes by the place in the roster, not by active_human_, so a player who left keeps the same car.
// With two humans, actor 3 gives car 3 here but 0 from human_car().
std::uint32_t LinkupFleet::actor_car(std::uint32_t actor) const
{
    check_actor(actor);
    return actor < humans_ ? members_[actor].car : actor;
}

std::uint32_t LinkupFleet::human_car(std::uint32_t actor) const
{
    check_actor(actor);
    return actor < humans_ ? members_[actor].car : 0;
}

bool LinkupFleet::is_active_human(std::uint32_t actor) const
{
    check_actor(actor);
    return active_human_[actor];
}

bool LinkupFleet::is_authoritative(std::uint32_t actor) const
{
    check_actor(actor);
    // This is true for the local actor throughout, since take_over() refuses it and its human flag
    // therefore stays set. For another human the answer changes from false to host_ once that
    // player is taken over.
    return active_human_[actor] ? actor == local_actor_ : host_;
}

Motion* LinkupFleet::body(std::uint32_t actor, Motion* local) const
{
    check_actor(actor);
    return actor == local_actor_ ? local : bodies_[actor].get();
}

Motion const* LinkupFleet::body_const(std::uint32_t actor, Motion const* local) const
{
    check_actor(actor);
    return actor == local_actor_ ? local : bodies_[actor].get();
}

BodyMode LinkupFleet::body_mode(std::uint32_t actor) const
{
    check_actor(actor);
    return modes_[actor];
}

std::array<Q16Vector, 16> LinkupFleet::actor_positions(Motion const* local) const
{
    std::array<Q16Vector, 16> out{};
    for (std::uint32_t i = 0; i < actor_count(); ++i) {
        if (Motion const* m = body_const(i, local)) {
            out[i] = m->body().pose.position;
        }
    }
    return out;
}

NetworkControls const& LinkupFleet::remote_controls(std::uint32_t actor) const
{
    check_actor(actor);
    return controls_[actor];
}

LinkupRemoteResult LinkupFleet::apply_remote_controls(std::uint32_t actor, NetworkControls const& controls,
                                                      Motion* local)
{
    if (actor >= actor_count()) {
        return refused("Linkup actor is outside the active shared roster");
    }
    // The range test has to come first, because is_authoritative() throws on a bad actor. The
    // second condition matters on a process that is not the host: it does not own the computer
    // actors, yet must not take controls for them.
    if (is_authoritative(actor) || !active_human_[actor]) {
        return refused("Remote input cannot replace this process's owned actor or an AI");
    }
    try {
        // The controls check their ranges before they change anything.
        body(actor, local)->apply_network_controls(controls);
    } catch (std::runtime_error const& e) {
        return refused(e.what());
    }
    // Copied only after the body has accepted the controls, so a refusal leaves remote_controls()
    // at the last accepted set.
    controls_[actor] = controls;
    return {};
}

LinkupRemoteResult LinkupFleet::apply_remote_correction(std::uint32_t actor, NetworkBodyState const& state,
                                                        Motion* local)
{
    if (actor >= actor_count()) {
        return refused("Linkup actor is outside the active shared roster");
    }
    // There is no test for an active human here, unlike for controls: a process that is not the
    // host takes corrections for computer actors and departed players as well.
    if (is_authoritative(actor)) {
        return refused("Remote correction cannot replace this process's authoritative actor");
    }
    // The Linkup race checked the state on receipt, over this race's surface.
    body(actor, local)->apply_network_state(state);
    controls_[actor] = state.controls;
    return {};
}

LinkupRemoteResult LinkupFleet::apply_remote_gear(std::uint32_t actor, std::uint8_t gear, bool flag,
                                                  Motion* local)
{
    if (actor >= actor_count()) {
        return refused("Linkup actor is outside the active shared roster");
    }
    if (is_authoritative(actor)) {
        return refused("Remote gear cannot replace this process's authoritative actor");
    }
    try {
        body(actor, local)->set_network_gear(gear, flag ? 1 : 0);
    } catch (std::runtime_error const& e) {
        return refused(e.what());
    }
    return {};
}

LinkupRemoteResult LinkupFleet::apply_remote_visual_damage(std::uint32_t actor,
                                                           std::array<std::uint8_t, 17> const& levels,
                                                           Motion* local)
{
    if (actor >= actor_count()) {
        return refused("Linkup actor is outside the active shared roster");
    }
    if (is_authoritative(actor)) {
        return refused("Remote visual damage cannot replace this process's authoritative actor");
    }
    try {
        body(actor, local)->apply_network_damage(levels);
    } catch (std::runtime_error const& e) {
        return refused(e.what());
    }
    return {};
}

void LinkupFleet::take_over(std::uint32_t actor, bool reconnect, Motion* local)
{
    check_actor(actor);
    if (reconnect || actor == local_actor_) {
        throw std::runtime_error(
            "Linkup takeover only removes a nonlocal active human; reconnect is unavailable");
    }
    // A second call for the same actor ends here, so a repeated departure notice does not hand the
    // car over twice.
    if (!active_human_[actor]) {
        return;
    }
    Motion* m = body(actor, local);
    // A car that has already finished was handed over with 1 by begin_bodies(), and the same value
    // is passed again here.
    m->hand_over_to_ai(finish_handoff_[actor] ? 1 : 0);
    m->mark_rival(modes_[actor] == BodyMode::distant ? 1 : 0);
    // From here on apply_remote_controls() refuses this actor, and is_authoritative() gives it to
    // the host. humans_ does not shrink, so tests of the form i < humans_ still count it as a
    // human.
    active_human_[actor] = false;
}

void LinkupFleet::set_spatial_ring(std::array<std::uint32_t, 16> const& ring)
{
    std::array<bool, 8> seen{};
    for (std::uint32_t j = 0; j < actor_count(); ++j) {
        // Only the first actor_count() entries are checked, as the step code reads no further. The
        // ring is stored after the whole loop, so a throw leaves the old one in place.
        if (ring[j] >= actor_count() || seen[ring[j]]) {
            throw std::runtime_error("Linkup spatial ring must contain each actor once");
        }
        seen[ring[j]] = true;
    }
    ring_ = ring;
}

void LinkupFleet::set_route_distances(std::array<std::int32_t, 16> const& distances, std::int32_t length)
{
    if (length < 1) {
        throw std::runtime_error("Linkup route length must be positive");
    }
    for (std::uint32_t j = 0; j < actor_count(); ++j) {
        // A distance equal to the length is allowed. Within these bounds two distances differ by
        // at most one length, so link_ring() can undo a negative gap with a single addition.
        if (distances[j] < 0 || distances[j] > length) {
            throw std::runtime_error("Linkup route distance is outside source route");
        }
    }
    distances_ = distances;
    route_length_ = length;
}

void LinkupFleet::set_leader(std::uint32_t actor)
{
    check_actor(actor);
    leader_ = actor;
}

} // namespace varn::simulation
