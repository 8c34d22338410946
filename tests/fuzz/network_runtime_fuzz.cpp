// A LAN session as hostile peers drive it: the runtime as host, with an honest joiner and up to
// six hostile connections, or as a joiner of a hostile host. Every process races a mirror of the
// race fleet on the test oval that steps whatever car states, controls and events its runtime
// accepted, as the race scene does. Nothing may throw out of a runtime, nothing a runtime accepted
// may make a step throw, and neither the honest joiner nor the host may lose their session.
#include "network/codec.hpp"
#include "network/linkup_fleet.hpp"
#include "network/network_runtime.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/start_placement.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/network/memory_network.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <cstdio>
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

constexpr std::uint32_t fingerprint = 0xF00D;
constexpr std::uint16_t host_port = 7000;
constexpr std::uint32_t session_timeout_ms = 4000;
// Far beyond the time an input may cover, so that only what the peers send decides the session.
constexpr std::uint32_t loading_timeout_ms = 600000;
constexpr std::size_t command_limit = 400;
constexpr std::size_t tick_limit = 240;

// The input, read in order; zeros past its end.
class Script {
  public:
    explicit Script(Bytes bytes) : bytes_(bytes) {}
    bool done() const noexcept { return at_ >= bytes_.size(); }
    std::uint8_t u8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint32_t u32() { return u16() | std::uint32_t{u16()} << 16; }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool flag() { return (u8() & 1) != 0; }
    std::vector<std::uint8_t> take(std::size_t n)
    {
        n = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
        std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                      bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return out;
    }

  private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

[[noreturn]] void fault(char const* what, std::exception const& error)
{
    std::fprintf(stderr, "fuzz: %s threw: %s\n", what, error.what());
    std::abort();
}

// A call into a runtime or a step of the fleet; an exception out of it is a fault.
template <class Call> auto must_not_throw(char const* what, Call&& call)
{
    try {
        return call();
    } catch (std::exception const& error) {
        fault(what, error);
    }
}

// Grid slots one behind the other on the oval's first straight.
std::array<scene::SgridRecord, 32> oval_sgrid()
{
    std::array<scene::SgridRecord, 32> sgrid{};
    auto const heading = static_cast<std::uint16_t>(test::oval_start(0.0).heading);
    for (std::size_t g = 0; g < 16; ++g) {
        std::int32_t const z = -12 * 65536 * static_cast<std::int32_t>(g);
        sgrid[g] = {246 * 65536, z, 254 * 65536, z, heading, 0};
    }
    return sgrid;
}

// What every race of every input shares and never changes.
struct Track {
    Track()
    {
        for (sim::QualifyingDriver& d : setup.drivers) {
            d.record = sim::test_oval::OvalFixture::driver_data().row;
        }
        setup.distributions = sim::test_oval::OvalFixture::driver_data().variations;
    }
    sim::test_oval::OvalFixture oval;
    std::shared_ptr<HpcSurface const> surface = std::make_shared<HpcSurface const>(oval.surface);
    std::array<scene::SgridRecord, 32> sgrid = oval_sgrid();
    sim::QualifyingSetup setup;
};

Track const& track()
{
    static Track const* const shared = new Track();
    return *shared;
}

// The race scene of one process: built when its runtime's race loads, stepped every tick of the
// race, fed with what the runtime accepted and publishing the cars the process owns.
class Mirror {
  public:
    explicit Mirror(NetworkRuntime& runtime) : runtime_(runtime) {}

    void tick()
    {
        LinkupRace const* race = runtime_.race();
        if (race == nullptr) {
            fleet_.reset();
            return;
        }
        if (!fleet_ || race->generation() != generation_) {
            build(*race);
        }
        consume();
        race = runtime_.race();
        if (race == nullptr || race->generation() != generation_) {
            return;
        }
        if (race->phase() == race_grid && ++grid_steps_ == 3) {
            // The start lights are out: the clock runs.
            must_not_throw("begin_racing", [&] { return runtime_.begin_racing(); });
            local_->set_start_hold(false);
        }
        if ((race->phase() == race_grid || race->phase() == race_racing) && !race->paused()) {
            step(*race);
            publish();
        }
    }

