/*
 * Keeps a race scene in step with its runtime and checks it as it goes. Each tick looks up the
 * runtime's race, builds the cars and race bookkeeping afresh when the race's generation changes,
 * and runs every step that has come due. A step takes what the runtime accepted, moves the cars,
 * then publishes the own ones, in that order, so that remote input acts in the step that took it.
 * On the host the same data also feeds the oracles for pace, reach, claimed times and route
 * progress. The generation ties all this state to one race: code that reads it between ticks must
 * check that the runtime still holds that race.
 */
#include "tests/fuzz/network_fuzz/mirror.hpp"

#include "network/message.hpp"
#include "race/race_mode.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/start_placement.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/car_bounds.hpp"
#include "tests/fuzz/network_fuzz/course_oracles.hpp"
#include "tests/fuzz/network_fuzz/script.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace varn::fuzz {

using namespace varn::network;
namespace sim = varn::simulation;

namespace {
// Above what the test oval's cars reach (about 2.37 units a step): a lap from the grid in about
// 1,060 steps.
constexpr double flat_out_pace = 2.5;
} // namespace

// The clock's time is in ms and may jump by any amount between calls. With no race the fleet is
// dropped, which is also what makes the generation, the bodies and the published finish read as
// absent from outside. The input is cleared here so that the first step of the tick reads it anew.
void Mirror::tick(std::uint64_t now)
{
    input_.reset();
    now_ = now;
    LinkupRace const* race = runtime_.race();
    if (race == nullptr) {
        fleet_.reset();
        return;
    }
    if (!fleet_ || race->generation() != generation_) {
        build(*race);
    }
    if (runtime_.state().hosting) {
        finish_clock_.tick(now, race->paused());
        claims_.pause(race->paused());
        if (race->paused()) {
            routes_.paused();
        }
    }
    // The program enters the race scene, and starts its step schedule, as it sees the grid ready.
    // A process that stood still across that moment catches up nothing from before it, or its
    // lights would go out before the host's word that the grid is ready came.
    bool const loading = race->phase() == RacePhase::loading;
    if (loading_ && !loading && now > last_tick_ms_ + longest_tick_ms) {
        schedule_.start(now * 1'000'000);
    }
    // Both are stored only after the test above has read their former values; stored sooner, the
    // end of loading and the length of the gap could not be seen.
    loading_ = loading;
    last_tick_ms_ = now;
    // As the program's step loop: every step whose deadline came due, so that a process that stood
    // still catches up the time that passed, and none sooner, for a race clock ahead of that time
    // claims finishes the host's clock has not run to.
    for (;;) {
        // The schedule counts in nanoseconds, so a tick at 40 ms asks for what is due by
        // 40,000,000. It is asked again until it has nothing more, and only the number of
        // deadlines matters here.
        std::vector<std::uint64_t> const due = schedule_.due(now * 1'000'000);
        if (due.empty()) {
            return;
        }
        for (std::size_t n = due.size(); n > 0; --n) {
            // A step that finds its race gone or replaced ends the tick, and the steps still due
            // are dropped; the next tick builds the new race with a fresh schedule.
            if (!run_step()) {
                return;
            }
        }
    }
}

// Taking comes first in every phase, so events are handled also while the race loads or is paused.
// Moving and publishing need a grid or racing phase without a pause.
bool Mirror::run_step()
{
    LinkupRace const* race = runtime_.race();
    if (race == nullptr || race->generation() != generation_) {
        return false;
    }
    consume();
    require_sound_fleet("a car after what its runtime accepted was applied");
    // Taking events works on the runtime, so the race is looked up again and its generation
    // compared before the older pointer is used any further.
    race = runtime_.race();
    if (race == nullptr || race->generation() != generation_) {
        return false;
    }
    // Counted before the lights are handled below: the step in which they go out still finds the
    // grid phase here and adds nothing. Times of 40 ms a step are all derived from this count.
    racing_steps_ += race->phase() == RacePhase::racing ? 1 : 0;
    // The count rises only in the grid phase, and the test for equality lets the lights go out
    // once a race, even if the phase stays at grid for a fourth step.
    if (race->phase() == RacePhase::grid && ++grid_steps_ == 3) {
        // The start lights are out: the player's session runs its lights through and its race clock
        // starts, as the scene's does when they go out.
        start_lights();
        must_not_throw("begin_racing", [&] { return runtime_.begin_racing(); });
        local_->set_start_hold(false);
        racing_since_ms_ = now_;
    }
    // The phase is read again here, since begin_racing may have changed it in this very step.
    if ((race->phase() == RacePhase::grid || race->phase() == RacePhase::racing) && !race->paused()) {
        step(*race);
        require_sound_fleet("a car after a step");
        publish();
    }
    return true;
}

