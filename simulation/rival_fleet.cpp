/*
 * Builds the computer-driven cars of a sixteen-actor field and advances them together with a local
 * car that the caller lends to each step. The start functions validate their input, then create
 * one body and driver for every actor except the local one, whose slot stays empty and is filled
 * through body_of. Setters store the ring order, route distances, scene entries and release
 * counter, which the next step reads. A step turns these into route observations, links
 * neighbours, picks body modes, drives and moves the bodies, then resolves contacts and retires
 * bodies. The body modes are the main shared state: they decide which actors take part in most
 * stages, and both the selection and the end of the step rewrite them.
 */
#include "simulation/rival_fleet.hpp"

#include "simulation/ai_driver.hpp"
#include "simulation/body_modes.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/fleet_step.hpp"
#include "simulation/horizontal_distance.hpp"
#include "simulation/prop_contacts.hpp"
#include "simulation/route_observation.hpp"
#include "simulation/start_placement.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::simulation {
namespace {

// Sixteen entries that all lie in 0..15 with no repeat must name every actor once, so no separate
// test for a missing actor is needed.
void check_permutation(std::array<std::uint32_t, 16> const& order)
{
    std::array<bool, 16> seen{};
    for (std::uint32_t actor : order) {
        // The range test comes first because it guards the index into seen.
        if (actor > 15 || seen[actor]) {
            throw std::runtime_error("Single Race grid requires each original actor exactly once");
        }
        seen[actor] = true;
    }
}

// The observation's own part anew from the body, keeping the fleet's part.
void refresh(RouteObservation& observation, Motion const& body)
{
    // A new observation from the body would wipe what observe_routes and link_ring wrote, so those
    // seven fields are carried over. A further field that the fleet fills has to be carried over
    // here too, or it is lost at the first refresh of a step.
    RouteObservation fresh = body.route_observation();
    fresh.next_point = observation.next_point;
    fresh.actor = observation.actor;
    fresh.ahead = observation.ahead;
    fresh.behind = observation.behind;
    fresh.route_distance = observation.route_distance;
    fresh.gap = observation.gap;
    fresh.local = observation.local;
    observation = fresh;
}

} // namespace

// Common base of the starts: it sets up everything except bodies, modes and contacts. The grid is
// stored as given, so callers check the permutation themselves.
RivalFleet RivalFleet::prepared(QualifyingSetup const& setup, RaceGrid const& grid, bool qualifying)
{
    RivalFleet fleet;
    fleet.setup_ = setup;
    fleet.grid_ = grid;
    // Until set_spatial_ring is called, the running order is the grid order.
    fleet.spatial_ring_ = grid;
    fleet.qualifying_ = qualifying;
    // A race fleet starts out held, so its first step without the hold counts as a release. A
    // qualifying fleet starts unheld and never passes through release_start's release branch.
    fleet.start_held_ = !qualifying;
    // The lists stay empty here; only capacity is set aside. Clearing them at each step keeps that
    // capacity, so these sizes normally cost no further allocation.
    fleet.stepped_.reserve(16);
    fleet.fragment_requests_.reserve(10);
    fleet.spark_requests_.reserve(10);
    return fleet;
}

// Rivals are built in ascending actor order and all share one random stream, so changing the loop
// order would change which draws reach which driver.
RivalFleet RivalFleet::start_single_race(HpcSurface const& surface,
                                         std::array<scene::SgridRecord, 32> const& sgrid,
                                         std::span<std::uint8_t const> points, QualifyingSetup const& setup,
                                         std::uint32_t weather, SourceRandom& random, RaceGrid const& grid,
                                         DamageContext* damage, SurfaceRoughness* roughness,
                                         scene::BarrierData const* barriers, bool low_gravity,
                                         bool difficulty_tuning)
{
    RivalFleet fleet = prepared(setup, grid, false);
    check_permutation(fleet.grid_);
    std::uint32_t const local = setup.player_actor;
    if (local > 15) {
        throw std::runtime_error("Single Race local actor exceeds original grid");
    }
    std::vector<std::uint8_t> const route = build_ai_route_heights(points, surface);
    for (std::uint32_t k = 0; k < 16; ++k) {
        // The local car gets no body here. Its slot must stay null, since rival() and
        // actor_positions treat it as the one without a rival, and body_of puts the lent car in
        // its place.
        if (k == local) {
            fleet.body_modes_[k] = BodyMode::full;
            continue;
        }
        std::uint32_t const car = setup.drivers[k].car;
        BodyPose pose;
        place_grid_body(pose, surface, sgrid, fleet.grid_, k, car, nullptr, true);
        auto body = std::make_unique<Motion>(surface, pose, car, false, static_cast<std::int32_t>(weather),
                                             false, damage, roughness, barriers, low_gravity);
        body->install_ai_driver(make_actor_ai_driver(route, fleet.setup_, k, random, difficulty_tuning));
        body->hand_over_to_ai(0);
        // Matches start_held_, which prepared set to true; release_start later lifts both.
        body->set_start_hold(true);
        // The flag 1 goes with the distant mode given below, the same pairing that step_routes
        // renews at every step.
        body->mark_rival(1);
        body->set_damage_owner(k, 0);
        fleet.bodies_[k] = std::move(body);
        fleet.body_modes_[k] = BodyMode::distant;
    }
    return fleet;
}

