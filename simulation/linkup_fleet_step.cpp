/*
 * Advances the bodies of a Linkup race by one step, as a fixed series of stages. Route
 * observations and ring links are gathered first in a StepTraffic, from which the body modes are
 * chosen; the modes then decide which computer drivers act and how each body is stepped. Contacts
 * follow once the bodies have moved, and completion may still change modes for the next step. The
 * stages share modes_, stepped_ and the effect lists, so their order matters. Events, impacts and
 * effect requests stay readable until the next step clears them.
 */
#include "simulation/body_modes.hpp"
#include "simulation/car_boost.hpp"
#include "simulation/fleet_step.hpp"
#include "simulation/horizontal_distance.hpp"
#include "simulation/linkup_fleet.hpp"
#include "simulation/prop_contacts.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace varn::simulation {

void LinkupFleet::set_scene_context(FleetSceneContext const& context)
{
    // All entries are checked before the copy, including those beyond the roster, so a throw
    // leaves the old context in use. The stored context then serves every step until it is
    // replaced.
    for (FleetSceneEntry const& e : context.entries) {
        if (e.model_detail > 2) {
            throw std::runtime_error("Linkup scene context has an invalid model detail");
        }
    }
    scene_ = context;
}

void LinkupFleet::set_scrape_gate(std::function<bool(unsigned, unsigned)> gate)
{
    hooks_.scrape_gate = std::move(gate);
}

std::array<Motion*, 8> LinkupFleet::fleet_bodies(Motion* local) const
{
    // Entries past the roster stay null, so callers pass on only the first actor_count() of them.
    std::array<Motion*, 8> out{};
    for (std::uint32_t i = 0; i < actor_count(); ++i) {
        out[i] = body(i, local);
    }
    return out;
}

// Made afresh on the stack of step() and filled in two passes, by observe_routes() and then
// link_ring(). The arrays are indexed by actor, not by place in the running order.
struct LinkupFleet::StepTraffic {
    std::array<RouteObservation, 16> observations{};
    std::array<std::uint32_t, 16> ahead{};  // the ring link ahead
    std::array<std::uint32_t, 16> behind{}; // the ring link behind
    std::array<std::int32_t, 16> gap{};     // to the car ahead
};

void LinkupFleet::step(SourceStep const& source, Motion* local, DriverInput const& local_input,
                       std::array<std::uint32_t, 16> const& next_points, std::array<bool, 8> const& finished,
                       bool start_held, PropContacts* props)
{
    if (local == nullptr) {
        throw std::invalid_argument("Linkup fleet step requires the local body");
    }
    clear_step_outputs(*local);
    StepTraffic traffic;
    begin_bodies(local, finished);
    observe_routes(local, next_points, traffic);
    link_ring(traffic);
    // Must run before the route and traffic stages, since computer_driven() reads the modes chosen
    // here.
    select_modes(local, traffic);
    step_routes(local, next_points);
    drive_traffic(local, traffic);
    // No catch-up while the start is held. It comes before step_bodies() so that the new throttle
    // limit and tire offset are in place when the bodies move.
    if (car_boost_ && !start_held) {
        catch_up(local);
    }
    step_bodies(source, local, local_input, start_held);
    if (props != nullptr) {
        props->step();
    }
    queue_contact_effects(local);
    run_car_contacts(local);
    if (props != nullptr) {
        contact_props(*props, local);
    }
    complete_bodies(local);
    queue_local_events(*local);
}

void LinkupFleet::clear_step_outputs(Motion& local)
{
    events_.clear();
    stepped_.clear();
    car_impacts_.clear();
    fragment_requests_.clear();
    spark_requests_.clear();
    // The constructor built no local body, so the remote mark and steering profile that the others
    // received there are given to the local one here, in each step.
    local.mark_remote();
    local.set_steering_profile(static_cast<std::int32_t>(members_[local_actor_].steering_profile));
}

// Every body's step begins; unlike the rivals', a body that finished goes to its computer driver here,
// once, before the routes are observed.
void LinkupFleet::begin_bodies(Motion* local, std::array<bool, 8> const& finished)
{
    for (std::uint32_t i = 0; i < actor_count(); ++i) {
        Motion& m = *body(i, local);
        FleetSceneEntry const& e = scene_.entries[i];
        // The human flag follows the roster, so the car of a departed player keeps it.
        m.set_damage_owner(i, i < humans_ ? 1 : 0);
        m.set_model_detail(e.model_detail);
        m.set_model_key(static_cast<std::uint16_t>(e.sector));
        m.begin_step();
        // finish_handoff_ is not cleared again, so a finished flag that stays set causes one
        // handover only. The local car is included, and take_over() reads the same flag later.
        if (finished[i] && !finish_handoff_[i]) {
            m.hand_over_to_ai(1);
            finish_handoff_[i] = true;
        }
    }
}