    sim::Motion const* body(std::uint8_t actor) const
    {
        return fleet_ && actor < fleet_->actor_count() ? fleet_->body_const(actor, local_.get()) : nullptr;
    }

  private:
    void build(LinkupRace const& race)
    {
        SessionState const& lan = runtime_.state();
        generation_ = race.generation();
        grid_steps_ = 0;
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
        must_not_throw("check_states_over", [&] {
            runtime_.check_states_over(t.surface);
            return 0;
        });
        must_not_throw("report_loaded", [&] { return runtime_.report_loaded(); });
    }

    // What the race scene takes from the runtime before each step.
    void consume()
    {
        sim::LinkupFleet& fleet = *fleet_;
        sim::Motion* const local = local_.get();
        must_not_throw("taking what the runtime accepted", [&] {
            while (std::optional<Payload> event = runtime_.take_event()) {
                std::visit(
                    [&](auto const& message) {
                        using Message = std::decay_t<decltype(message)>;
                        if constexpr (std::is_same_v<Message, Gear>) {
                            if (!fleet.is_authoritative(message.actor)) {
                                fleet.apply_remote_gear(message.actor, message.gear, message.flag, local);
                            }
                        } else if constexpr (std::is_same_v<Message, ActorConnection>) {
                            if (!message.connected && message.actor != fleet.local_actor()) {
                                fleet.take_over(message.actor, false, local);
                            }
                        } else if constexpr (std::is_same_v<Message, VisualDamage>) {
                            if (!fleet.is_authoritative(message.actor)) {
                                fleet.apply_remote_visual_damage(message.actor, message.levels, local);
                            }
                        }
                    },
                    *event);
            }
            for (Controls const& controls : runtime_.take_controls()) {
                if (!fleet.is_authoritative(controls.actor) && fleet.is_active_human(controls.actor)) {
                    fleet.apply_remote_controls(controls.actor, controls.controls, local);
                }
            }
            for (ActorState const& state : runtime_.take_actor_states()) {
                if (!fleet.is_authoritative(state.actor)) {
                    fleet.apply_remote_correction(state.actor, state.state, local);
                }
            }
            return 0;
        });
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
        must_not_throw("a step of the race fleet", [&] {
            fleet.set_spatial_ring(ring);
            fleet.set_route_distances(distances, static_cast<std::int32_t>(lap * 65536));
            sim::DriverInput const input = sim::test_oval::scripted_oval_input(local_->body(), 1.2);
            fleet.step(sim::normal_source_step, local_.get(), input, next, finished, local_->start_held(),
                       nullptr);
            return 0;
        });
    }

    // What the race scene publishes after each step.
    void publish()
    {
        sim::LinkupFleet const& fleet = *fleet_;
        must_not_throw("publishing", [&] {
            for (std::uint32_t actor = 0; actor < fleet.actor_count(); ++actor) {
                auto const id = static_cast<std::uint8_t>(actor);
                if (!runtime_.owns_actor(id)) {
                    continue;
                }
                sim::Motion const& body = *fleet.body_const(actor, local_.get());
                if (actor == fleet.local_actor()) {
                    runtime_.publish_controls(id, body.network_controls());
                }
                runtime_.publish_actor_state(id, body.network_state());
            }
            for (sim::LinkupActorEvent const& event : fleet.outgoing_events()) {
                if (event.kind == 0) {
                    runtime_.publish(Gear{event.actor, event.gear, event.gear_flag});
                } else {
                    runtime_.publish(VisualDamage{event.actor, event.damage});
                }
            }
            return 0;
        });
    }

    NetworkRuntime& runtime_;
    std::uint32_t generation_ = 0;
    std::uint32_t grid_steps_ = 0;
    std::unique_ptr<sim::DamageContext> damage_;
    sim::SurfaceRoughness roughness_;
    SourceRandom random_{21};
    std::unique_ptr<sim::Motion> local_;
    std::optional<sim::LinkupFleet> fleet_;
};

JoinRequest request(std::string name)
{
    return JoinRequest{fingerprint, std::move(name), 0, false, 2};
}

void add(std::int32_t& value, std::int32_t delta)
{
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(delta));
}