// Null without a fleet or for an actor beyond its cars. The player's car is held in local_, apart
// from the fleet, and so is handed along. Use the pointer at once: a later tick may drop or
// rebuild the cars.
sim::Motion const* Mirror::body(std::uint8_t actor) const
{
    return fleet_ && actor < fleet_->actor_count() ? fleet_->body_const(actor, local_.get()) : nullptr;
}

bool Mirror::finish(std::uint64_t now, std::uint64_t laps_ms)
{
    LinkupRace const* race = runtime_.race();
    if (!fleet_ || race == nullptr || race->generation() != generation_ ||
        race->phase() != RacePhase::racing || now - racing_since_ms_ < laps_ms) {
        return false;
    }
    auto const own = static_cast<std::uint8_t>(fleet_->local_actor());
    // A finish's time counts in hundredths of a second, so a step of 40 ms is 4 of them: 1,060
    // racing steps give 4,240, or 42.4 s.
    bool const published = must_not_throw("a finish", [&] {
        return runtime_.publish(Finish{own, 4 * racing_steps_, 0});
    });
    // Only the first finish that went sets the published time; a repeated one may be sent, but
    // leaves the record alone.
    if (published && !marks_.finish_sent.at(own)) {
        published_finish_ = 4 * racing_steps_;
    }
    // Once set, the mark stays set, even if a later attempt is refused.
    marks_.finish_sent.at(own) = marks_.finish_sent.at(own) || published;
    return published;
}

void Mirror::start_lights()
{
    must_not_throw("the start lights", [&] {
        // Session time moves on a second at a time with the car at its place, for sixteen seconds
        // at most, so a session that never starts timing cannot hang the loop.
        for (int n = 0; n < 16 && !session_->timing_started(); ++n) {
            session_ms_ += 1000;
            session_->advance(session_ms_, local_->body().pose.position, false);
        }
        return 0;
    });
    // The base of the session's later times: each racing step adds 40 ms to it.
    lights_out_ms_ = session_ms_;
}

std::uint32_t Mirror::laps_to_drive(std::uint8_t actor) const
{
    auto const done = static_cast<std::uint32_t>(std::max(0, progression_->completed_laps(actor)));
    // The smaller of the two is taken off so that the unsigned result cannot wrap: with a limit of
    // 3 and 4 laps done it is 3 - 3 = 0. A limit of 0 leaves 0. Needs a built race, as it reads
    // the progression directly.
    return lap_limit_ - std::min(lap_limit_, done);
}

// Empty also when the session belongs to a race the runtime has since replaced, so that an old
// clock is not read as the new race's.
std::optional<std::uint32_t> Mirror::race_clock_ms() const
{
    LinkupRace const* race = runtime_.race();
    if (!session_ || race == nullptr || race->generation() != generation_ || !session_->timing_started()) {
        return std::nullopt;
    }
    return session_->race_clock_ms();
}

// Does nothing for a race not yet built here; its events wait in the runtime until a tick has
// built the scene they apply to.
void Mirror::take()
{
    LinkupRace const* race = runtime_.race();
    if (fleet_ && race != nullptr && race->generation() == generation_) {
        consume();
    }
}

void Mirror::require_sound_fleet(char const* what) const
{
    if (!fleet_) {
        return;
    }
    for (std::uint32_t actor = 0; actor < fleet_->actor_count(); ++actor) {
        sim::BodyState const& body = fleet_->body_const(actor, local_.get())->body();
        std::string const which = std::string(what) +
                                  (runtime_.state().hosting ? " on the host" : " on a joiner") + ", car " +
                                  std::to_string(actor) +
                                  (runtime_.owns_actor(static_cast<std::uint8_t>(actor)) ? " (its own)" : "");
        require_sound_car(body.pose.position, body.pose.rows, body.velocity, body.angular_velocity,
                          which.c_str());
    }
}

