// A LAN session as hostile peers drive it: the runtime as host, with an honest joiner, up to six
// hostile connections, crowds of more from eight addresses and a late joiner, or as a joiner of a
// hostile host, over links that lose and reorder unreliable packets and receivers that stall or go
// silent. Every process races a mirror of the race fleet on the test oval that steps whatever car
// states, controls and events its runtime accepted, taken and published through the scene session's
// own Linkup traffic. Nothing may throw out of a runtime, a step or that traffic; every car state
// accepted and every car after it is applied and after each step keeps every bound a car keeps (a
// rotation over the track, within the band above it, no faster nor spinning faster than a step lets
// it); neither the honest joiner nor the host may lose their session (a stalled receiver gets what it
// was sent late, and a player stalled in a race is never given up for what waits for it); a joiner
// arriving late is seated or told the session is full (and never while a player that vanished holds
// a place); no address holds more than its share of the host's connections; no peer receives more
// roster or pause announcements than a few each host update however many requests the others send;
// the host relays each player's race events in the order they were sent, and takes a peer's finish
// only of a car its scene saw drive its laps; each car is driven, and its finish owned, by the
// process that owns it; each scene's race holds its LAN race's finishes and classifies to results of
// its humans in the host's order; once the links are quiet the honest joiner holds every gear,
// damage, finish and pause the host holds; and a joiner of a host that keeps to the protocol follows
// it into the race and agrees with what it was told.
#include "network/codec.hpp"
#include "network/network_runtime.hpp"
#include "race/race_mode.hpp"
#include "race/race_progression.hpp"
#include "race/session.hpp"
#include "session/linkup/linkup_traffic.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/linkup_fleet.hpp"
#include "simulation/start_placement.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/car_bounds.hpp"
#include "tests/fuzz/network_fuzz/driven_edges.hpp"
#include "tests/fuzz/network_fuzz/finish_clock.hpp"
#include "tests/fuzz/network_fuzz/lap_pace.hpp"
#include "tests/fuzz/network_fuzz/peer_messages.hpp"
#include "tests/fuzz/network_fuzz/script.hpp"
#include "tests/network/memory_network.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace varn::fuzz {
namespace {

using namespace varn::network;
using varn::network::loopback::RawPeer;
namespace sim = varn::simulation;

constexpr std::uint16_t host_port = 7000;
// The program's own timeout: a receiver may stall for seconds before its link times out.
constexpr std::uint32_t session_timeout_ms = 12000;
// Far beyond the time an input may cover, so that only what the peers send decides the session.
constexpr std::uint32_t loading_timeout_ms = 600000;
constexpr std::size_t command_limit = 4000;
constexpr std::size_t tick_limit = 600;
// A race of one or two laps runs longer, so that a car driven near the speed bound from the lights
// finishes its laps: a lap of the test oval takes about 480 steps at the bound.
constexpr std::size_t short_race_tick_limit = 1500;
// How long the honest joiner's program may stop and keep its place however full the lobby, from
// its first second after joining on (a program loading after a restart stops so).
constexpr std::uint64_t honest_stall_ms = 5000;
constexpr std::uint64_t honest_early_stall_ms = 5000;
constexpr std::uint64_t honest_present_after_ms = 1100;
// How long the host's program may stop with every player keeping its place.
constexpr std::uint64_t host_stall_ms = 5000;
// A joined connection from which nothing came for this long, counting only the time the host
// listened, has vanished: a waiting joiner is never told the session is full while one holds a
// place. A player vanishes only after a stall no player keeps its place through (past 5 s of its
// own, with the host's patience for a round trip); one silent as soon as it joined, sooner, where
// its address holds another such one (the host also counts as ghosts those of an address that lost
// a player lately, which this harness does not follow).
constexpr std::uint64_t vanished_present_ms = 8500;
constexpr std::uint64_t vanished_ghost_ms = 2500;
// A player the host heard from a second after it joined has proved present.
constexpr std::uint64_t proved_present_ms = 1000;
// What the host may have heard of a peer: its last word reaches the host's next service, up to a
// gap the host counts as listening later.
constexpr std::uint64_t hearing_slack_ms = 250;
// The addresses of the processes: the host, the honest joiner, the late joiner's own and the ones
// the hostile connections and crowds share.
constexpr char const* host_address = "127.0.0.1";
constexpr char const* honest_address = "127.0.0.2";
constexpr char const* late_address = "127.0.0.3";
std::string hostile_address(std::size_t index)
{
    return "127.0.0." + std::to_string(4 + index % 3);
}
// The addresses crowds come from: the hostile ones, and five more.
std::string crowd_address(std::size_t index)
{
    return index % 8 < 3 ? hostile_address(index % 8) : "127.0.1." + std::to_string(index % 8);
}
// A host's connections that one address holds at most, joined or not.
constexpr std::size_t address_share = 24;
// Crowd members at most: more than the host's slots.
constexpr std::size_t crowd_limit = 200;

// The race scene of one process: built when its runtime's race loads, stepped every tick of the
// race, fed with what the runtime accepted and publishing the cars the process owns. Its race
// bookkeeping takes the finishes and the classification as the session's does, and throws as it
// would for any it could not.
class Mirror {
  public:
    explicit Mirror(NetworkRuntime& runtime) : runtime_(runtime) {}

    void tick(std::uint64_t now)
    {
        now_ = now;
        LinkupRace const* race = runtime_.race();
        if (race == nullptr) {
            fleet_.reset();
            return;
        }
        if (!fleet_ || race->generation() != generation_) {
            build(*race);
        }
        consume();
        require_sound_fleet("a car after what its runtime accepted was applied");
        race = runtime_.race();
        if (race == nullptr || race->generation() != generation_) {
            return;
        }
        racing_steps_ += race->phase() == race_racing ? 1 : 0;
        if (race->phase() == race_grid && ++grid_steps_ == 3) {
            // The start lights are out: the clock runs.
            must_not_throw("begin_racing", [&] { return runtime_.begin_racing(); });
            local_->set_start_hold(false);
            racing_since_ms_ = now;
        }
        if ((race->phase() == race_grid || race->phase() == race_racing) && !race->paused()) {
            step(*race);
            require_sound_fleet("a car after a step");
            publish();
        }
    }

    sim::Motion const* body(std::uint8_t actor) const
    {
        return fleet_ && actor < fleet_->actor_count() ? fleet_->body_const(actor, local_.get()) : nullptr;
    }

    // The latest gear and damage of each actor this race: taken from the runtime, or published.
    std::optional<Gear> const& gear(std::uint8_t actor) const { return gears_.at(actor); }
    std::optional<VisualDamage> const& damage(std::uint8_t actor) const { return damages_.at(actor); }
    std::uint32_t generation() const noexcept { return fleet_ ? generation_ : 0; }

    // The player finishes: its own car's finish, as the session publishes it once its laps are done,
    // which takes at least `laps_ms` from the start.
    bool finish(std::uint64_t now, std::uint64_t laps_ms)
    {
        LinkupRace const* race = runtime_.race();
        if (!fleet_ || race == nullptr || race->generation() != generation_ || race->phase() != race_racing ||
            now - racing_since_ms_ < laps_ms) {
            return false;
        }
        auto const own = static_cast<std::uint8_t>(fleet_->local_actor());
        bool const published = must_not_throw("a finish", [&] {
            return runtime_.publish(Finish{own, 4 * racing_steps_, 0});
        });
        marks_.finish_sent.at(own) = marks_.finish_sent.at(own) || published;
        return published;
    }