// Checks that the grid result is in its plain starting state, builds the fleet as a normal race
// start without difficulty tuning, then adopts the result's counter and modes.
RivalFleet RivalFleet::start_native(HpcSurface const& surface,
                                    std::array<scene::SgridRecord, 32> const& sgrid,
                                    std::span<std::uint8_t const> points, ColdGridInitResult const& result,
                                    std::uint32_t weather, SourceRandom& random, DamageContext* damage,
                                    SurfaceRoughness* roughness, scene::BarrierData const* barriers,
                                    bool low_gravity)
{
    // The drivers go on drawing from this stream, so it has to stand exactly where the grid
    // generation left it. The test runs before any body is built or any number drawn.
    if (random.state != result.generated_rng) {
        throw std::runtime_error(
            "Native startup must continue the generated final RNG without another classification");
    }
    bool ordinary =
        result.preselection_hold == 0 && std::all_of(result.contact_marks.begin(), result.contact_marks.end(),
                                                     [](std::uint32_t m) { return m == 0; });
    // The local actor is included: its record must say distant as well, although start_single_race
    // gives that slot full.
    for (ActorStartRecord const& a : result.actors) {
        ordinary = ordinary && a.body_mode == BodyMode::distant;
    }
    if (!ordinary) {
        throw std::runtime_error(
            "Native startup requires the ordinary pre-selection release, contact reset and body modes");
    }
    RivalFleet fleet = start_single_race(surface, sgrid, points, result.setup, weather, random, result.grid,
                                         damage, roughness, barriers, low_gravity, false);
    // This is 0, since any other hold was refused above.
    fleet.release_counter_ = result.preselection_hold;
    for (std::size_t k = 0; k < 16; ++k) {
        // Overwrites the modes set by start_single_race, so the local slot also reads distant from
        // here until select_modes runs in the first step.
        fleet.body_modes_[k] = result.actors[k].body_mode;
    }
    fleet.contacts_.reset();
    return fleet;
}