// Clears everything counted for the former race, then builds in order of need: roster, surface
// state, cars, bookkeeping, oracles. What is added to the per-race state must be reset here too,
// or it leaks into the next race.
void Mirror::build(LinkupRace const& race)
{
    SessionState const& lan = runtime_.state();
    generation_ = race.generation();
    schedule_.start(now_ * 1'000'000);
    grid_steps_ = 0;
    loading_ = true;
    // With the last tick set to now, the gap the caller tests next is zero, and it does not
    // restart the schedule just started.
    last_tick_ms_ = now_;
    racing_since_ms_ = 0;
    session_ms_ = 0;
    lights_out_ms_ = 0;
    pace_.begin(now_);
    finish_clock_.begin(now_);
    gears_ = {};
    damages_ = {};
    racing_steps_ = 0;
    marks_ = {};
    finish_due_ms_.reset();
    published_finish_.reset();
    results_.reset();
    auto const humans = static_cast<std::uint32_t>(lan.roster.size());
    sim::LinkupFleetRoster roster;
    roster.humans = humans;
    roster.host = lan.hosting;
    std::uint32_t local_actor = 0;
    // Members are appended in the participants' order and later looked up by actor number, so the
    // list has to run by actor.
    for (RaceParticipant const& entry : race.participants()) {
        if (entry.player_id == lan.local_player) {
            local_actor = entry.actor;
        }
        if (entry.actor < humans) {
            RosterEntry const& player = lan.roster[entry.actor];
            roster.members.push_back({player.car, player.profile, player.manual});
        } else {
            // An actor beyond the roster has no settings of its own: with three humans, actor 5
            // gets car 5, profile 2 and no manual gears.
            roster.members.push_back({entry.actor, 2, false});
        }
    }
    roster.grid = race.grid();
    roster.local_actor = local_actor;
    // The grid lists actors by place, so the player's place is found by search: in a grid of 2, 0,
    // 1 actor 0 stands in slot 1.
    std::uint32_t slot = 0;
    while (slot < roster.grid.size() && roster.grid[slot] != local_actor) {
        ++slot;
    }
    Track const& t = track();
    damage_ = std::make_unique<sim::DamageContext>(*t.surface, &t.oval.barriers, false,
                                                   sim::DamagePersistentState{});
    roughness_ = sim::SurfaceRoughness{};
    // The same seed for every race, so that a replayed input meets the same random numbers. The
    // cars below are given this member's address, and those of the roughness and damage, so these
    // are set up first.
    random_ = SourceRandom{21};
    must_not_throw("building the race fleet", [&] {
        sim::BodyPose pose;
        std::uint32_t const car = roster.members.at(local_actor).car;
        sim::place_initial_body(pose, *t.surface, sim::grid_slot_placement(t.sgrid, slot), car, nullptr,
                                true);
        local_ = std::make_unique<sim::Motion>(*t.surface, pose, car, false, 1, false, damage_.get(),
                                               &roughness_, &t.oval.barriers, false);
        // The roster is moved from here on; whatever is needed of it must be read before, as the
        // car's number is above.
        fleet_.emplace(t.surface.get(), t.sgrid, t.oval.points, t.setup, 1, &random_, std::move(roster),
                       damage_.get(), &roughness_, &t.oval.barriers, race.hosting());
    });
    std::uint32_t const lap_limit = lan.settings.laps;
    lap_limit_ = lap_limit;
    must_not_throw("the race's bookkeeping", [&] {
        sim::RaceGrid order{};
        for (std::uint32_t g = 0; g < order.size(); ++g) {
            // Places past the end of the race's grid go to the actor of the same number: a grid of
            // six leaves place 6 to actor 6.
            order[g] = g < race.grid().size() ? race.grid()[g] : g;
        }
        auto const actors = static_cast<std::uint32_t>(race.participants().size());
        session_.emplace(t.oval.points, false, varn::race::RaceMode::linkup, lap_limit);
        progression_.emplace(t.oval.points, lap_limit, local_actor, order, actors,
                             varn::race::RaceMode::linkup);
        drivers_ = t.setup;
        drivers_.player_actor = local_actor;
        // The view dereferences the cars, session and progression, so this call can come only
        // after all of them exist.
        own_linkup_finishes(runtime_, view());
        return 0;
    });
    must_not_throw("check_states_over", [&] {
        auto const places = fleet_->actor_positions(local_.get());
        runtime_.check_states_over(t.surface, places, t.ground);
        steps_ = 0;
        // The oracles start from the cars' grid places, with the step count already at zero, as
        // reach is measured from both.
        reach_.begin(places, now_, steps_);
        claims_.begin(places);
        routes_.begin(places);
        return 0;
    });
    // Comes last, since the runtime is told the race is loaded only when the cars, bookkeeping and
    // oracles can take what follows.
    must_not_throw("report_loaded", [&] { return runtime_.report_loaded(); });
}