    // The laps the scene's copy of a car has left to drive.
    std::uint32_t laps_to_drive(std::uint8_t actor) const
    {
        auto const done = static_cast<std::uint32_t>(std::max(0, progression_->completed_laps(actor)));
        return lap_limit_ - std::min(lap_limit_, done);
    }

    // Takes what the runtime accepted since the last step, as the next tick would first.
    void take()
    {
        LinkupRace const* race = runtime_.race();
        if (fleet_ && race != nullptr && race->generation() == generation_) {
            consume();
        }
    }

  private:
    // Every car of the fleet: the steps keep the bounds of what they were given.
    void require_sound_fleet(char const* what) const
    {
        if (!fleet_) {
            return;
        }
        for (std::uint32_t actor = 0; actor < fleet_->actor_count(); ++actor) {
            sim::BodyState const& body = fleet_->body_const(actor, local_.get())->body();
            std::string const which =
                std::string(what) + (runtime_.state().hosting ? " on the host" : " on a joiner") + ", car " +
                std::to_string(actor) +
                (runtime_.owns_actor(static_cast<std::uint8_t>(actor)) ? " (its own)" : "");
            require_sound_car(body.pose.position, body.pose.rows, body.velocity, body.angular_velocity,
                              which.c_str());
        }
    }

    void build(LinkupRace const& race)
    {
        SessionState const& lan = runtime_.state();
        generation_ = race.generation();
        grid_steps_ = 0;
        racing_since_ms_ = 0;
        pace_.begin(now_);
        gears_ = {};
        damages_ = {};
        racing_steps_ = 0;
        marks_ = {};
        results_.reset();
        auto const humans = static_cast<std::uint32_t>(lan.roster.size());
        sim::LinkupFleetRoster roster;
        roster.humans = humans;
        roster.host = lan.hosting;
        std::uint32_t local_actor = 0;
        for (RaceParticipant const& entry : race.participants()) {
            if (entry.player_id == lan.local_player) {
                local_actor = entry.actor;
            }
            if (entry.actor < humans) {
                RosterEntry const& player = lan.roster[entry.actor];
                roster.members.push_back({player.car, player.profile, player.manual});
            } else {
                roster.members.push_back({entry.actor, 2, false});
            }
        }
        roster.grid = race.grid();
        roster.local_actor = local_actor;
        std::uint32_t slot = 0;
        while (slot < roster.grid.size() && roster.grid[slot] != local_actor) {
            ++slot;
        }
        Track const& t = track();
        damage_ = std::make_unique<sim::DamageContext>(*t.surface, &t.oval.barriers, false,
                                                       sim::DamagePersistentState{});
        roughness_ = sim::SurfaceRoughness{};
        random_ = SourceRandom{21};
        must_not_throw("building the race fleet", [&] {
            sim::BodyPose pose;
            std::uint32_t const car = roster.members.at(local_actor).car;
            sim::place_initial_body(pose, *t.surface, sim::grid_slot_placement(t.sgrid, slot), car, nullptr,
                                    true);
            local_ = std::make_unique<sim::Motion>(*t.surface, pose, car, false, 1, false, damage_.get(),
                                                   &roughness_, &t.oval.barriers, false);
            fleet_.emplace(t.surface.get(), t.sgrid, t.oval.points, t.setup, 1, &random_, std::move(roster),
                           damage_.get(), &roughness_, &t.oval.barriers, race.hosting());
        });
        std::uint32_t const lap_limit = lan.settings.laps;
        lap_limit_ = lap_limit;
        must_not_throw("the race's bookkeeping", [&] {
            sim::RaceGrid order{};
            for (std::uint32_t g = 0; g < order.size(); ++g) {
                order[g] = g < race.grid().size() ? race.grid()[g] : g;
            }
            auto const actors = static_cast<std::uint32_t>(race.participants().size());
            session_.emplace(t.oval.points, false, varn::race::RaceMode::linkup, lap_limit);
            progression_.emplace(t.oval.points, lap_limit, local_actor, order, actors,
                                 varn::race::RaceMode::linkup);
            drivers_ = t.setup;
            drivers_.player_actor = local_actor;
            own_linkup_finishes(runtime_, view());
            return 0;
        });
        must_not_throw("check_states_over", [&] {
            runtime_.check_states_over(t.surface);
            return 0;
        });
        must_not_throw("report_loaded", [&] { return runtime_.report_loaded(); });
    }

    // What the race scene takes from the runtime before each step: the session's handling of each
    // event, watched on its way, and the car states, each checked before the fleet takes it.
    void consume()
    {
        sim::LinkupFleet& fleet = *fleet_;
        sim::Motion* const local = local_.get();
        LinkupRaceView const race = view();
        must_not_throw("taking what the runtime accepted", [&] {
            while (std::optional<Payload> event = runtime_.take_event()) {
                watch(*event);
                apply_linkup_event(runtime_, race, *event);
            }
            for (Controls const& controls : runtime_.take_controls()) {
                fleet.apply_remote_controls(controls.actor, controls.controls, local);
            }
            for (ActorState const& state : runtime_.take_actor_states()) {
                require_sound_state(state.state, "an accepted car state");
                fleet.apply_remote_correction(state.actor, state.state, local);
            }
            if (runtime_.state().hosting && racing_since_ms_ != 0) {
                // Its race clock runs a step's time a step, and no slower than time passes.
                require_finishes_within_clock(
                    runtime_.race()->finish_order(),
                    std::max<std::uint64_t>(40u * racing_steps_, now_ - racing_since_ms_));
            }
            if (take_linkup_events(runtime_, race, marks_)) {
                results_ = linkup_results(progression_->results(drivers_), &runtime_, fleet);
                require_sound_results();
            }
            return 0;
        });
        require_sound_owners();
    }

    // An event as the scene takes it: the latest gear and dent of each car, and on the host a peer's
    // finish only of a car its scene has seen drive all its laps.
    void watch(Payload const& event)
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

    // Each car is driven by the process the runtime says owns it, and its race session owns its finish
    // exactly then: a departed player's car goes to the host. The scene's race has every finish the
    // LAN race recorded.
    void require_sound_owners() const
    {
        LinkupRace const* lan = runtime_.race();
        for (std::uint32_t actor = 0; actor < fleet_->actor_count(); ++actor) {
            auto const id = static_cast<std::uint8_t>(actor);
            bool const finished = actor < lan->participants().size() && lan->participants()[actor].finished;
            fuzz::require(progression_->finished(actor) == finished,
                          "the scene's race holds every finish its LAN race recorded");
            bool const owned = runtime_.owns_actor(id);
            bool const session_owns =
                actor == fleet_->local_actor() || progression_->participant(actor).network_finish_owner();
            if (fleet_->is_authoritative(actor) != owned || session_owns != owned) {
                std::fprintf(
                    stderr, "fuzz: car %u is %sowned, its fleet %sdrives it, its session %sowns its finish\n",
                    actor, owned ? "" : "not ", fleet_->is_authoritative(actor) ? "" : "never ",
                    session_owns ? "" : "never ");
            }
            fuzz::require(fleet_->is_authoritative(actor) == owned && session_owns == owned,
                          "each car is driven, and its finish owned, by the process that owns it");
        }
    }