// A car state near `base` (an actor's body as a mirror has it), a few fields moved by the input.
sim::NetworkBodyState nearby_state(Script& script, sim::NetworkBodyState state)
{
    for (int n = script.u8() % 4; n > 0; --n) {
        std::int32_t const size = static_cast<std::int8_t>(script.u8());
        std::int32_t const delta = size * (1 << (script.u8() % 24));
        switch (script.u8() % 6) {
        case 0:
            add(state.position[script.u8() % 3], delta);
            break;
        case 1:
            add(state.velocity[script.u8() % 3], delta);
            break;
        case 2:
            add(state.angular_velocity[script.u8() % 3], delta);
            break;
        case 3:
            add(state.orientation[script.u8() % 9], delta);
            break;
        case 4:
            state.engine_speed += static_cast<std::uint32_t>(delta);
            break;
        default:
            state.steering_angle = static_cast<std::uint16_t>(state.steering_angle + delta);
            break;
        }
    }
    return state;
}

// A payload of any kind with fields from the input, near what a peer in `peer`'s place would send;
// the encoder refuses what breaks a field's rule.
Payload make_payload(Script& script, RawPeer const& peer, sim::Motion const* body)
{
    std::uint8_t const actor = script.flag() ? peer.actor() : script.u8() % 9;
    switch (script.u8() % 20) {
    case 0:
        return request(script.flag() ? "EVIL" : "");
    case 1:
        return JoinAccept{script.u8(), script.u8(), peer.roster_revision(), peer.settings_revision()};
    case 2:
        return SessionEnd{static_cast<std::uint8_t>(script.u8() % 12)};
    case 3: {
        Roster roster{peer.roster_revision() + script.u8() % 3, {}};
        for (int n = 1 + script.u8() % 8; n > 0; --n) {
            roster.entries.push_back(RosterEntry{script.u8() % 10u, "R", 0, false, script.flag(), 2});
        }
        return roster;
    }
    case 4:
        return LobbySettings{peer.settings_revision() + script.u8() % 3,
                             static_cast<std::uint8_t>(script.u8() % 10),
                             static_cast<std::uint8_t>(script.u8() % 6),
                             3,
                             script.flag(),
                             script.flag()};
    case 5:
        return CarChoice{static_cast<std::uint8_t>(script.u8() % 10), script.flag()};
    case 6:
        return Ready{peer.settings_revision() + script.u8() % 2, peer.roster_revision() + script.u8() % 2,
                     script.flag()};
    case 7: {
        RaceStart start{peer.roster_revision(), peer.settings_revision(), script.u32(), {}};
        for (std::uint8_t n = 1 + script.u8() % 8, i = 0; i < n; ++i) {
            start.grid.push_back(i);
        }
        return start;
    }
    case 8:
        return Leave{};
    case 9:
        return Loaded{};
    case 10:
        return GridReady{};
    case 11: {
        sim::NetworkControls controls = body != nullptr ? body->network_controls() : sim::NetworkControls{};
        if (script.flag()) {
            controls.throttle = script.u32() % 0x10001u;
            controls.flags = script.u32() & ~sim::network_controls_forbidden_flags;
        }
        return Controls{actor, controls};
    }
    case 12:
        return ActorState{
            actor, nearby_state(script, body != nullptr ? body->network_state() : sim::NetworkBodyState{})};
    case 13:
        return Gear{actor, static_cast<std::uint8_t>(script.u8() % 8), script.flag()};
    case 14:
        return Finish{actor, script.u32() % (max_finish_time + 1), script.u8() % 9u};
    case 15:
        return Pause{script.flag()};
    case 16:
        return ActorConnection{actor, script.flag()};
    case 17: {
        VisualDamage damage{actor, {}};
        for (std::uint8_t& level : damage.levels) {
            level = script.u8() % 4;
        }
        return damage;
    }
    case 18:
        return ReturnToLobby{};
    default:
        return PlayerStatus{script.u8(), script.u8()};
    }
}