void Mirror::consume()
{
    sim::LinkupFleet& fleet = *fleet_;
    sim::Motion* const local = local_.get();
    LinkupRaceView const race = view();
    must_not_throw("taking what the runtime accepted", [&] {
        while (std::optional<Payload> event = runtime_.take_event()) {
            // Watched before it is applied, so that a peer's finish is judged by the laps counted
            // up to then and not by a race that already holds the finish.
            watch(*event);
            apply_linkup_event(runtime_, race, *event);
        }
        for (Controls const& controls : runtime_.take_controls()) {
            fleet.apply_remote_controls(controls.actor, controls.controls, local);
        }
        for (ActorState const& state : runtime_.take_actor_states()) {
            require_sound_state(state.state, "an accepted car state");
            if (runtime_.state().hosting) {
                require_state_on_course(state.state, "a peer's car state the host accepted");
                reach_.accepted(state.actor, state.state.position, now_, steps_);
                // The step time is widened to 64 bits before the product, the width in which the
                // route count is given its times.
                routes_.accepted(state.actor, state.state.position, 40u * std::uint64_t{racing_steps_});
                claims_.accepted(state.actor, state.state.position,
                                 session_->timing_started() ? session_->race_clock_ms() : 0);
            }
            fleet.apply_remote_correction(state.actor, state.state, local);
        }
        if (runtime_.state().hosting) {
            // Its race clock runs a step's time a step, and no slower than time passes.
            std::uint64_t const stepped =
                racing_since_ms_ != 0 ? std::max<std::uint64_t>(40u * racing_steps_, now_ - racing_since_ms_)
                                      : 0;
            finish_clock_.require(*runtime_.race(), finish_clock_.raced_ms(now_, stepped));
            // A limit of 0 sets no number of laps, so there is no least time to hold the placed
            // finishers to.
            if (lap_limit_ != 0) {
                require_placed_times_drivable(*runtime_.race(), lap_limit_, claims_.pauses());
            }
            claims_.require(*runtime_.race(), runtime_.state().local_player);
        }
        if (take_linkup_events(runtime_, race, marks_)) {
            results_ = linkup_results(progression_->results(drivers_), &runtime_, fleet);
            require_sound_results();
        }
        return 0;
    });
    // Checked after all events are applied, as one of them may have moved a car to another owner
    // or recorded a finish.
    require_sound_owners();
}

void Mirror::watch(Payload const& event)
{
    if (Gear const* gear = std::get_if<Gear>(&event)) {
        gears_.at(gear->actor) = *gear;
    } else if (VisualDamage const* damage = std::get_if<VisualDamage>(&event)) {
        damages_.at(damage->actor) = *damage;
    } else if (Finish const* finish = std::get_if<Finish>(&event);
               finish && runtime_.state().hosting && !runtime_.owns_actor(finish->actor)) {
        if (laps_to_drive(finish->actor) != 0) {
            std::fprintf(stderr, "fuzz: the host took the finish of car %u with %u laps to drive\n",
                         finish->actor, laps_to_drive(finish->actor));
        }
        fuzz::require(laps_to_drive(finish->actor) == 0,
                      "the host takes a peer's finish only of a car its scene saw drive its laps");
    }
}

void Mirror::require_sound_owners() const
{
    LinkupRace const* lan = runtime_.race();
    for (std::uint32_t actor = 0; actor < fleet_->actor_count(); ++actor) {
        auto const id = static_cast<std::uint8_t>(actor);
        // An actor the participants do not list counts as not finished, which also keeps the index
        // in range.
        bool const finished = actor < lan->participants().size() && lan->participants()[actor].finished;
        fuzz::require(progression_->finished(actor) == finished,
                      "the scene's race holds every finish its LAN race recorded");
        bool const owned = runtime_.owns_actor(id);
        // The player's own finish belongs to this process by definition; for the other cars the
        // progression's mark decides.
        bool const session_owns =
            actor == fleet_->local_actor() || progression_->participant(actor).network_finish_owner();
        if (fleet_->is_authoritative(actor) != owned || session_owns != owned) {
            std::fprintf(stderr,
                         "fuzz: car %u is %sowned, its fleet %sdrives it, its session %sowns its finish\n",
                         actor, owned ? "" : "not ", fleet_->is_authoritative(actor) ? "" : "never ",
                         session_owns ? "" : "never ");
        }
        fuzz::require(fleet_->is_authoritative(actor) == owned && session_owns == owned,
                      "each car is driven, and its finish owned, by the process that owns it");
    }
}