// Takes the setup, grid, modes and controls from the second of the two results; the first serves
// only to confirm that the random state and pole counts agree. Nothing is held at the start, and
// the rivals are placed along the route relative to the local actor instead of on grid slots.
RivalFleet RivalFleet::start_qualifying(HpcSurface const& surface,
                                        std::array<scene::SgridRecord, 32> const& sgrid,
                                        std::span<std::uint8_t const> points,
                                        QualifyingStartInitResult const& result, std::uint32_t weather,
                                        SourceRandom& random, DamageContext* damage,
                                        SurfaceRoughness* roughness, scene::BarrierData const* barriers,
                                        bool low_gravity)
{
    (void)sgrid;
    ColdGridInitResult const& second = result.second;
    ColdGridInitResult const& first = result.first;
    std::uint32_t const local = second.setup.player_actor;
    bool const marks_clear = std::all_of(second.contact_marks.begin(), second.contact_marks.end(),
                                         [](std::uint32_t m) { return m == 0; });
    // The local index is tested here because the mode check below and the placement both build on
    // it.
    if (local > 15 || random.state != second.generated_rng || random.state != first.generated_rng ||
        first.pole_counts != second.pole_counts || second.preselection_hold != 0 || !marks_clear) {
        throw std::runtime_error(
            "Qualifying startup requires its generated two-call RNG, points and contact reset");
    }
    check_permutation(second.grid);
    for (std::uint32_t k = 0; k < 16; ++k) {
        // Actors whose lowest two bits equal the local actor's are the ones that run. With local 5
        // these are 1, 5, 9 and 13: 9 ^ 5 is 12, and 12 & 3 is 0. Actor 6 gives 3, so it must be
        // absent.
        BodyMode const expected = ((k ^ local) & 3u) == 0 ? BodyMode::full : BodyMode::absent;
        if (second.actors[k].body_mode != expected) {
            throw std::runtime_error("Qualifying startup requires the four active443f60 actor slots");
        }
    }
    RivalFleet fleet = prepared(second.setup, second.grid, true);
    std::vector<std::uint8_t> const route = build_ai_route_heights(points, surface);
    for (std::uint32_t k = 0; k < 16; ++k) {
        fleet.body_modes_[k] = second.actors[k].body_mode;
        // Absent rivals are not skipped: they get a body and driver as well, because body_of
        // dereferences every slot but the local one, whatever its mode.
        if (k == local) {
            continue;
        }
        std::uint32_t const car = fleet.setup_.drivers[k].car;
        BodyPose pose;
        place_initial_body(pose, surface, qualifying_start_placement(route, local, k), car, nullptr, true);
        auto body = std::make_unique<Motion>(surface, pose, car, false, static_cast<std::int32_t>(weather),
                                             true, damage, roughness, barriers, low_gravity);
        body->install_ai_driver(make_actor_ai_driver(route, fleet.setup_, k, random, false));
        body->hand_over_to_ai(0);
        body->mark_rival(0);
        body->set_damage_owner(k, 0);
        // Comes after the driver is installed and has taken over, so the recorded controls have
        // the last word over what those calls set.
        body->restore_original_controls(second.actors[k].snapshot);
        fleet.bodies_[k] = std::move(body);
    }
    fleet.contacts_.reset();
    return fleet;
}

// Writes all sixteen poses by actor number, not by grid position, absent actors included. The race
// form uses set_pose; its qualifying counterpart uses set_pose_rolling, and each refuses the other
// kind of fleet before touching a body.
void RivalFleet::apply_physical_handoff(std::span<BodyPose const, 16> poses, Motion& local)
{
    if (qualifying_) {
        throw std::runtime_error("Qualifying fleet requires its443f60 physical handoff");
    }
    for (std::size_t k = 0; k < 16; ++k) {
        body_of(k, local).set_pose(poses[k]);
    }
}

void RivalFleet::apply_qualifying_physical_handoff(std::span<BodyPose const, 16> poses, Motion& local)
{
    if (!qualifying_) {
        throw std::runtime_error("Qualifying physical handoff requires the443f60 fleet");
    }
    for (std::size_t k = 0; k < 16; ++k) {
        body_of(k, local).set_pose_rolling(poses[k]);
    }
}

void RivalFleet::restore_actor_controls(ColdGridInitResult const& result)
{
    for (std::size_t k = 0; k < 16; ++k) {
        // The empty local slot is passed over, so the local car's controls are left to the caller.
        if (bodies_[k]) {
            bodies_[k]->restore_original_controls(result.actors[k].snapshot);
        }
    }
}

// Entry 0 is the front of the running order. The order is circular for link_ring, so the car ahead
// of the first entry is the last active one.
void RivalFleet::set_spatial_ring(std::array<std::uint32_t, 16> const& order)
{
    check_permutation(order);
    spatial_ring_ = order;
}

void RivalFleet::set_route_distances(std::array<std::int32_t, 16> const& distances, std::int32_t route_length)
{
    bool valid = route_length >= 1;
    for (std::size_t k = 0; valid && k < 16; ++k) {
        // Both ends are allowed: with a length of 1000, 0 and 1000 pass and 1001 fails. Absent
        // actors are not tested, yet their values are stored with the rest, so a distance may be
        // out of range for an actor that is absent now.
        valid = body_modes_[k] == BodyMode::absent || (distances[k] >= 0 && distances[k] <= route_length);
    }
    if (!valid) {
        throw std::runtime_error("Rival route distances must lie inside the source total distance");
    }
    route_distances_ = distances;
    // Only this line changes the length and it must be at least 1, so the zero length handled in
    // ring_gap occurs only before the first successful call.
    route_length_ = route_length;
}