// Sends one message from `peer`: stamped as the peer would or with the input's numbers, on the
// input's channel, `copies` times. The encoder's refusals are the input's own mistakes.
void send_payload(Script& script, RawPeer& peer, Payload const& payload, std::size_t copies)
{
    std::uint8_t const channel = script.u8() % 4 == 0 ? script.u8() % 3 : 0;
    std::uint32_t const key = channel == 2 ? 0x100u + peer.actor() : 0;
    bool const forged = script.u8() % 8 == 0;
    std::uint32_t const generation = forged ? peer.generation() + static_cast<std::int8_t>(script.u8()) : 0;
    std::uint32_t const sender = forged ? script.u8() % 10 : 0;
    refused_or_read([&] {
        for (std::size_t i = 0; i < copies; ++i) {
            if (forged) {
                peer.send_stamped(Message{generation, sender, peer.next_sequence(), payload}, channel, key);
            } else {
                peer.send(payload, channel, key);
            }
        }
    });
}

// The next step of the protocol that a player in `peer`'s place would take.
void behave(RawPeer& peer, sim::Motion const* body)
{
    if (peer.player() == 0) {
        return;
    }
    refused_or_read([&] {
        if (!peer.race_started()) {
            peer.send(Ready{peer.settings_revision(), peer.roster_revision(), true});
        } else {
            peer.send(Loaded{});
            if (body != nullptr) {
                peer.send(ActorState{peer.actor(), body->network_state()}, 2, 0x100u + peer.actor());
            }
        }
    });
}