// Call it only with results just made. Rows are compared with the connected participants, as a
// player who left may still stand in the finish order.
void Mirror::require_sound_results() const
{
    LinkupRace const* lan = runtime_.race();
    varn::race::RaceResults const& r = *results_;
    std::vector<std::uint32_t> humans;
    for (RaceParticipant const& p : lan->participants()) {
        if (p.connected) {
            humans.push_back(p.actor);
        }
    }
    std::vector<std::uint32_t> listed;
    for (std::uint32_t row = 0; row < r.actor_count; ++row) {
        listed.push_back(r.rows[row].actor);
    }
    std::vector<std::uint32_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    // Sorting the rows and comparing whole lists catches a missing, doubled or foreign actor at
    // once. The place is tested against the row count before it is used as an index, so a wrong
    // one fails the check instead of throwing.
    bool sound = sorted == humans && r.local_actor == fleet_->local_actor() &&
                 r.local_place < r.actor_count && listed.at(r.local_place) == r.local_actor;
    std::size_t row = 0;
    for (FinishRecord const& f : lan->finish_order()) {
        // A finisher who left uses up no row: with a finish order of 2, 0, 1 and actor 0 gone, the
        // first two rows must be 2 and 1.
        if (!lan->participants().at(f.actor).connected) {
            continue;
        }
        sound =
            sound && row < listed.size() && listed[row] == f.actor && r.rows[row].finish_ms == f.time * 10;
        ++row;
    }
    if (!sound) {
        std::fprintf(stderr, "fuzz: results of %u rows, the local player %u placed %u:", r.actor_count,
                     r.local_actor, r.local_place);
        for (std::uint32_t i = 0; i < r.actor_count; ++i) {
            std::fprintf(stderr, " %u (%u)", r.rows[i].actor, r.rows[i].finish_ms);
        }
        std::fprintf(stderr, "\n");
    }
    fuzz::require(sound, "the results list every human in the race, the finishers in the host's order");
}

// Prepares route data for each car, steps the fleet, then the player's session, then the
// progression, which reads that session. The lap oracles come last, so that they see the laps this
// step completed.
void Mirror::step(LinkupRace const& race)
{
    sim::LinkupFleet& fleet = *fleet_;
    std::uint32_t const count = fleet.actor_count();
    double const lap = test::oval_lap_length();
    double const spacing = lap / test::oval_route_records;
    std::array<std::uint32_t, 16> ring{};
    std::array<std::uint32_t, 16> next{};
    std::array<std::int32_t, 16> distances{};
    std::array<bool, 8> finished{};
    for (std::uint32_t i = 0; i < count; ++i) {
        ring[i] = i;
        double const d = sim::test_oval::oval_position_of(fleet.body_const(i, local_.get())->body()).distance;
        // The record after the one the car is on, wrapping at the end of the lap: at 2.5 spacings
        // it is 3, and on the last record it is 0.
        next[i] = static_cast<std::uint32_t>(d / spacing + 1) % test::oval_route_records;
        // Distances are fixed-point with 16 fractional bits, so 1.5 units become 98,304. The clamp
        // keeps a car at the line just short of a full lap.
        distances[i] = static_cast<std::int32_t>(std::clamp(d, 0.0, lap - 0.01) * 65536);
    }
    for (RaceParticipant const& p : race.participants()) {
        if (p.actor < finished.size()) {
            finished[p.actor] = p.finished;
        }
    }
    // Its own finished car the scene hands to a computer driver it installs; this mirror has none.
    finished.at(fleet.local_actor()) = false;
    must_not_throw("a step of the race fleet", [&] {
        fleet.set_spatial_ring(ring);
        fleet.set_route_distances(distances, static_cast<std::int32_t>(lap * 65536));
        // In a race of one or two laps the player drives flat out, so that it finishes a race of
        // one lap within a script's ticks; in a longer one it keeps a gentler pace.
        double const pace = lap_limit_ <= 2 ? flat_out_pace : 1.2;
        // The program reads the player's hands once a frame: the steps a stalled one catches up all
        // steer as its tick found them.
        if (!input_) {
            input_ = sim::test_oval::scripted_oval_input(local_->body(), pace);
        }
        fleet.step(sim::normal_source_step, local_.get(), *input_, next, finished, local_->start_held(),
                   nullptr);
        if (session_->timing_started()) {
            // The player's own laps, counted as the scene counts them: it publishes its finish once
            // they are done, and the host's reports its race clock.
            session_ms_ = lights_out_ms_ + 40u * racing_steps_;
            // The time is worked out from the step count each time, not added up: lights out at
            // 5,000 ms and 25 racing steps give 6,000.
            session_->advance(session_ms_, local_->body().pose.position, false);
        }
        progression_->advance(40u * racing_steps_, *session_, fleet.actor_positions(local_.get()));
        return 0;
    });
    // Both counts go up before the checks below, which must include the time of the step just
    // driven.
    pace_.step();
    ++steps_;
    for (std::uint32_t i = 0; runtime_.state().hosting && i < count; ++i) {
        // Only peers' cars are held to these limits; the host's own are driven here and not
        // corrected from outside.
        if (!runtime_.owns_actor(static_cast<std::uint8_t>(i))) {
            pace_.require(i, progression_->completed_laps(i), lap, now_);
            claims_.laps(static_cast<std::uint8_t>(i), progression_->completed_laps(i), lap_limit_,
                         session_->timing_started() ? session_->race_clock_ms() : 0);
            varn::race::Session const& copy = progression_->participant(i);
            routes_.counted(static_cast<std::uint8_t>(i), copy.next_point(), copy.route_point_count(),
                            40u * std::uint64_t{racing_steps_});
        }
    }
}