// Reaches the rivals at once; the local car picks up the stored value in begin_bodies at the next
// step.
void RivalFleet::set_release_counter(std::uint32_t steps)
{
    for (auto const& body : bodies_) {
        if (body) {
            body->set_ai_release_counter(steps);
        }
    }
    release_counter_ = steps;
}

void RivalFleet::set_scene_context(FleetSceneContext const& context)
{
    // All entries are checked before the first is applied, so a bad one cannot leave some bodies
    // with new scene data and others with old.
    for (FleetSceneEntry const& e : context.entries) {
        if (e.model_detail > 2) {
            throw std::runtime_error("Rivals scene context has an invalid model detail");
        }
    }
    scene_ = context;
    for (std::size_t k = 0; k < 16; ++k) {
        if (bodies_[k]) {
            bodies_[k]->set_model_detail(scene_.entries[k].model_detail);
            // The key is sixteen bits wide, so a wider sector number keeps only its low bits.
            bodies_[k]->set_model_key(static_cast<std::uint16_t>(scene_.entries[k].sector));
        }
    }
}

// The gate stays in use for later steps until it is replaced, so whatever it captures by reference
// must live that long.
void RivalFleet::set_scrape_gate(std::function<bool(unsigned, unsigned)> gate)
{
    hooks_.scrape_gate = std::move(gate);
}

// The pointers own nothing, and one of them is the caller's car, so the array is meant for use
// within the current call.
std::array<Motion*, 16> RivalFleet::fleet_bodies(Motion& local)
{
    std::array<Motion*, 16> out{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        out[i] = &body_of(i, local);
    }
    return out;
}

std::uint8_t RivalFleet::palette(std::size_t actor) const noexcept
{
    std::uint32_t const car = setup_.drivers[actor].car;
    // Rivals in car 2 use entry 11, while the local player in car 2 keeps 2. Every other car
    // number is used directly.
    return car == 2 && actor != setup_.player_actor ? 11 : static_cast<std::uint8_t>(car);
}

// The order matters. Neighbour links need the observations, mode selection needs the links and
// gaps, and the later stages act on the modes just chosen. Body contact effects are queued before
// the car contacts, which take the same queues, and completion comes last so that its mode changes
// affect the next step.
void RivalFleet::step(SourceStep const& source_step, Motion& local,
                      std::array<std::uint32_t, 16> const& next_points,
                      std::array<std::uint8_t, 16> const& finished, bool start_held,
                      DriverInput const& local_input, PropContacts* props)
{
    // Tested before anything is cleared, so a refused call leaves the previous step's outputs
    // readable.
    if (start_held && qualifying_) {
        throw std::runtime_error("Qualifying fleet has no NoQual launch hold");
    }
    clear_step_outputs();
    begin_bodies(local);
    release_start(start_held);
    FleetObservations observations = observe_routes(local, next_points);
    link_ring(observations, local);
    select_modes(observations, local);
    step_routes(observations, local, next_points, finished);
    drive_traffic(observations, local);
    hold_and_prepare_controls(start_held, local);
    step_bodies(source_step, local, local_input);
    if (props != nullptr) {
        props->step();
    }
    queue_contact_effects(local);
    run_car_contacts(local);
    if (props != nullptr) {
        contact_props(*props, local);
    }
    complete_bodies(local);
}

// The spans returned by the accessors look into these vectors, which is why they hold only until
// the next step.
void RivalFleet::clear_step_outputs()
{
    car_impacts_.clear();
    stepped_.clear();
    fragment_requests_.clear();
    spark_requests_.clear();
}

// The local car takes its owner, release counter and scene entry; then every body begins its step.
void RivalFleet::begin_bodies(Motion& local)
{
    std::uint32_t const me = setup_.player_actor;
    FleetSceneEntry const& own = scene_.entries[me];
    local.set_damage_owner(me, 1);
    local.set_ai_release_counter(release_counter_);
    local.set_model_detail(own.model_detail);
    local.set_model_key(static_cast<std::uint16_t>(own.sector));
    local.begin_step();
    for (auto const& body : bodies_) {
        if (body) {
            body->begin_step();
        }
    }
}