// The runtime hosts; an honest joiner and one to six hostile connections join it.
void run_host(Script& script)
{
    auto network = std::make_shared<MemoryNetwork>();
    std::uint64_t now = clock_ms();
    NetworkRuntime host(session_timeout_ms, loading_timeout_ms, "127.0.0.1", network->factory());
    NetworkRuntime honest(session_timeout_ms, loading_timeout_ms, "127.0.0.1", network->factory());
    host.host(host_port, request("HOST"));
    honest.join({"127.0.0.1", host_port}, request("HONEST"));
    Mirror host_scene(host);
    Mirror honest_scene(honest);
    std::vector<std::unique_ptr<RawPeer>> hostile;
    auto const open_hostile = [&](bool join) {
        return std::make_unique<RawPeer>(network->open({"127.0.0.1", 0, 1, session_timeout_ms, 64}),
                                         host_port, fingerprint, join);
    };

    std::size_t ticks = 0;
    auto const tick = [&](std::uint64_t ms) {
        now += ms;
        ++ticks;
        must_not_throw("the host's update", [&] { host.update(now); });
        must_not_throw("the joiner's update", [&] { honest.update(now); });
        for (auto& peer : hostile) {
            if (peer) {
                peer->pump(now);
                peer->flush();
            }
        }
        host_scene.tick();
        honest_scene.tick();
        if (honest.state().phase == phase_failed || host.state().phase == phase_failed) {
            std::fprintf(stderr, "fuzz: after %zu ticks the host is %s (%s), the joiner %s (%s)\n", ticks,
                         std::string(phase_name(host.state().phase)).c_str(), host.state().error.c_str(),
                         std::string(phase_name(honest.state().phase)).c_str(), honest.state().error.c_str());
        }
        fuzz::require(host.state().phase != phase_failed, "the host keeps its session");
        fuzz::require(honest.state().phase != phase_failed, "the honest joiner is never ended");
    };
    for (int i = 0; i < 20 && honest.state().phase != phase_lobby; ++i) {
        tick(5);
    }
    fuzz::require(honest.state().phase == phase_lobby, "the honest joiner joins");
    for (int n = 1 + script.u8() % 6; n > 0; --n) {
        hostile.push_back(open_hostile(script.u8() % 4 != 0));
    }
    must_not_throw("set_ready", [&] { return honest.set_ready(true) && host.set_ready(true); });

    auto const peer_body = [&](RawPeer const& peer) { return host_scene.body(peer.actor()); };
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
    auto const honest_acts = [&] { return honest_hands.act(now); };
    auto const host_acts = [&] { return host_hands.act(now); };
    for (std::size_t command = 0; command < command_limit && ticks < tick_limit && !script.done();
         ++command) {
        std::uint8_t const op = script.u8();
        RawPeer* peer = hostile[op / 16 % hostile.size()].get();
        switch (op % 16) {
        case 0:
        case 1:
        case 2:
            tick(1 + script.u8() % 48);
            break;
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
        case 9:
            if (peer != nullptr) {
                behave(*peer, peer_body(*peer));
            }
            break;
        case 10: {
            // A hostile connection goes without a word, or comes back.
            auto& slot = hostile[op / 16 % hostile.size()];
            slot = slot ? nullptr : open_hostile(script.flag());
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
                return script.flag()
                           ? host.select_car(script.u8() % 10, script.flag())
                           : host.set_settings(LobbySettings{0, static_cast<std::uint8_t>(script.u8() % 10),
                                                             static_cast<std::uint8_t>(script.u8() % 6), 3,
                                                             script.flag(), script.flag()});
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
                    grid.push_back(static_cast<std::uint8_t>(i));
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
        default:
            must_not_throw("a pause", [&] {
                bool const paused = script.flag();
                bool const by_host = script.flag();
                return by_host ? host_acts() && host.publish(Pause{paused})
                               : honest_acts() && honest.publish(Pause{paused});
            });
            break;
        }
    }
}

// The runtime joins a host that the input plays: a script of the host's side of the protocol,
// broken by what the input adds.
void run_client(Script& script)
{
    auto network = std::make_shared<MemoryNetwork>();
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

    auto const send = [&](Message const& message, std::uint8_t channel) {
        refused_or_read([&] {
            std::vector<std::uint8_t> const bytes = encode(message);
            host->send(link, channel, bytes.data(), bytes.size(), channel == 2 ? 0x100u : 0);
        });
    };
    auto const from_host = [&](std::uint32_t gen, Payload payload, std::uint8_t channel = 0) {
        send(Message{gen, 1, ++sequence, std::move(payload)}, channel);
    };
    std::vector<RosterEntry> const roster{{1, "HOST", 0, false, true, 2}, {2, "CLIENT", 0, false, true, 2}};
    // The honest host's side, one message a step.
    auto const host_step = [&] {
        switch (next_step++) {
        case 0:
            return from_host(generation, JoinAccept{2, 1, 1, 1});
        case 1:
            return from_host(generation, Roster{1, roster});
        case 2:
            return from_host(generation, LobbySettings{1, 0, 0, 3, script.flag(), script.flag()});
        case 3:
            return from_host(generation + 1, RaceStart{1, 1, script.u32(), {1, 0}});
        case 4:
            return from_host(generation + 1, PlayerStatus{3, 0});
        case 5:
            return from_host(generation + 1, GridReady{});
        default:
            if (sim::Motion const* body = scene.body(0)) {
                from_host(generation + 1, ActorState{0, body->network_state()}, 2);
            }
            --next_step;
        }
    };
    auto const tick = [&](std::uint64_t ms) {
        now += ms;
        ++ticks;
        must_not_throw("the joiner's update", [&] { client.update(now); });
        for (TransportEvent const& event : host->service(now)) {
            if (event.kind == event_connected) {
                link = event.connection;
            }
        }
        host->flush_mailboxes();
        scene.tick();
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
            std::uint8_t const channel = script.u8() % 3;
            std::vector<std::uint8_t> const bytes = script.take(script.u8() % 64 + 1);
            host->send(link, channel, bytes.data(), bytes.size(), channel == 2 ? 0x100u : 0);
            break;
        }
        case 6:
            from_host(generation + script.u8() % 2, Pause{script.flag()});
            break;
        default:
            must_not_throw("the joiner's lobby", [&] {
                return script.flag() ? client.set_ready(script.flag())
                                     : client.select_car(script.u8() % 10, false);
            });
            break;
        }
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