// Every actor's route observation, with the fleet's part of it; every human counts as local.
void LinkupFleet::observe_routes(Motion* local, std::array<std::uint32_t, 16> const& next_points,
                                 StepTraffic& traffic)
{
    for (std::uint32_t i = 0; i < actor_count(); ++i) {
        RouteObservation& o = traffic.observations[i];
        o = body_const(i, local)->route_observation();
        // The body supplies its own part of the observation; this and the next three fields are
        // known only to the fleet and overwrite whatever the body put there.
        o.local = i < humans_ ? 1 : 0;
        o.next_point = static_cast<std::int32_t>(next_points[i]);
        o.actor = static_cast<std::int32_t>(i);
        o.route_distance = distances_[i];
    }
}

// Ring links and gaps: the car ahead is the previous one in the running order.
void LinkupFleet::link_ring(StepTraffic& traffic) const
{
    std::uint32_t const count = actor_count();
    std::array<RouteObservation, 16>& obs = traffic.observations;
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t const m = ring_[k];
        // Adding count before subtracting 1 keeps the unsigned index from wrapping at k = 0. For
        // the ring {2, 0, 1}, actor 2 gets ring_[2], actor 1, as the car ahead and actor 0 as the
        // car behind, so the first car follows the last.
        std::uint32_t const p = ring_[(k + count - 1) % count];
        std::uint32_t const n = ring_[(k + 1) % count];
        traffic.ahead[m] = p;
        traffic.behind[m] = n;
        std::int64_t g = static_cast<std::int64_t>(distances_[p]) - distances_[m];
        // A negative difference means that the car ahead has a smaller route distance, as across
        // the lap line: with a length of 1000, a car at 980 behind one at 50 gives -930, which
        // becomes 70.
        if (g < 0) {
            g += route_length_;
        }
        // Without a route length the wrapped gap means nothing, so the distance between the two
        // positions is used. The same is done close behind an active human; behind a computer car
        // the route gap stays.
        if (route_length_ == 0 || (g < 0x640000 && active_human_[p])) {
            g = horizontal_distance(obs[p].pose.position, obs[m].pose.position);
        }
        traffic.gap[m] = static_cast<std::int32_t>(std::clamp<std::int64_t>(g, INT32_MIN, INT32_MAX));
        // Only a race with a single actor links a car to itself, and -1 then marks that there is
        // no neighbour. The ahead and behind arrays of traffic keep the actor's own number in that
        // case.
        obs[m].ahead = p != m ? static_cast<std::int32_t>(p) : -1;
        obs[m].behind = n != m ? static_cast<std::int32_t>(n) : -1;
        obs[m].gap = traffic.gap[m];
    }
}

// Which bodies get full physics.
void LinkupFleet::select_modes(Motion* local, StepTraffic const& traffic)
{
    // The selection takes 16 entries, more than a roster can fill, so the rest are set to absent,
    // with no player.
    std::array<BodySelectionEntry, 16> entries{};
    for (BodySelectionEntry& e : entries) {
        e.mode = BodyMode::absent;
        e.player = -1;
        e.supports = 0;
    }
    for (std::uint32_t i = 0; i < actor_count(); ++i) {
        // The modes of the last step go in as input, including any that the contacts or
        // complete_bodies() changed. Humans are entered as player 0 and computer actors as -1.
        entries[i] =
            body_selection_entry(*body_const(i, local), modes_[i], traffic.observations[i].human_driven,
                                 i < humans_ ? 0 : -1, traffic.ahead[i], traffic.behind[i], traffic.gap[i]);
    }
    BodySelection selection;
    select_body_modes(selection, entries, {local_actor_, 1, 4, selection_threshold_});
    modes_ = selection.modes;
}

// A present body its computer drives.
bool LinkupFleet::computer_driven(std::uint32_t actor, Motion const* local) const
{
    return modes_[actor] != BodyMode::absent && body_const(actor, local)->ai_controlled();
}