    // The results of a classified race: every human the race still lists, once each, the finishers
    // first in the host's order with its times, and the local player's place.
    void require_sound_results() const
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
        bool sound = sorted == humans && r.local_actor == fleet_->local_actor() &&
                     r.local_place < r.actor_count && listed.at(r.local_place) == r.local_actor;
        std::size_t row = 0;
        for (FinishRecord const& f : lan->finish_order()) {
            if (!lan->participants().at(f.actor).connected) {
                continue;
            }
            sound = sound && row < listed.size() && listed[row] == f.actor &&
                    r.rows[row].finish_ms == f.time * 10;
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

    void step(LinkupRace const& race)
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
            double const d =
                sim::test_oval::oval_position_of(fleet.body_const(i, local_.get())->body()).distance;
            next[i] = static_cast<std::uint32_t>(d / spacing + 1) % test::oval_route_records;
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
            sim::DriverInput const input = sim::test_oval::scripted_oval_input(local_->body(), 1.2);
            fleet.step(sim::normal_source_step, local_.get(), input, next, finished, local_->start_held(),
                       nullptr);
            progression_->advance(40u * racing_steps_, *session_, fleet.actor_positions(local_.get()));
            return 0;
        });
        pace_.step();
        for (std::uint32_t i = 0; runtime_.state().hosting && i < count; ++i) {
            if (!runtime_.owns_actor(static_cast<std::uint8_t>(i))) {
                pace_.require(i, progression_->completed_laps(i), lap, now_);
            }
        }
    }

    // What the race scene publishes after each step; the gears and dents of its own cars it holds.
    void publish()
    {
        must_not_throw("publishing", [&] {
            publish_linkup_state(runtime_, view(), marks_);
            for (sim::LinkupActorEvent const& event : fleet_->outgoing_events()) {
                if (event.kind == sim::LinkupActorEventKind::gear_change) {
                    gears_.at(event.actor) = Gear{event.actor, event.gear, event.gear_flag};
                } else {
                    damages_.at(event.actor) = VisualDamage{event.actor, event.damage};
                }
            }
            return 0;
        });
    }

    LinkupRaceView view()
    {
        return {*fleet_, *local_, *session_, *progression_, fleet_->local_actor(), lap_limit_};
    }

    NetworkRuntime& runtime_;
    std::uint32_t generation_ = 0;
    std::uint32_t grid_steps_ = 0;
    std::unique_ptr<sim::DamageContext> damage_;
    sim::SurfaceRoughness roughness_;
    SourceRandom random_{21};
    std::unique_ptr<sim::Motion> local_;
    std::optional<sim::LinkupFleet> fleet_;
    std::array<std::optional<Gear>, 8> gears_;
    std::array<std::optional<VisualDamage>, 8> damages_;
    std::optional<varn::race::Session> session_;
    std::optional<varn::race::RaceProgression> progression_;
    std::uint32_t racing_steps_ = 0;
    std::uint64_t racing_since_ms_ = 0;
    std::uint64_t now_ = 0;
    sim::QualifyingSetup drivers_;
    LinkupRaceMarks marks_;
    std::optional<varn::race::RaceResults> results_;
    std::uint32_t lap_limit_ = 0;
    LapPace pace_;
};

// How many announcements of a kind one peer may receive for each update of the host and what the
// host's player did beside it, however many requests the others sent: a roster at the update's end
// and two from a race start (the roster it names and the racers'); a player status and a pause for
// the peers' pause requests and one each for the host's own, a status for every car's load, and a
// status and a pause for every departure.
struct Announcements {
    static constexpr std::size_t rosters = 3;
    static constexpr std::size_t statuses = 2 + 2 * 8;
    static constexpr std::size_t pauses = 2 + 8;
};

// A hostile connection's receiving side: stalled (taking nothing, not even what frees its host's
// queue, and silent) until a tick, and what it had received at its last pump.
struct Receiver {
    std::size_t stalled_until = 0;
    std::size_t pumped_at = 0;
    std::uint64_t stalled_since_ms = 0;
    std::uint64_t stalled_since_listened = 0; // the host's listening time then
    bool stalled_in_race = false;             // the host raced through the whole of the stall so far
    // Since it came back from a stall in a race, taking what waited for it, until its next stall.
    bool catching_up = false;
    std::uint64_t stalled_for_ms = 0;
    std::size_t ends_before_stall = 0;
    // Its last pump at which it had not joined: the host let it join later.
    std::uint64_t unjoined_pump_ms = 0;
    std::uint64_t last_race_ms = 0;
    // Where along the centre line its last driven state put its car, in which race.
    std::optional<double> driven;
    std::uint32_t driven_generation = 0;
    std::uint8_t next_gear = 1;
    std::size_t knocks = 0;
    VisualDamage damage{};
    std::size_t rosters = 0;
    std::size_t statuses = 0;
    std::size_t pauses = 0;

    // After a pump at `tick`: what came since the last is within the bound of the updates between.
    void take(RawPeer const& peer, std::size_t tick)
    {
        std::size_t const updates = std::max<std::size_t>(1, tick - pumped_at);
        std::size_t const got_rosters = peer.received(Kind::roster) - rosters;
        std::size_t const got_statuses = peer.received(Kind::player_status) - statuses;
        std::size_t const got_pauses = peer.received(Kind::pause) - pauses;
        if (got_rosters > Announcements::rosters * updates ||
            got_statuses > Announcements::statuses * updates ||
            got_pauses > Announcements::pauses * updates) {
            std::fprintf(stderr,
                         "fuzz: in %zu updates a peer received %zu rosters, %zu statuses, %zu pauses\n",
                         updates, got_rosters, got_statuses, got_pauses);
            fuzz::require(false, "a peer receives a few announcements each update, however many requests");
        }
        pumped_at = tick;
        rosters += got_rosters;
        statuses += got_statuses;
        pauses += got_pauses;
    }
};

// The link faults of an input: how often unreliable packets are lost and overtake one another.
void set_faults(Script& script, MemoryNetwork& network)
{
    std::uint8_t const faults = script.u8();
    network.set_faults({static_cast<std::uint8_t>((faults & 0x0F) * 4),
                        static_cast<std::uint8_t>((faults >> 4) * 8), 1u + script.u8()});
}

// A process that stands still until a time. However many stalls follow one another, it stops no
// longer than the longest it may from when the first of them began.
struct Stall {
    std::uint64_t until = 0;
    std::uint64_t began = 0;

    bool running(std::uint64_t now) const noexcept { return now >= until; }
    // When the stall going on at `now` began: now, unless one is on.
    std::uint64_t begin(std::uint64_t now) noexcept
    {
        began = now < until ? began : now;
        return began;
    }
    // Stops the process for `ms` more, no longer than `longest` after the stall began.
    void extend(std::uint64_t now, std::uint64_t longest, std::uint64_t ms) noexcept
    {
        until = std::max(until, std::min(began + longest, now + ms));
    }
};