void Mirror::publish()
{
    must_not_throw("publishing", [&] {
        if (runtime_.state().hosting && session_->timing_started()) {
            finish_clock_.report(now_, session_->race_clock_ms()); // as the runtime is told it
        }
        // The player's finish as its session publishes it once its laps are done, or held back
        // for the link's lateness: published then, of the time its laps took.
        auto const own = static_cast<std::uint8_t>(fleet_->local_actor());
        bool const sent = marks_.finish_sent.at(own);
        bool const done = lap_limit_ != 0 && session_->completed_laps() >= lap_limit_;
        // Due time and lap time are fixed once, at the first step after the laps are done, so
        // waiting does not lengthen the claimed time. Laps done at 60,000 ms with 200 ms of
        // lateness go out from 60,200.
        if (!sent && done && !finish_due_ms_) {
            finish_due_ms_ = now_ + finish_late_ms_;
            finish_held_ = session_->total_ms() / 10;
        }
        bool const held = !sent && finish_due_ms_ && finish_late_ms_ != 0;
        // If the runtime refuses the finish, it stays held and is tried again at the next
        // publishing, with the same time.
        bool const published =
            held && now_ >= *finish_due_ms_ && runtime_.publish(Finish{own, finish_held_, 0});
        // A held finish is marked sent while the program's publishing runs, so that it does not send
        // the finish on its own; afterwards it is marked sent only once it went.
        marks_.finish_sent.at(own) = sent || held;
        publish_linkup_state(runtime_, view(), marks_);
        if (held) {
            marks_.finish_sent.at(own) = published;
        }
        // True only in the step in which the finish went, by either way, so the record is written
        // once a race. Without lateness the program's own publishing sent it, and the session's
        // total is taken.
        if (!sent && marks_.finish_sent.at(own)) {
            published_finish_ = held ? finish_held_ : session_->total_ms() / 10;
        }
        for (sim::LinkupActorEvent const& event : fleet_->outgoing_events()) {
            if (event.kind == sim::LinkupActorEventKind::gear_change) {
                // Own cars' events do not come back through the runtime, so they are noted here
                // beside those watch takes from peers.
                gears_.at(event.actor) = Gear{event.actor, event.gear, event.gear_flag};
            } else {
                damages_.at(event.actor) = VisualDamage{event.actor, event.damage};
            }
        }
        return 0;
    });
}

std::uint64_t Mirror::raced_ms() const
{
    // The same sum as the check in consume uses; the two must change together, or callers would be
    // told another limit than the one enforced.
    std::uint64_t const stepped =
        racing_since_ms_ != 0 ? std::max<std::uint64_t>(40u * racing_steps_, now_ - racing_since_ms_) : 0;
    return finish_clock_.raced_ms(now_, stepped);
}

// Needs a built race: it dereferences the fleet, the player's car, the session and the progression
// without a test. Make a new one for each use, as a rebuild replaces them.
LinkupRaceView Mirror::view()
{
    return {
        *fleet_, *local_, *session_, *progression_, fleet_->local_actor(), lap_limit_, track().ground.get()};
}

} // namespace varn::fuzz