void RivalFleet::release_start(bool start_held)
{
    // Acts only on the change from held to free. The local car is not in bodies_, so it is not
    // released here; its hold flag is set in hold_and_prepare_controls.
    if (start_held_ && !start_held) {
        // Released through the controls first, so that the held car leaves neutral for first gear;
        // clearing the hold flag alone would leave every rival standing on the grid.
        for (auto const& body : bodies_) {
            if (body) {
                body->set_start_hold(false);
                body->release_ai_start();
            }
        }
    }
    start_held_ = start_held;
}

// Every actor's route observation (removed ones included), with the fleet's part of it.
RivalFleet::FleetObservations RivalFleet::observe_routes(Motion& local,
                                                         std::array<std::uint32_t, 16> const& next_points)
{
    FleetObservations observations{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        RouteObservation& o = observations[i];
        // Replaces the whole entry, so the fleet's own fields have to be written after it.
        o = body_of(i, local).route_observation();
        o.next_point = static_cast<std::int32_t>(next_points[i]);
        o.actor = static_cast<std::int32_t>(i);
        o.route_distance = route_distances_[i];
        o.local = i == setup_.player_actor ? 1 : 0;
    }
    return observations;
}

// The actors ahead and behind in the running order (removed actors left out) and the gap to the
// one ahead; actors outside the ring keep the links their observation gave them.
void RivalFleet::link_ring(FleetObservations& observations, Motion& local)
{
    std::array<std::uint32_t, 16> ring{};
    std::size_t n = 0;
    // Dropping absent actors closes the ring over them, so neighbours are the nearest active cars.
    for (std::uint32_t actor : spatial_ring_) {
        if (active(actor)) {
            ring[n++] = actor;
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t const m = ring[k];
        // Adding n before taking 1 away keeps the unsigned index from wrapping at k = 0. With the
        // ring 4, 7, 2, actor 4 gets (0 + 3 - 1) % 3 = 2, so actor 2 is ahead and actor 7 behind.
        // A lone active actor becomes its own neighbour on both sides.
        std::uint32_t const ahead = ring[(k + n - 1) % n];
        RouteObservation& o = observations[m];
        o.ahead = static_cast<std::int32_t>(ahead);
        o.behind = static_cast<std::int32_t>(ring[(k + 1) % n]);
        o.gap = ring_gap(m, ahead, o, local);
    }
}

// The route distance to the car ahead; close behind the local car, or on a route of no length, the
// distance on the ground instead.
std::int32_t RivalFleet::ring_gap(std::uint32_t actor, std::uint32_t ahead,
                                  RouteObservation const& observation, Motion& local)
{
    // A negative difference means the car ahead is past the start of the lap. With a length of
    // 1000, an actor at 900 and the car ahead at 50 give -850, which becomes 150.
    std::int32_t d = route_distances_[ahead] - route_distances_[actor];
    if (d < 0) {
        d += route_length_;
    }
    if (d <= 0x63FFFF && ahead == setup_.player_actor) {
        d = horizontal_distance(local.body().pose.position, observation.pose.position);
    }
    // An actor that is its own car ahead would have a gap of 0, as if touching; it gets the whole
    // route length instead. This overrides the test above, and the zero-length case below
    // overrides both.
    if (ahead == actor) {
        d = route_length_;
    }
    if (route_length_ == 0) {
        d = horizontal_distance(body_of(ahead, local).body().pose.position, observation.pose.position);
    }
    return d;
}

// Which bodies get full physics within the budget of four.
void RivalFleet::select_modes(FleetObservations const& observations, Motion& local)
{
    std::uint32_t const me = setup_.player_actor;
    std::array<BodySelectionEntry, 16> entries{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        RouteObservation const& o = observations[i];
        // The current modes go in with the links and gaps, absent actors included, so the
        // selection sees all sixteen and returns a full new set.
        entries[i] = body_selection_entry(body_of(i, local), body_modes_[i], o.human_driven, i == me ? 0 : -1,
                                          static_cast<std::uint32_t>(o.ahead),
                                          static_cast<std::uint32_t>(o.behind), o.gap);
    }
    BodySelection selection;
    select_body_modes(selection, entries,
                      BodySelectionRequest{me, 1, 4, static_cast<std::int32_t>(setup_.ai_tuning_value)});
    body_modes_ = selection.modes;
}

// Each active car's route step; a rival that finished (or resumed) is handed its new flag first.
void RivalFleet::step_routes(FleetObservations& observations, Motion& local,
                             std::array<std::uint32_t, 16> const& next_points,
                             std::array<std::uint8_t, 16> const& finished)
{
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (!active(i)) {
            continue;
        }
        Motion& body = body_of(i, local);
        if (i != setup_.player_actor) {
            body.mark_rival(body_modes_[i] == BodyMode::distant ? 1 : 0);
            // Compares with the last flag passed on, so a rival that reports 0, 1, 1 is handed
            // over once. A change that arrives while the actor is absent is not latched and would
            // be passed on if it became active again.
            if (finished[i] != finished_latch_[i]) {
                body.hand_over_to_ai(finished[i]);
                finished_latch_[i] = finished[i];
            }
        }
        // The point is set before the route is observed, and the refresh comes last so that the
        // shared entry shows the result.
        body.set_next_point(static_cast<std::int32_t>(next_points[i]));
        body.observe_route();
        refresh(observations[i], body);
    }
}