// A joiner that arrives while the host is in its lobby, from an address of its own or one the
// hostile connections share, and never readies.
struct LateJoiner {
    std::unique_ptr<NetworkRuntime> runtime;
    bool seated = false;
    // From an address of its own: one that shares a crowd's may be made way for, as any of the
    // crowd's unjoined connections may, so only this one is owed an answer.
    bool own_address = true;
    std::uint64_t since_ms = 0;
    // How long the host had stood still when it asked: a host that stands still for longer than
    // one stall while it waits may answer after its connect window has closed.
    std::uint64_t host_stopped_ms = 0;
    // Its clock behind the others': a join reads the steady clock for its deadline, which the
    // input's ticks have run ahead of.
    std::uint64_t behind_ms = 0;
    // Its program takes this long to answer its connection, well within the quarter of a second the
    // host grants a connection to ask: until then it stands still.
    static constexpr std::uint64_t answer_ms = 150;
};

// The runtime hosts; an honest joiner and one to six hostile connections join it, crowds of
// connections arrive from the hostile addresses and a late joiner may try to join.
void run_host(Script& script)
{
    auto network = std::make_shared<MemoryNetwork>();
    set_faults(script, *network);
    std::uint64_t now = clock_ms();
    NetworkRuntime host(session_timeout_ms, loading_timeout_ms, host_address, network->factory());
    NetworkRuntime honest(session_timeout_ms, loading_timeout_ms, honest_address, network->factory());
    host.host(host_port, request("HOST"));
    honest.join({host_address, host_port}, request("HONEST"));
    Mirror host_scene(host);
    Mirror honest_scene(honest);
    // What the host relays of the others' race events reaches the honest joiner in each sender's own
    // order: every car's gears, dents and finish as they were sent.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> relayed; // generation, sender: sequence
    network->tap(honest_address, [&](std::uint8_t channel, std::vector<std::uint8_t> const& bytes) {
        DecodeResult const decoded = channel == 0 ? decode(bytes.data(), bytes.size()) : DecodeResult{};
        if (!decoded.message || decoded.message->sender == host.state().local_player ||
            !(std::holds_alternative<Gear>(decoded.message->payload) ||
              std::holds_alternative<VisualDamage>(decoded.message->payload) ||
              std::holds_alternative<Finish>(decoded.message->payload))) {
            return;
        }
        Message const& m = *decoded.message;
        auto const [last, first] = relayed.try_emplace({m.generation, m.sender}, m.sequence);
        bool const in_order = first || static_cast<std::int32_t>(m.sequence - last->second) > 0;
        if (!in_order) {
            std::fprintf(stderr, "fuzz: the host relayed message %u of player %u after its message %u\n",
                         m.sequence, m.sender, last->second);
        }
        fuzz::require(in_order, "the host relays each player's race events in the order they were sent");
        last->second = m.sequence;
    });
    struct Untap {
        MemoryNetwork& network;
        ~Untap() { network.tap(honest_address, {}); }
    } const untap{*network};
    std::vector<std::unique_ptr<RawPeer>> hostile;
    std::vector<Receiver> receivers;
    // Connections that say no more than a join; some go silent once they have joined, as a
    // program that vanishes would.
    struct Member {
        std::unique_ptr<RawPeer> peer;
        bool vanishes = false;
        std::uint64_t silent_since = 0; // when it vanished
        std::uint64_t silent_since_listened = 0;
        std::uint64_t unjoined_pump_ms = 0; // its last pump before it had joined
        std::string address;
    };
    std::vector<Member> crowd;
    LateJoiner late;
    auto const open_peer = [&](bool join, std::string const& address) {
        return std::make_unique<RawPeer>(network->open({address, 0, 1, session_timeout_ms, 64}), host_port,
                                         fingerprint, join);
    };
    auto const arrive = [&](int count, std::string const& address, bool join, bool vanishes) {
        for (int n = count; n > 0 && crowd.size() < crowd_limit; --n) {
            crowd.push_back({open_peer(join, address), vanishes, 0, 0, 0, address});
        }
    };

    std::size_t ticks = 0;
    Stall honest_stall;                // the joiner's process takes nothing while it lasts
    Stall host_stall;                  // the host's, likewise
    std::uint64_t host_stopped_ms = 0; // how long the host has stood still in all
    // The time the host's endpoint has listened, as it counts a peer's silence.
    auto const listened = [&] { return network->listening_ms(host_port); };
    // How long a player that joined after `joined_ms` (the host's time) and was last heard when the
    // host had listened `last_listened_ms` has been silent, in the time the host listened, and
    // whether the host owes it a ghost's patience at most: it cannot have heard from it a second
    // after it joined (the host may have stood still between).
    struct Silence {
        std::string address;
        std::uint64_t ms = 0;
        bool fresh = false;
    };
    auto const silence = [&](std::string address, std::uint64_t joined_ms, std::uint64_t last_listened_ms) {
        std::uint64_t const silent = listened() - std::min(listened(), last_listened_ms);
        std::uint64_t const joined_for = now - std::min(now, joined_ms);
        bool const maybe_present =
            joined_for >= proved_present_ms + (silent > hearing_slack_ms ? silent - hearing_slack_ms : 0);
        return Silence{std::move(address), silent, !maybe_present};
    };
    // A joined hostile connection silent long enough to have vanished.
    auto const vanished = [&] {
        auto const& roster = host.state().roster;
        auto const seated = [&](RawPeer const& peer) {
            return peer.player() != 0 && std::any_of(roster.begin(), roster.end(), [&](RosterEntry const& e) {
                       return e.player_id == peer.player();
                   });
        };
        std::vector<Silence> silent;
        for (std::size_t i = 0; i < hostile.size(); ++i) {
            Receiver const& receiver = receivers[i];
            if (hostile[i] && seated(*hostile[i]) && !hostile[i]->closed() &&
                ticks < receiver.stalled_until) {
                silent.push_back(
                    silence(hostile_address(i), receiver.unjoined_pump_ms, receiver.stalled_since_listened));
            }
        }
        for (Member const& m : crowd) {
            if (m.silent_since != 0 && seated(*m.peer)) {
                silent.push_back(silence(m.address, m.unjoined_pump_ms, m.silent_since_listened));
            }
        }
        auto const ghost = [](Silence const& s) { return s.fresh && s.ms >= vanished_ghost_ms; };
        return std::any_of(silent.begin(), silent.end(), [&](Silence const& s) {
            auto const together = [&](Silence const& other) {
                return ghost(other) && other.address == s.address;
            };
            return s.ms >= vanished_present_ms ||
                   (ghost(s) && std::count_if(silent.begin(), silent.end(), together) >= 2);
        });
    };
    auto const check_late = [&] {
        if (!late.runtime) {
            return;
        }
        SessionState const& state = late.runtime->state();
        late.seated = late.seated || state.phase == phase_lobby;
        if (state.phase != phase_failed) {
            return;
        }
        bool const full = state.error == end_reason_text(EndReason::full);
        bool const answered = late.seated ? state.error == end_reason_text(EndReason::without_you)
                                          : full || state.error == end_reason_text(EndReason::started);
        bool const owed = late.own_address && host_stopped_ms - late.host_stopped_ms <= host_stall_ms + 500;
        if ((!answered && owed) || (full && vanished())) {
            std::fprintf(
                stderr,
                "fuzz: after %zu ticks the late joiner, %s for %llu ms, failed: %s; the host is %s with %zu "
                "players, %zu in the crowd\n",
                ticks, late.seated ? "seated" : "waiting",
                static_cast<unsigned long long>(now - late.since_ms), state.error.c_str(),
                std::string(phase_name(host.state().phase)).c_str(), host.state().roster.size(),
                crowd.size());
        }
        fuzz::require(answered || !owed, "a late joiner is seated, or told the session is full");
        fuzz::require(!(full && vanished()),
                      "no joiner is turned away while a player who vanished holds a place");
        late.runtime.reset();
    };
    auto const tick = [&](std::uint64_t ms) {
        now += ms;
        ++ticks;
        bool const honest_runs = honest_stall.running(now);
        bool const host_runs = host_stall.running(now);
        host_stopped_ms += host_runs ? 0 : ms;
        if (host_runs) {
            must_not_throw("the host's update", [&] { host.update(now); });
        }
        if (honest_runs) {
            must_not_throw("the joiner's update", [&] { honest.update(now); });
        }
        if (late.runtime && now >= late.since_ms + LateJoiner::answer_ms) {
            must_not_throw("the late joiner's update", [&] { late.runtime->update(now - late.behind_ms); });
        }
        bool const racing = host.race() != nullptr;
        for (std::size_t i = 0; i < hostile.size(); ++i) {
            if (!hostile[i]) {
                continue;
            }
            Receiver& receiver = receivers[i];
            if (ticks < receiver.stalled_until) {
                receiver.stalled_in_race = receiver.stalled_in_race && racing;
                continue;
            }
            bool const was_stalled = receiver.stalled_since_ms != 0;
            hostile[i]->pump(now);
            hostile[i]->flush();
            receiver.unjoined_pump_ms = hostile[i]->player() == 0 ? now : receiver.unjoined_pump_ms;
            receiver.take(*hostile[i], ticks);
            if (was_stalled) {
                receiver.catching_up = receiver.stalled_in_race;
                receiver.stalled_for_ms = now - receiver.stalled_since_ms;
                receiver.stalled_since_ms = 0;
            }
            if (receiver.catching_up) {
                // A player stalled in a race, never so long that its link timed out, is sent what
                // waited for it, over as many pumps as that takes: the host never gives it up for
                // what it queued.
                bool const given_up = hostile[i]->end_reason() == EndReason::timed_out &&
                                      hostile[i]->received(Kind::session_end) == receiver.ends_before_stall;
                if (given_up) {
                    std::fprintf(
                        stderr, "fuzz: after %zu ticks a player stalled for %llu ms in a race was given up\n",
                        ticks, static_cast<unsigned long long>(receiver.stalled_for_ms));
                }
                fuzz::require(!given_up, "a player stalled in a race keeps its place");
            }
        }
        for (Member& member : crowd) {
            if (member.silent_since == 0) {
                member.peer->pump(now);
                member.unjoined_pump_ms = member.peer->player() == 0 ? now : member.unjoined_pump_ms;
                member.silent_since = member.vanishes && member.peer->player() != 0 ? now : 0;
                member.silent_since_listened = listened();
            }
        }
        std::erase_if(crowd, [](Member const& member) { return member.peer->closed(); });
        if (host_runs) {
            host_scene.tick(now);
        }
        if (honest_runs) {
            honest_scene.tick(now);
        }
        if (honest.state().phase == phase_failed || host.state().phase == phase_failed) {
            std::fprintf(stderr, "fuzz: after %zu ticks the host is %s (%s), the joiner %s (%s)\n", ticks,
                         std::string(phase_name(host.state().phase)).c_str(), host.state().error.c_str(),
                         std::string(phase_name(honest.state().phase)).c_str(), honest.state().error.c_str());
        }
        fuzz::require(host.state().phase != phase_failed, "the host keeps its session");
        fuzz::require(honest.state().phase != phase_failed, "the honest joiner is never ended");
        for (auto const& [address, held] : network->held_by_address(host_port)) {
            if (held > address_share) {
                std::fprintf(stderr,
                             "fuzz: after %zu ticks address %08x holds %zu of the host's connections\n",
                             ticks, address, held);
            }
            fuzz::require(held <= address_share,
                          "no address holds more than its share of the host's connections");
        }
        check_late();
    };
    auto const stall = [&](std::size_t i, std::size_t until) {
        Receiver& receiver = receivers[i];
        if (ticks >= receiver.stalled_until) {
            receiver.catching_up = false;
            receiver.stalled_since_ms = now;
            receiver.stalled_since_listened = listened();
            receiver.stalled_in_race = host.race() != nullptr && hostile[i] && hostile[i]->race_started() &&
                                       !hostile[i]->closed() && !hostile[i]->end_reason();
            receiver.ends_before_stall = hostile[i] ? hostile[i]->received(Kind::session_end) : 0;
        }
        receiver.stalled_until = std::max(receiver.stalled_until, until);
    };
    for (int i = 0; i < 20 && honest.state().phase != phase_lobby; ++i) {
        tick(5);
    }
    fuzz::require(honest.state().phase == phase_lobby, "the honest joiner joins");
    std::uint64_t const honest_joined_ms = now;
    for (int n = 1 + script.u8() % 6; n > 0; --n) {
        hostile.push_back(open_peer(script.u8() % 4 != 0, hostile_address(hostile.size())));
        receivers.push_back({0, ticks});
    }
    must_not_throw("set_ready", [&] { return honest.set_ready(true) && host.set_ready(true); });

    auto const peer_body = [&](RawPeer const& peer) { return host_scene.body(peer.actor()); };
    // A racer's next driven state: carried on from its last one by `steps` steps at `scale` of the
    // speed bound (the speed itself never above it), on the ground or thrown up as well.
    auto const driven = [&](Receiver& receiver, sim::NetworkBodyState const& base, bool thrown, double scale,
                            std::uint64_t steps) {
        std::uint32_t const generation = host.race() != nullptr ? host.race()->generation() : 0;
        double const speed = speed_limit * std::min(scale, 1.0) * 0.96;
        DrivenEdge edge{0, thrown ? speed * 0.8 : speed, thrown ? speed * 0.6 : 0, 0};
        edge.height =
            thrown ? std::max(0.0, band_top * scale * 0.9 - edge.lift * edge.lift / (2 * gravity)) : 0;
        double const travelled = edge.speed * std::max(scale, 1.0) * static_cast<double>(steps);
        bool const going = receiver.driven && receiver.driven_generation == generation;
        receiver.driven = going ? *receiver.driven + travelled : distance_along(base);
        receiver.driven_generation = generation;
        return driven_state(base, *receiver.driven, edge, [](double x, double z, double y) {
            auto const fixed = [](double v) { return static_cast<std::int32_t>(std::lround(v * 65536)); };
            std::optional<std::int32_t> const face =
                track().surface->height_nearest(fixed(x), fixed(z), fixed(y));
            return face ? *face / 65536.0 : test::oval_ground(x, z);
        });
    };
    // A player's hands: at most ten lobby choices or pauses a second.
    struct Hands {
        std::uint64_t idle_until = 0;
        bool act(std::uint64_t now)
        {
            bool const may = now >= idle_until;
            idle_until = may ? now + 100 : idle_until;
            return may;
        }
    };
    Hands host_hands;
    Hands honest_hands;
    auto const honest_laps_seen = [&] {
        LinkupRace const* race = host.race();
        std::optional<std::uint8_t> const actor =
            race != nullptr ? race->find_participant(honest.state().local_player) : std::nullopt;
        return actor && host_scene.generation() == race->generation() &&
               host_scene.laps_to_drive(*actor) == 0;
    };
    auto const honest_acts = [&] { return honest_stall.running(now) && honest_hands.act(now); };
    auto const host_acts = [&] { return host_stall.running(now) && host_hands.act(now); };
    auto const tick_budget = [&] {
        return host.state().settings.laps <= 2 ? short_race_tick_limit : tick_limit;
    };
    for (std::size_t command = 0; command < command_limit && ticks < tick_budget() && !script.done();
         ++command) {
        std::uint8_t const op = script.u8();
        std::size_t const index = op / 16 % hostile.size();
        RawPeer* peer = hostile[index].get();
        if (peer != nullptr && op % 16 >= 3 && op % 16 <= 8 && ticks < receivers[index].stalled_until) {
            // A stalled receiver that sends is heard: the host takes what it sent at its next service.
            receivers[index].stalled_since_listened = listened();
        }
        switch (op % 16) {
        case 0:
        case 1:
            tick(1 + script.u8() % 48);
            break;
        case 2: {
            // The joiner's process, for up to the stall it survives, or a hostile receiver, for up
            // to long past the link's timeout, stalls: what it is sent piles up in the host's queue
            // to it, and the host hears nothing from it. Or the host's process stalls (12 modulo
            // 16), for up to 5 s: what its peers send waits for it.
            std::uint8_t const whom = script.u8();
            std::uint8_t const length = script.u8();
            if (whom % 16 == 12) {
                // The host's process stands still, as long as its players keep their places.
                host_stall.begin(now);
                host_stall.extend(now, host_stall_ms, (1 + length % 64) * 80u);
            } else if (whom % 2 == 0) {
                bool const present = honest_stall.begin(now) >= honest_joined_ms + honest_present_after_ms;
                std::uint64_t const longest = present ? honest_stall_ms : honest_early_stall_ms;
                honest_stall.extend(now, longest, (1 + length % 64) * 80u);
            } else {
                stall(index, ticks + (whom & 2 ? (1 + length) * 4u : 1 + length % 64));
            }
            break;
        }
        case 3:
        case 4:
            if (peer != nullptr) {
                send_payload(script, *peer, make_payload(script, *peer, peer_body(*peer)), 1);
            }
            break;
        case 5:
            if (peer != nullptr) {
                Payload const payload = make_payload(script, *peer, peer_body(*peer));
                send_payload(script, *peer, payload, 1 + script.u8());
            }
            break;
        case 6:
            if (peer != nullptr) {
                std::uint8_t const channel = script.u8() % 3;
                std::vector<std::uint8_t> bytes = script.take(script.u8() % 64 + 1);
                peer->send_raw(bytes, channel, channel == 2 ? 0x100u + script.u8() % 8 : 0);
            }
            break;
        case 7:
            if (peer != nullptr) {
                // A message the codec would make, with bytes of it changed.
                refused_or_read([&] {
                    std::vector<std::uint8_t> bytes =
                        encode(Message{peer->generation(), peer->player(), peer->next_sequence(),
                                       make_payload(script, *peer, peer_body(*peer))});
                    for (int n = script.u8() % 4; n > 0; --n) {
                        bytes[script.u16() % bytes.size()] ^= script.u8();
                    }
                    peer->send_raw(bytes, 0);
                });
            }
            break;
        case 8:
            if (peer != nullptr) {
                behave(*peer, peer_body(*peer));
            }
            break;
        case 9: {
            // The players race for a while: every hostile one that runs shifts its car's gear as
            // often as a driver may and sends its state, the clock moving 40 ms a tick, and (bit 7
            // of the length) every racer's car takes a knock each fourth tick, within what its
            // budget lets it send, every other one just before its gear change. The pace may put
            // each state's speed, spin, height, depth below the ground or the shortfall of a row's
            // length (its top three bits: 1 to 5) at eighths of what a received state may have (the
            // low five bits, 1/8 to 10 times it; 0 for 17/8, so that any edge is one change away).
            // Or (top bits 6) each state carries the car along the track at that share of the speed
            // bound, never faster than the bound but further than it drives when the share is
            // above one, or (7) moves it so with a share of that speed upward and the height the
            // band allows for it, at that share of the band.
            std::uint8_t const length = script.u8();
            int const count = 1 + length % 128;
            bool const knocks = (length & 0x80) != 0;
            std::uint8_t const pace = script.u8();
            int const bound = pace >> 5;
            int const edge = bound >= 1 && bound <= 5 ? bound - 1 : -1;
            bool const drives = bound >= 6;
            double const scale = (1 + ((pace & 0x1F) * 5 / 2 + 16) % 80) / 8.0;
            for (int n = count; n > 0 && ticks < tick_budget(); --n) {
                for (std::size_t i = 0; i < hostile.size(); ++i) {
                    RawPeer* racer = hostile[i].get();
                    Receiver& receiver = receivers[i];
                    if (racer == nullptr || racer->player() == 0 || !racer->race_started() ||
                        ticks < receiver.stalled_until || now < receiver.last_race_ms + 40) {
                        continue;
                    }
                    std::uint64_t const steps =
                        receiver.last_race_ms != 0
                            ? std::max<std::uint64_t>(1, (now - receiver.last_race_ms) / 40)
                            : 1;
                    receiver.last_race_ms = now;
                    receiver.next_gear = static_cast<std::uint8_t>(receiver.next_gear % 5 + 1);
                    refused_or_read([&] {
                        bool const knock = knocks && n % 4 == 0;
                        bool const dent_first = knock && receiver.knocks % 2 == 1;
                        auto const dent = [&] {
                            // One more part dented, until every part is as dented as a part gets.
                            std::uint8_t& level = receiver.damage.levels[receiver.knocks++ % 17];
                            level = static_cast<std::uint8_t>(std::min(3, level + 1));
                            receiver.damage.actor = racer->actor();
                            racer->send(receiver.damage);
                        };
                        if (dent_first) {
                            dent();
                        }
                        racer->send(Gear{racer->actor(), receiver.next_gear, false});
                        if (knock && !dent_first) {
                            dent();
                        }
                        if (sim::Motion const* body = peer_body(*racer)) {
                            sim::NetworkBodyState state = body->network_state();
                            if (drives) {
                                state = driven(receiver, state, bound == 7, scale, steps);
                            } else if (edge >= 0) {
                                receiver.driven.reset();
                                state = edge_state(state, edge, scale, n % 3);
                            } else {
                                receiver.driven.reset();
                            }
                            racer->send(ActorState{racer->actor(), state}, 2, 0x100u + racer->actor());
                        }
                    });
                }
                tick(40);
            }
            break;
        }
        case 10: {
            std::uint8_t const how = script.u8();
            if ((how & 0x80) == 0) {
                // A hostile connection goes without a word, or comes back.
                auto& slot = hostile[index];
                slot = slot ? nullptr : open_peer((how & 1) != 0, hostile_address(index));
                receivers[index] = {0, ticks};
            } else if ((how & 0x40) != 0) {
                // A late joiner, from an address of its own or a hostile one.
                if (!late.runtime && host.state().phase == phase_lobby) {
                    std::string const address = how & 0x20 ? hostile_address(how) : late_address;
                    late.runtime = std::make_unique<NetworkRuntime>(session_timeout_ms, loading_timeout_ms,
                                                                    address, network->factory());
                    late.runtime->join({host_address, host_port}, request("LATE"));
                    late.seated = false;
                    late.own_address = (how & 0x20) == 0;
                    late.since_ms = now;
                    late.host_stopped_ms = host_stopped_ms;
                    late.behind_ms = now - std::min(now, clock_ms());
                    // Amid a crowd arriving with it: four connections for each of the low four
                    // bits' count, from five addresses, silent or (0x10) asking to join.
                    for (int n = 0; n < (how & 0x0F) * 4; ++n) {
                        arrive(1, crowd_address(3 + n % 5), (how & 0x10) != 0, false);
                    }
                }
            } else {
                // A crowd of connections from one address (the first three the hostile ones'),
                // silent or asking to join, and gone without a word once joined.
                arrive(1 + (how & 0x07) * 6, crowd_address(how >> 5), (how & 0x10) != 0, (how & 0x08) != 0);
            }
            break;
        }
        case 11:
            if (honest_acts()) {
                must_not_throw("the joiner's lobby", [&] {
                    return script.flag() ? honest.select_car(script.u8() % 10, script.flag())
                                         : honest.set_ready(script.flag());
                });
            }
            break;
        case 12:
            if (!host_acts()) {
                break;
            }
            must_not_throw("the host's lobby", [&] {
                return script.flag() ? host.select_car(script.u8() % 10, script.flag())
                                     : host.set_settings(lobby_settings(script));
            });
            break;
        case 13: {
            // The host starts when the honest joiner is ready: one who is not is left out.
            auto const& roster = host.state().roster;
            bool const honest_ready = std::any_of(roster.begin(), roster.end(), [&](RosterEntry const& e) {
                return e.player_id == honest.state().local_player && e.ready;
            });
            if (!host_acts()) {
                break;
            }
            if (honest_ready && host.can_start_race()) {
                std::vector<std::uint8_t> grid;
                for (std::size_t i = 0; i < roster.size(); ++i) {
                    if (roster[i].ready) {
                        grid.push_back(static_cast<std::uint8_t>(grid.size()));
                    }
                }
                must_not_throw("start_race", [&] { return host.start_race(script.u32(), grid); });
            }
            must_not_throw("set_ready", [&] {
                return host.set_ready(true) && (!honest_acts() || honest.set_ready(true));
            });
            break;
        }
        case 14:
            must_not_throw("return_to_lobby", [&] { return host_acts() && host.return_to_lobby(); });
            break;
        default: {
            std::uint8_t const what = script.u8();
            bool const by_host = script.flag();
            if ((what & 6) == 6) {
                // The player has driven its laps: the joiner's take longer than the host may stand
                // still, so that its finish never reaches a host still at its grid, and end where the
                // host's scene has seen its car drive them all; the host's may reach a joiner at its
                // grid.
                static_cast<void>(by_host ? host_acts() && host_scene.finish(now, 0)
                                          : honest_acts() && honest_laps_seen() &&
                                                honest_scene.finish(now, host_stall_ms + 500));
                break;
            }
            must_not_throw("a pause", [&] {
                bool const paused = (what & 1) != 0;
                return by_host ? host_acts() && host.publish(Pause{paused})
                               : honest_acts() && honest.publish(Pause{paused});
            });
            break;
        }
        }
    }

    // The links go quiet: nobody stalls and nothing more is sent. Then the honest joiner holds
    // every gear and damage the host holds of the cars it does not drive, the host's finish order
    // and its pause.
    honest_stall.until = 0;
    host_stall.until = 0;
    for (Receiver& receiver : receivers) {
        receiver.stalled_until = 0;
    }
    for (int i = 0; i < 40; ++i) {
        tick(25);
    }
    // A joiner still waiting is answered within its connect window: a place, or that the session
    // is full.
    for (int i = 0; i < 340 && late.runtime && !late.seated; ++i) {
        tick(40);
    }
    // What the host's scene published last reaches the joiner.
    now += 25;
    must_not_throw("the host's update", [&] { host.update(now); });
    must_not_throw("the joiner's update", [&] { honest.update(now); });
    honest_scene.take();
    LinkupRace const* ours = host.race();
    LinkupRace const* theirs = honest.race();
    if (ours == nullptr || theirs == nullptr || ours->generation() != theirs->generation() ||
        host_scene.generation() != ours->generation() || honest_scene.generation() != theirs->generation() ||
        theirs->phase() < race_racing) {
        return;
    }
    fuzz::require(theirs->finish_order() == ours->finish_order(), "the joiner holds the host's finish order");
    fuzz::require(theirs->paused() == ours->paused(), "the joiner and the host agree on the pause");
    std::optional<std::uint8_t> const own = theirs->find_participant(honest.state().local_player);
    for (RaceParticipant const& car : ours->participants()) {
        if ((car.player_id != 0 && !car.connected) || (own && car.actor == *own)) {
            continue;
        }
        if (honest_scene.gear(car.actor) != host_scene.gear(car.actor) ||
            honest_scene.damage(car.actor) != host_scene.damage(car.actor)) {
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

// The runtime joins a host that the input plays: a script of the host's side of the protocol,
// broken by what the input adds. The joiner never holds a roster, settings or race the host did
// not send, its phases only move on (or back to the lobby from a race), and while the host keeps
// to the protocol it keeps its session and, once told all of it, races.
void run_client(Script& script)
{
    auto network = std::make_shared<MemoryNetwork>();
    set_faults(script, *network);
    std::uint64_t now = clock_ms();
    std::unique_ptr<Transport> host = network->open({"127.0.0.1", host_port, 4, session_timeout_ms, 64});
    NetworkRuntime client(session_timeout_ms, loading_timeout_ms, "127.0.0.1", network->factory());
    client.join({"127.0.0.1", host_port}, request("CLIENT"));
    Mirror scene(client);
    std::uint32_t const generation = 1 + script.u32() % 0xFFFFFFF0u;
    std::uint32_t link = 0;
    std::uint32_t sequence = 0;
    std::size_t next_step = 0;
    std::size_t ticks = 0;

    // What the host's side sent: rosters and settings by revision, race starts by generation.
    std::multimap<std::uint32_t, std::vector<RosterEntry>> rosters_sent;
    std::multimap<std::uint32_t, LobbySettings> settings_sent;
    std::multimap<std::uint32_t, std::vector<std::uint8_t>> grids_sent;
    bool honest_host = true; // nothing but the protocol's steps so far
    auto const send_bytes = [&](std::vector<std::uint8_t> const& bytes, std::uint8_t channel) {
        if (host->send(link, channel, bytes.data(), bytes.size(), channel == 2 ? 0x100u : 0) !=
            SendStatus::queued) {
            return false;
        }
        DecodeResult const decoded = decode(bytes.data(), bytes.size());
        if (decoded.message) {
            Message const& m = *decoded.message;
            if (auto const* roster = std::get_if<Roster>(&m.payload)) {
                rosters_sent.emplace(roster->revision, roster->entries);
            } else if (auto const* settings = std::get_if<LobbySettings>(&m.payload)) {
                settings_sent.emplace(settings->revision, *settings);
            } else if (auto const* start = std::get_if<RaceStart>(&m.payload)) {
                grids_sent.emplace(m.generation, start->grid);
            }
        }
        return true;
    };
    auto const send = [&](Message const& message, std::uint8_t channel) {
        bool sent = false;
        refused_or_read([&] { sent = send_bytes(encode(message), channel); });
        return sent;
    };
    auto const from_host = [&](std::uint32_t gen, Payload payload, std::uint8_t channel = 0) {
        return send(Message{gen, 1, ++sequence, std::move(payload)}, channel);
    };
    std::vector<RosterEntry> const roster{{1, "HOST", 0, false, true, 2}, {2, "CLIENT", 0, false, true, 2}};
    bool loaded = false; // the joiner's Loaded has come
    bool computer_cars = false;
    std::optional<Message> joiner_finish; // the first the joiner sent
    bool host_finished = false;
    bool joiner_placed = false;
    std::uint32_t places = 0;
    // The honest host's side, one message a step; a step goes again when its link was not up, and
    // the grid waits for the joiner's load.
    auto const host_step = [&] {
        bool sent = true;
        if (next_step >= 4 && next_step <= 5 && !loaded) {
            return;
        }
        switch (next_step) {
        case 0:
            sent = from_host(generation, JoinAccept{2, 1, 1, 1});
            break;
        case 1:
            sent = from_host(generation, Roster{1, roster});
            break;
        case 2:
            computer_cars = script.flag();
            sent = from_host(generation, LobbySettings{1, 0, 0, 3, computer_cars, script.flag()});
            break;
        case 3: {
            // Both players, then the computer's cars when the settings have them.
            std::vector<std::uint8_t> grid{1, 0};
            for (std::uint8_t actor = 2; computer_cars && actor < 8; ++actor) {
                grid.push_back(actor);
            }
            sent = from_host(generation + 1, RaceStart{1, 1, script.u32(), grid});
            break;
        }
        case 4:
            sent = from_host(generation + 1, PlayerStatus{3, 0});
            break;
        case 5:
            sent = from_host(generation + 1, GridReady{});
            break;
        default:
            // The host's car finishes first; the joiner's finish, once it came, is placed and
            // relayed back to it as its sender sent it.
            if (!host_finished) {
                host_finished = from_host(generation + 1, Finish{0, 6000, places + 1});
                places += host_finished ? 1 : 0;
            } else if (joiner_finish && !joiner_placed) {
                Finish const& finish = std::get<Finish>(joiner_finish->payload);
                joiner_placed = send(Message{generation + 1, 2, joiner_finish->sequence,
                                             Finish{finish.actor, finish.time, places + 1}},
                                     0);
                places += joiner_placed ? 1 : 0;
            } else if (sim::Motion const* body = scene.body(0)) {
                from_host(generation + 1, ActorState{0, body->network_state()}, 2);
            }
            return;
        }
        next_step += sent ? 1 : 0;
    };

    SessionPhase phase = phase_connecting;
    auto const agrees = [&] {
        SessionState const& s = client.state();
        if (s.phase == phase_failed) {
            if (honest_host) {
                std::fprintf(stderr, "fuzz: after %zu ticks the joiner failed: %s\n", ticks, s.error.c_str());
            }
            fuzz::require(!honest_host, "a joiner of a host that keeps to the protocol keeps its session");
            return;
        }
        bool const back_to_lobby = s.phase == phase_lobby && phase >= phase_loading;
        fuzz::require(s.phase >= phase || back_to_lobby, "the joiner's phases only move on");
        phase = s.phase;
        if (s.phase < phase_lobby) {
            return;
        }
        fuzz::require(s.local_player == 2 && s.host_player == 1, "the joiner holds the ids it was given");
        auto const sent = [](auto const& record, std::uint32_t key, auto const& value) {
            auto const [from, to] = record.equal_range(key);
            return std::any_of(from, to, [&](auto const& e) { return e.second == value; });
        };
        fuzz::require(sent(rosters_sent, s.roster_revision, s.roster),
                      "the joiner holds a roster the host sent");
        fuzz::require(sent(settings_sent, s.settings.revision, s.settings),
                      "the joiner holds settings the host sent");
        if (LinkupRace const* race = client.race()) {
            fuzz::require(race->generation() == s.generation &&
                              sent(grids_sent, race->generation(), race->grid()),
                          "the joiner races a start the host sent");
        }
    };
    auto const tick = [&](std::uint64_t ms) {
        now += ms;
        ++ticks;
        must_not_throw("the joiner's update", [&] { client.update(now); });
        for (TransportEvent const& event : host->service(now)) {
            if (event.kind == event_connected) {
                link = event.connection;
            } else if (event.kind == event_received) {
                DecodeResult const decoded = decode(event.bytes.data(), event.bytes.size());
                loaded =
                    loaded || (decoded.message && std::holds_alternative<Loaded>(decoded.message->payload));
                if (decoded.message && std::holds_alternative<Finish>(decoded.message->payload) &&
                    !joiner_finish) {
                    joiner_finish = *decoded.message;
                }
            }
        }
        host->flush_mailboxes();
        scene.tick(now);
        agrees();
    };

    for (std::size_t command = 0; command < command_limit && ticks < tick_limit && !script.done();
         ++command) {
        std::uint8_t const op = script.u8();
        switch (op % 8) {
        case 0:
        case 1:
            tick(1 + script.u8() % 48);
            break;
        case 2:
        case 3:
            host_step();
            break;
        case 4: {
            // A car's state or gear near what the host would send, stamped near its numbers.
            honest_host = false;
            std::uint8_t const actor = script.u8() % 9;
            sim::Motion const* body = scene.body(actor);
            std::uint32_t const gen = generation + script.u8() % 3 - 1;
            std::uint8_t const channel = script.u8() % 4 == 0 ? script.u8() % 3 : 0;
            std::uint32_t const sender = script.u8() % 3;
            Payload payload = Gear{actor, static_cast<std::uint8_t>(script.u8() % 8), script.flag()};
            if (script.flag()) {
                payload = ActorState{actor, nearby_state(script, body != nullptr ? body->network_state()
                                                                                 : sim::NetworkBodyState{})};
            }
            send(Message{gen, sender, ++sequence, std::move(payload)}, channel);
            break;
        }
        case 5: {
            honest_host = false;
            std::uint8_t const channel = script.u8() % 3;
            send_bytes(script.take(script.u8() % 64 + 1), channel);
            break;
        }
        case 6:
            honest_host = false;
            from_host(generation + script.u8() % 2, Pause{script.flag()});
            break;
        default:
            if (LinkupRace const* race = client.race(); race != nullptr && race->phase() == race_racing) {
                // Racing, the player has driven its laps.
                scene.finish(now, 0);
                break;
            }
            must_not_throw("the joiner's lobby", [&] {
                return script.flag() ? client.set_ready(script.flag())
                                     : client.select_car(script.u8() % 10, false);
            });
            break;
        }
    }
    if (honest_host && next_step == 6) {
        // Told the whole protocol, the joiner races within a few steps, or has seen the race end.
        auto const racing = [&] {
            return client.state().phase == phase_racing || client.state().phase == phase_results;
        };
        for (int i = 0; i < 10 && !racing(); ++i) {
            tick(40);
        }
        fuzz::require(racing(), "a joiner of a host that keeps to the protocol races");
    }
}

} // namespace
} // namespace varn::fuzz

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::Script script({data, size});
    if (script.u8() % 4 == 0) {
        varn::fuzz::run_client(script);
    } else {
        varn::fuzz::run_host(script);
    }
    return 0;
}