// The route step of each computer-driven car (the rivals' fleet steps every present car's route).
void LinkupFleet::step_routes(Motion* local, std::array<std::uint32_t, 16> const& next_points)
{
    for (std::uint32_t i = 0; i < actor_count(); ++i) {
        if (computer_driven(i, local)) {
            Motion& m = *body(i, local);
            // select_modes() may just have changed the mode, so the mark is renewed in each step
            // rather than only at a change.
            m.mark_rival(modes_[i] == BodyMode::distant ? 1 : 0);
            m.set_next_point(static_cast<std::int32_t>(next_points[i]));
            m.observe_rival_route();
        }
    }
}

// Traffic, then the car ahead, for every computer driver, against the entries in running order;
// after each, only the traffic part of its entry is taken anew from its body.
void LinkupFleet::drive_traffic(Motion* local, StepTraffic& traffic)
{
    std::uint32_t const count = actor_count();
    std::array<RouteObservation, 16>& obs = traffic.observations;
    std::array<RouteObservation, 16> ordered{};
    std::array<std::uint32_t, 16> position_of{};
    // The drivers are given the cars in running order, and position_of leads back from an actor to
    // its place there: for the ring {2, 0, 1}, actor 0 is at position 1.
    for (std::uint32_t k = 0; k < count; ++k) {
        ordered[k] = obs[ring_[k]];
        position_of[ring_[k]] = k;
    }
    std::span<RouteObservation const> const all(ordered.data(), count);
    auto const refresh = [&](std::uint32_t i) {
        RouteObservation const fresh = body_const(i, local)->route_observation();
        // Each actor has two copies, its own entry in obs and the one the others see in ordered,
        // and both must agree. Copying the whole fresh observation would lose the links, gap and
        // distance that the fleet filled in.
        for (RouteObservation* o : {&obs[i], &ordered[position_of[i]]}) {
            o->reversing = fresh.reversing;
            o->pass_requested = fresh.pass_requested;
            o->blocked = fresh.blocked;
            o->pass_actor = fresh.pass_actor;
            o->traffic_mode = fresh.traffic_mode;
            o->reference_bearing = fresh.reference_bearing;
        }
    };
    // Since all is a view of ordered, each driver sees what the drivers before it decided in this
    // step, so the actor order affects the result.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (computer_driven(i, local)) {
            body(i, local)->update_ai_traffic(obs[i], all, route_length_);
            refresh(i);
        }
    }
    // A separate loop, so that every computer driver has finished its traffic update before the
    // first one checks the car ahead.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (computer_driven(i, local)) {
            body(i, local)->check_ai_car_ahead(obs[i], all);
            refresh(i);
        }
    }
}

// Catch-up for the humans behind the leader (Linkup only).
void LinkupFleet::catch_up(Motion* local)
{
    // Taken once before the loop, so all humans are measured against the same point. The leader
    // may be a computer actor, and then no human is flagged as leader below.
    Q16Vector const lead = body_const(leader_, local)->body().pose.position;
    for (std::uint32_t j = 0; j < humans_; ++j) {
        Motion& m = *body(j, local);
        // The throttle limit is read from the body again in each step, while the tire offset
        // carries on from the value stored last time.
        boost_[j][0] = m.controls().maximum_throttle;
        CarBoostOutput const out = update_car_boost(boost_[j][0], boost_[j][1], m.controls().base_throttle,
                                                    m.body().pose.position, lead, j == leader_);
        boost_[j] = {out.maximum_throttle, out.tire_offset};
        m.apply_car_boost(out);
    }
}

// Unlike the rivals, which are held in a stage of their own, each actor takes the start hold as its
// turn to step comes, the computer-driven ones their driver's hold too; so an actor after a righted
// car is not held again this step.
void LinkupFleet::step_bodies(SourceStep const& source, Motion* local, DriverInput const& local_input,
                              bool start_held)
{
    auto const hold_start = [start_held](std::uint32_t, Motion& m) {
        m.set_start_hold(start_held);
        if (m.ai_controlled()) {
            m.set_ai_start_hold(start_held ? 1 : 0, 0);
        }
    };
    std::uint32_t const humans = humans_;
    FleetBodySteps const steps{[humans](std::uint32_t i) { return i < humans; }, local_actor_, local_input,
                               hold_start};
    std::array<Motion*, 8> const bodies = fleet_bodies(local);
    // Fills stepped_, which queue_contact_effects() walks next and stepped_actors() reports
    // afterwards.
    step_fleet_bodies(std::span<Motion* const>(bodies.data(), actor_count()), modes_, steps, source,
                      stepped_);
}