// Traffic, then the car ahead, for every computer driver; later actors see what earlier ones set.
void RivalFleet::drive_traffic(FleetObservations& observations, Motion& local)
{
    std::uint32_t const me = setup_.player_actor;
    auto const drives = [&](std::uint32_t i) {
        // The local car takes part only in qualifying and only while the computer controls it; in
        // a race it is left out even then.
        return active(i) && (i != me || (qualifying_ && local.ai_controlled()));
    };
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (drives(i)) {
            Motion& body = body_of(i, local);
            // The drivers read the shared array while it is being updated: actor 3 sees the new
            // entry of actor 1 but still the old one of actor 7. Running this loop in another
            // order would change the traffic.
            body.update_ai_traffic(observations[i], observations, route_length_);
            refresh(observations[i], body);
        }
    }
    // A second loop, so that every driver's traffic update is done before any of them checks the
    // car ahead.
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (drives(i)) {
            Motion& body = body_of(i, local);
            body.check_ai_car_ahead(observations[i], observations);
            refresh(observations[i], body);
        }
    }
}

// The start hold and reverse pass of each active body, then its controls from actor 15 down.
void RivalFleet::hold_and_prepare_controls(bool start_held, Motion& local)
{
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (active(i)) {
            Motion& body = body_of(i, local);
            body.set_start_hold(start_held);
            body.set_ai_start_hold(start_held ? 1 : 0, 0);
            body.ai_reverse_pass();
        }
    }
    // The test compares before it decrements, so the body sees 15 down to 0 and stops without an
    // unsigned index running below zero. Being a separate loop, it starts only after all holds and
    // reverse passes are done.
    for (std::uint32_t i = 16; i-- > 0;) {
        if (active(i)) {
            body_of(i, local).prepare_ai_controls();
        }
    }
}

// Only the local car's righting is a player's.
void RivalFleet::step_bodies(SourceStep const& source_step, Motion& local, DriverInput const& local_input)
{
    std::uint32_t const me = setup_.player_actor;
    FleetBodySteps const steps{[me](std::uint32_t i) { return i == me; }, me, local_input, {}};
    // Receives stepped_ to report which actors moved; queue_contact_effects then works from that
    // list.
    step_fleet_bodies(fleet_bodies(local), body_modes_, steps, source_step, stepped_);
}

// Fragments and sparks of each stepped body's contacts, ten of each at most.
void RivalFleet::queue_contact_effects(Motion& local)
{
    // Requests are queued in stepping order, so when the limit is reached the bodies stepped
    // earlier have had their place first.
    for (std::uint32_t i : stepped_) {
        queue_body_contact_effects(body_of(i, local).body().contact_outputs, palette(i), fragment_requests_,
                                   spark_requests_);
    }
    // The car contact pass receives these counts through hooks_, so they must be taken after the
    // queueing and before that pass.
    hooks_.queued_fragments = static_cast<std::uint32_t>(fragment_requests_.size());
    hooks_.queued_sparks = static_cast<std::uint32_t>(spark_requests_.size());
}