// The bodies' own barrier and ground effects, before the car contacts add theirs; the car contact
// pass keeps each effect list at 10 in all.
void LinkupFleet::queue_contact_effects(Motion* local)
{
    for (std::uint32_t const i : stepped_) {
        queue_body_contact_effects(body_const(i, local)->body().contact_outputs,
                                   static_cast<std::uint8_t>(human_car(i)), fragment_requests_,
                                   spark_requests_);
    }
    // Counted after the loop, because the car contact pass fills up from here: four fragments
    // queued by the bodies leave it room for six.
    hooks_.queued_fragments = static_cast<std::uint32_t>(fragment_requests_.size());
    hooks_.queued_sparks = static_cast<std::uint32_t>(spark_requests_.size());
}

void LinkupFleet::run_car_contacts(Motion* local)
{
    std::uint32_t const count = actor_count();
    std::array<CarContactBody, 8> slots{};
    std::array<ContactSectorEntry, 8> sectors{};
    for (std::uint32_t i = 0; i < count; ++i) {
        FleetSceneEntry const& e = scene_.entries[i];
        std::uint8_t const present = modes_[i] != BodyMode::absent ? 1 : 0;
        std::uint8_t const full = modes_[i] == BodyMode::full ? 1 : 0;
        // Slots and sectors are both indexed by actor. An absent car keeps its place with present
        // at 0, so the numbers of the others do not shift.
        slots[i] = {
            body(i, local), human_car(i), present, full, static_cast<std::uint8_t>(i == local_actor_ ? 1 : 0),
            e.effects};
        sectors[i] = {e.sector, e.neighbour_sectors, present};
    }
    ContactSectorGroups const groups = build_contact_sector_groups(sectors.data(), count);
    car_impacts_ = run_car_contact_pass(contacts_, slots.data(), count, groups, hooks_);
    // Runs before complete_bodies(), so a mode changed by a contact is the one with which that
    // body completes its step.
    take_car_contact_pass(contacts_.outputs(), car_impacts_, modes_, fragment_requests_, spark_requests_);
}

void LinkupFleet::contact_props(PropContacts& props, Motion* local)
{
    std::uint32_t const count = actor_count();
    std::array<std::uint32_t, 8> cars{};
    for (std::uint32_t i = 0; i < count; ++i) {
        cars[i] = human_car(i);
    }
    std::array<Motion*, 8> const bodies = fleet_bodies(local);
    contact_fleet_props(props, std::span<Motion* const>(bodies.data(), count),
                        std::span<std::uint32_t const>(cars.data(), count), local_actor_);
}

// Completion; unlike the rivals, a car whose recovery ended is parked and, unseen, removed in the
// same pass.
void LinkupFleet::complete_bodies(Motion* local)
{
    for (std::uint32_t i = 0; i < actor_count(); ++i) {
        Motion& m = *body(i, local);
        // Completes with the mode the body had during the step; the changes below take effect from
        // the next one.
        m.complete_step(modes_[i]);
        if (modes_[i] == BodyMode::rolled_over && m.body().recovery.active == 0) {
            modes_[i] = BodyMode::rolled_left;
        }
        // Tests the mode that the lines above may just have set, so this must not become an else
        // branch. A parked car in a visible sector stays until a later step finds the sector out
        // of view.
        if (modes_[i] == BodyMode::rolled_left && scene_.entries[i].sector_visible == 0) {
            modes_[i] = BodyMode::absent;
        }
    }
}

// What the other processes must hear of the local car.
void LinkupFleet::queue_local_events(Motion const& own)
{
    if (own.controls().gear_committed != 0) {
        LinkupActorEvent gear;
        gear.kind = LinkupActorEventKind::gear_change;
        gear.actor = static_cast<std::uint8_t>(local_actor_);
        gear.gear = static_cast<std::uint8_t>(own.controls().gear);
        gear.gear_flag = own.controls().reverse_pedal != 0;
        events_.push_back(gear);
    }
    // published_damage_ starts at zero, so an undamaged car sends nothing. Any difference sends
    // all 17 levels, not just the changed ones, and they are stored so that the same damage is
    // announced once.
    if (own.damage_state().part_levels != published_damage_[local_actor_]) {
        published_damage_[local_actor_] = own.damage_state().part_levels;
        LinkupActorEvent damage;
        damage.kind = LinkupActorEventKind::visual_damage;
        damage.actor = static_cast<std::uint8_t>(local_actor_);
        damage.damage = own.damage_state().part_levels;
        events_.push_back(damage);
    }
}

} // namespace varn::simulation