// The car-to-car pass over the active bodies; a struck parked car starts its recovery.
void RivalFleet::run_car_contacts(Motion& local)
{
    // All sixteen slots are filled so that an index is also the actor number; absent actors are
    // marked by a zero flag instead of being left out.
    std::uint32_t const me = setup_.player_actor;
    std::array<CarContactBody, 16> slots{};
    std::array<ContactSectorEntry, 16> sectors{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        Motion& body = body_of(i, local);
        FleetSceneEntry const& e = scene_.entries[i];
        body.set_model_detail(e.model_detail);
        std::uint8_t const on = active(i) ? 1 : 0;
        std::uint8_t const full = body_modes_[i] == BodyMode::full ? 1 : 0;
        slots[i] = {&body,
                    actor_car(i),
                    on,
                    full,
                    static_cast<std::uint8_t>(i == me ? 1 : 0),
                    static_cast<std::uint8_t>(on != 0 && e.effects != 0)};
        sectors[i] = {e.sector, e.neighbour_sectors, on};
    }
    ContactSectorGroups const groups = build_contact_sector_groups(sectors.data(), 16);
    car_impacts_ = run_car_contact_pass(contacts_, slots.data(), 16, groups, hooks_);
    // Works on the modes and on the queues that already hold this step's body contacts, so it has
    // to run before complete_bodies reads the modes.
    take_car_contact_pass(contacts_.outputs(), car_impacts_, body_modes_, fragment_requests_,
                          spark_requests_);
}

// Cars and bodies are both indexed by actor, and absent actors are passed along with the rest.
void RivalFleet::contact_props(PropContacts& props, Motion& local)
{
    std::array<std::uint32_t, 16> cars{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        cars[i] = actor_car(i);
    }
    contact_fleet_props(props, fleet_bodies(local), cars, setup_.player_actor);
}

// A body that came back from its recovery (off the motion boundary) to parked is not removed in the
// same pass.
void RivalFleet::complete_bodies(Motion& local)
{
    for (std::uint32_t i = 0; i < 16; ++i) {
        Motion& body = body_of(i, local);
        // A copy taken before any change, so complete_step and both tests below judge the same
        // mode. A body turned to rolled_left here therefore waits at least until the next step
        // before it can go.
        BodyMode const mode = body_modes_[i];
        body.complete_step(mode);
        // Read after complete_step, so it sees the boundary as that call left it.
        if (mode == BodyMode::rolled_over && body.body().motion_boundary == 0) {
            body_modes_[i] = BodyMode::rolled_left;
        } else if (mode == BodyMode::rolled_left && scene_.entries[i].sector_visible == 0) {
            // Only the mode changes; the body stays allocated, because body_of still needs it for
            // absent actors.
            body_modes_[i] = BodyMode::absent;
        }
    }
}

Motion const& RivalFleet::rival(std::uint32_t actor, char const* message) const
{
    // The range test must come first, since it guards the lookup in bodies_. The caller supplies
    // the text so that each accessor reports its own error.
    if (actor > 15 || actor == setup_.player_actor || !bodies_[actor]) {
        throw std::runtime_error(message);
    }
    return *bodies_[actor];
}

// Absent rivals still have a body, so this answers for them as well.
BodyState const& RivalFleet::rival_body(std::uint32_t actor) const
{
    return rival(actor, "Rival actor access requires a nonlocal actor").body();
}

CarControls const& RivalFleet::rival_controls(std::uint32_t actor) const
{
    return rival(actor, "Rival controls access requires a nonlocal actor").controls();
}

TrafficMode RivalFleet::rival_traffic_mode(std::uint32_t actor) const
{
    return rival(actor, "Rival actor access requires a nonlocal actor").ai_traffic_mode();
}

scene::CarEffectInput RivalFleet::rival_car_effect_input(std::uint32_t actor) const
{
    return rival(actor, "Rival actor access requires a nonlocal actor").car_effect_input();
}

scene::EngineEffectInput RivalFleet::rival_engine_effect_input(std::uint32_t actor) const
{
    return rival(actor, "Rival actor access requires a nonlocal actor").engine_effect_input();
}

std::array<Q16Vector, 16> RivalFleet::actor_positions(Q16Vector const& fallback) const
{
    std::array<Q16Vector, 16> out{};
    for (std::size_t k = 0; k < 16; ++k) {
        // Any empty slot gets the fallback, which after a start means only the local one. Absent
        // rivals report the position of the body they still have.
        out[k] = bodies_[k] ? bodies_[k]->body().pose.position : fallback;
    }
    return out;
}

// Covers all sixteen bodies, absent ones and the local car included, from actor 15 down as the
// control preparation does.
void RivalFleet::publish_frame_brakes(Motion& local)
{
    for (std::size_t k = 16; k-- > 0;) {
        body_of(k, local).publish_frame_brake();
    }
}

} // namespace varn::simulation
