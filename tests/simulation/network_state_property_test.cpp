#include "simulation/body_vector.hpp"
#include "simulation/car_contacts.hpp"
#include "simulation/drivable_ground.hpp"
#include "simulation/network_ground_check.hpp"
#include "simulation/network_state_check.hpp"
#include "simulation/source_step.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Every state that the cars' own steps produce in a long race with tumbles, jumps, gaps and crashes
// passes the check a received state must pass: the check refuses nothing an honest peer sends.
namespace varn::simulation {
namespace {

using test::fixed;

// Kickers across the road: a 16-unit rise of 5 units and the drop behind it.
double ramp_height(double x, double z)
{
    test::OvalPosition const at = test::oval_position(x, z);
    if (std::abs(at.offset) > test::oval_half_width + 4) {
        return 0;
    }
    for (double const s : {150.0, 700.0, 1300.0, 1800.0}) {
        double const d = at.distance - s;
        if (d > -16 && d <= 0) {
            return 5.0 * (d + 16) / 16;
        }
    }
    return 0;
}

std::int32_t ramped_ground(std::int32_t x, std::int32_t z)
{
    double const ux = x / 65536.0;
    double const uz = z / 65536.0;
    return fixed(test::oval_ground(ux, uz) + ramp_height(ux, uz));
}

// Holes in the road's edges and shoulders, and now and then right across the road.
bool gap_at(double x, double z)
{
    test::OvalPosition const at = test::oval_position(x, z);
    double const share = std::fmod(at.distance, 220.0);
    double const off = std::abs(at.offset);
    return (off > 6 && off < 20 && share < 40) || (off < 20 && share > 100 && share < 116);
}

// The oval's surface (16-unit leaves) with the kickers, and the leaves over a gap emptied.
HpcSurface gapped_surface()
{
    test::HpcSpec spec = test::hpc_uniform_surface(4, 4, 2, fixed(-512), fixed(-512), ramped_ground);
    test::clear_hpc_leaves(spec,
                           [](std::int32_t x, std::int32_t z) { return gap_at(x / 65536.0, z / 65536.0); });
    return HpcSurface(test::write_hpc(spec));
}

// Computer cars and scripted players (who right their cars) racing round the gapped oval, touching
// one another, with forced tumbles: a spin of a share of the check's bound (up to three quarters) and
// a lift, now and then with the frame skewed as far as long runs leave it (without them no car of a
// race spins faster than a quarter of a radian a step); or a car's state put at the edge of one of
// the check's bounds. A car that leaves the surface or lies on its roof too long is put back on the
// road.
struct Race {
    test_oval::OvalFixture track;
    std::vector<std::unique_ptr<Motion>> cars;
    std::vector<CarContactBody> slots;
    std::vector<int> stuck;
    CarContactState contacts;
    ContactSectorGroups groups;
    std::mt19937 random;

    // What the run went through, so that a quiet run cannot pass for a rough one.
    int tumbles = 0;
    int edges = 0;
    int resets = 0;
    long upside_down = 0;
    long airborne = 0;
    long over_gaps = 0;
    long impacts = 0;

    SourceStep step;
    double least_spin, most_spin; // shares of the check's bound

    Race(int count, unsigned seed, SourceStep step_, double least, double most)
        : random(seed), step(step_), least_spin(least), most_spin(most)
    {
        track.surface = gapped_surface();
        track.route = build_ai_route_heights(track.points, track.surface);
        for (int i = 0; i < count; ++i) {
            auto const model = static_cast<std::uint32_t>(i % 10);
            double const s = 45.0 * i;
            cars.push_back(i % 2 == 0 ? track.make_ai_car(model, s, 0.0, true)
                                      : track.make_car(model, s, 0.0, true));
            slots.push_back({cars.back().get(), model, 1, 1, 0, 0});
        }
        stuck.assign(cars.size(), 0);
        std::vector<ContactSectorEntry> entries(cars.size(), ContactSectorEntry{3, {-1, -1, -1}, 1});
        groups = build_contact_sector_groups(entries.data(), entries.size());
    }

    double uniform(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(random);
    }

    // A unit vector of a random direction.
    Q16Vector direction()
    {
        Q16Vector axis{};
        std::int64_t squared = 0;
        while (squared < 0x100000000 / 16) {
            axis = {fixed(uniform(-1, 1)), fixed(uniform(-1, 1)), fixed(uniform(-1, 1))};
            squared = std::int64_t{axis[0]} * axis[0] + std::int64_t{axis[1]} * axis[1] +
                      std::int64_t{axis[2]} * axis[2];
        }
        return unit_vector_q16(axis);
    }

    void tumble(Motion& car)
    {
        BodyState& body = car.impl().body;
        body.angular_velocity =
            vec_scale(direction(), mul(network_spin_bound, fixed(uniform(least_spin, most_spin))));
        body.velocity[1] += fixed(uniform(0, 0.6));
        if (uniform(0, 1) < 0.25) {
            Q16Rows& rows = body.pose.rows;
            rows[0] = unit_vector_q16(wrap_add(rows[0], vec_scale(rows[2], fixed(uniform(-0.14, 0.14)))));
        }
        ++tumbles;
    }

    // Car i put back on the road, then its state moved to an edge of the check; the state must be
    // accepted, as a peer may send it.
    void to_edge(std::size_t i, std::function<void(Race&, BodyState&)> const& edge, char const* name)
    {
        put_back(i);
        BodyState& body = cars[i]->impl().body;
        edge(*this, body);
        refresh_body_pose(body.pose, static_cast<std::uint32_t>(cars[i]->impl().car));
        // Its contacts found where it now is, as its own steps would have.
        cars[i]->complete_step(BodyMode::full);
        char const* fault = network_state_fault(cars[i]->network_state(), track.surface);
        EXPECT_EQ(fault == nullptr ? std::string() : fault, "") << name;
        ++edges;
    }

    void put_back(std::size_t i)
    {
        Motion& car = *cars[i];
        test::OvalPosition const at = test_oval::oval_position_of(car.body());
        // On whole road, clear of the gaps across it.
        test::OvalStart const start = test::oval_start(std::floor(at.distance / 220.0) * 220.0 + 60.0, 0.0);
        BodyPose pose;
        place_initial_body(pose, track.surface, StartPlacement{start.x, start.z, start.heading, 0},
                           slots[i].car, nullptr, true);
        car.reset(pose, true);
        if (i % 2 == 0) {
            car.install_ai_driver(
                AiDriver(track.route, test_oval::OvalFixture::driver_data(), &track.random, false));
            car.hand_over_to_ai(0);
            car.release_ai_start();
        }
        stuck[i] = 0;
        ++resets;
    }

    void step_cars(bool tumbles_on = true)
    {
        for (auto& owned : cars) {
            if (tumbles_on && std::uniform_int_distribution<int>(0, 399)(random) == 0) {
                tumble(*owned);
            }
            test_oval::step_oval_car(*owned, step, 1.8);
        }
        impacts += static_cast<long>(
            run_car_contact_pass(contacts, slots.data(), slots.size(), groups, CarContactHooks{}).size());
        for (auto& car : cars) {
            car->complete_step(BodyMode::full);
        }
    }

    void note(std::size_t i)
    {
        BodyState const& body = cars[i]->body();
        bool const on_roof = body.pose.rows[1][1] < 0;
        upside_down += on_roof ? 1 : 0;
        airborne += body.contacts == 0 ? 1 : 0;
        over_gaps += track.surface.find_face(body.pose.position[0], body.pose.position[2]) ? 0 : 1;
        stuck[i] = on_roof ? stuck[i] + 1 : 0;
        if (body.motion_boundary != 0 || stuck[i] > 300) {
            put_back(i);
        }
    }
};

TEST(NetworkStateProperty, EveryStateOfALongRaceWithTumblesPassesTheCheck)
{
    struct Run {
        unsigned seed;
        SourceStep step;
        double least_spin, most_spin;
    };
    // At double speed a step turns a car twice as far, and a tumble's gain in spin sets in at half
    // the rate: that run's forced tumbles are gentler.
    for (Run const& run :
         {Run{20261217u, normal_source_step, 0.25, 0.75}, Run{7u, normal_source_step, 0.25, 0.75},
          Run{11u, scale_source_step(normal_source_step, true), 0.0, 0.1}}) {
        unsigned const seed = run.seed;
        Race race(10, seed, run.step, run.least_spin, run.most_spin);
        int const steps = 30000;
        long checked = 0;
        for (int t = 0; t < steps; ++t) {
            race.step_cars(); // a step that throws fails the test
            for (std::size_t i = 0; i < race.cars.size(); ++i) {
                NetworkBodyState const state = race.cars[i]->network_state();
                char const* fault = network_state_fault(state, race.track.surface);
                ASSERT_EQ(fault, nullptr)
                    << "seed " << seed << ", step " << t << ", car " << i << ": " << fault;
                ++checked;
                race.note(i);
            }
        }
        EXPECT_EQ(checked, 300000);
        EXPECT_GT(race.tumbles, 300) << seed;
        EXPECT_GT(race.resets, 0) << seed;
        EXPECT_GT(race.upside_down, 1000) << seed;
        EXPECT_GT(race.airborne, 1000) << seed;
        EXPECT_GT(race.over_gaps, 1000) << seed;
        EXPECT_GT(race.impacts, 100) << seed;
    }
}

// A length of `bound` (16.16) along the unit vector u, within it to the last unit.
Q16Vector at_length(Q16Vector const& u, std::int32_t bound)
{
    Q16Vector v{};
    for (std::size_t c = 0; c < 3; ++c) {
        v[c] = static_cast<std::int32_t>((std::int64_t{u[c]} * bound) >> 16);
    }
    auto const too_long = [&v, bound] {
        std::int64_t squared = 0;
        for (std::int32_t const c : v) {
            squared += std::int64_t{c} * c;
        }
        return squared > std::int64_t{bound} * bound;
    };
    while (too_long()) {
        for (std::int32_t& c : v) {
            c -= c > 0 ? 1 : c < 0 ? -1 : 0;
        }
    }
    return v;
}

// The check's squared length of a row, less one, in 16.16.
double row_error(Q16Vector const& row)
{
    double squared = 0;
    for (std::int32_t const c : row) {
        squared += (c / 65536.0) * (c / 65536.0);
    }
    return squared - 1;
}

// Cars put at the edge of each bound of the check, one bound at a time, race on: every state their
// steps produce passes the check. The edges are the figures a peer may send: were a bound narrowed
// below what the steps make, its edge (or, for the speed and the spin, which the steps take up to
// their bounds, what the steps make of a narrower edge) would be refused. The height of a climb is
// the loosest: the steps come within a unit or two of its ceiling, so only a cut past that fails.
TEST(NetworkStateProperty, StatesAtEachBoundOfTheCheckStepWithinEveryBound)
{
    // The step rebuilds a row from the part of an axis across the ground normal (as it lays a
    // tumbling car on its roof with the axis a degree or two off the normal): from one 1/50 long,
    // that row is as far from unit length as any the steps make.
    // The worst such row over directions.
    double rebuilt = 0;
    for (int k = 0; k < 2000; ++k) {
        double const a = k * 0.00314;
        double const b = k * 0.0071;
        Q16Vector const v{fixed(0.02 * std::cos(a) * std::cos(b)), fixed(0.02 * std::sin(a) * std::cos(b)),
                          fixed(0.02 * std::sin(b))};
        double const error = row_error(unit_vector_q16(v));
        rebuilt = std::abs(error) > std::abs(rebuilt) ? error : rebuilt;
    }
    using Edge = std::function<void(Race&, BodyState&)>;
    struct Case {
        char const* name;
        Edge edge;
    };
    std::vector<Case> const cases{
        {"spinning at the bound",
         [](Race& r, BodyState& b) { b.angular_velocity = at_length(r.direction(), network_spin_bound); }},
        {"at the speed bound, any way",
         [](Race& r, BodyState& b) { b.velocity = at_length(r.direction(), network_speed_bound); }},
        {"a row as the step rebuilds it from a short one",
         [&rebuilt](Race& r, BodyState& b) {
             std::size_t const row = std::uniform_int_distribution<std::size_t>(0, 2)(r.random);
             std::int32_t const scale = fixed(std::sqrt(1 + rebuilt));
             for (std::int32_t& c : b.pose.rows[row]) {
                 c = static_cast<std::int32_t>(std::int64_t{c} * scale >> 16);
             }
         }},
        {"a box of half the volume",
         [](Race&, BodyState& b) {
             // Leant toward the up row until the box keeps just over half its volume.
             Q16Rows& rows = b.pose.rows;
             rows[0] = unit_vector_q16(
                 wrap_add(rows[0], vec_scale(rows[1], fixed(std::sqrt(1 / (0.51 * 0.51) - 1)))));
         }},
        {"at the top of the band",
         [](Race& r, BodyState& b) {
             auto& p = b.pose.position;
             p[1] = *r.track.surface.height_nearest(p[0], p[2], p[1]) + fixed(63.9);
         }},
        {"at the top of a throw at the speed bound",
         [](Race& r, BodyState& b) {
             auto& p = b.pose.position;
             p[1] = *r.track.surface.height_nearest(p[0], p[2], p[1]) + fixed(63.9) +
                    static_cast<std::int32_t>(network_rise(network_speed_bound));
             b.velocity = {};
         }},
        {"climbing from the top of the band at the speed bound",
         [](Race& r, BodyState& b) {
             auto& p = b.pose.position;
             p[1] = *r.track.surface.height_nearest(p[0], p[2], p[1]) + fixed(63.9);
             b.velocity = {0, network_speed_bound, 0};
         }},
        {"at the foot of the band",
         [](Race& r, BodyState& b) {
             auto& p = b.pose.position;
             p[1] = *r.track.surface.height_nearest(p[0], p[2], p[1]) - fixed(7.9);
         }},
    };
    Race race(10, 61u, normal_source_step, 0, 0);
    // A still car turned 45 degrees, its first row scaled to a squared length: the check takes the
    // row the step rebuilds, and any within an eighth of unit length, and none further.
    auto const takes_row = [&race](double squared) {
        NetworkBodyState state = race.cars[0]->network_state();
        double const c = std::sqrt(0.5);
        double const scale = std::sqrt(squared);
        std::array<double, 9> const rows{c * scale, 0, -c * scale, 0, 1, 0, c, 0, c};
        for (std::size_t k = 0; k < rows.size(); ++k) {
            state.orientation[k] = fixed(rows[k]);
        }
        state.velocity = {};
        state.angular_velocity = {};
        return network_state_fault(state, race.track.surface) == nullptr;
    };
    ASSERT_TRUE(takes_row(1 + rebuilt)) << "the rebuilt row, off by " << rebuilt;
    for (double const off : {0.124, -0.124}) {
        EXPECT_TRUE(takes_row(1 + off)) << off;
    }
    for (double const off : {0.127, -0.127, 0.2}) {
        EXPECT_FALSE(takes_row(1 + off)) << off;
    }
    double spin = 0;
    double speed = 0;
    for (int t = 0; t < 12000; ++t) {
        if (t % 12 == 0) {
            auto const i = static_cast<std::size_t>(t / 12) % race.cars.size();
            Case const& c = cases[static_cast<std::size_t>(t / 12 / 10) % cases.size()];
            race.to_edge(i, c.edge, c.name);
        }
        race.step_cars(false);
        for (std::size_t i = 0; i < race.cars.size(); ++i) {
            NetworkBodyState const state = race.cars[i]->network_state();
            char const* fault = network_state_fault(state, race.track.surface);
            ASSERT_EQ(fault, nullptr) << "step " << t << ", car " << i << ": " << fault;
            spin = std::max(spin, q16_length(state.angular_velocity) / double(network_spin_bound));
            speed = std::max(speed, q16_length(state.velocity) / double(network_speed_bound));
            race.note(i);
        }
    }
    EXPECT_EQ(race.edges, 1000);
    // The steps take the spin and the speed to their bounds: a narrower bound would refuse them.
    EXPECT_GT(spin, 0.99);
    EXPECT_GT(speed, 0.99);
}

// The way a receiver lets a car go: the states of the same long race with tumbles, jumps, gaps and
// crashes, each car's sent once a 40 ms step and received over the links an honest player meets (as
// the receiver's clock sees them: lost, late, out of order, held and let go together, or caught up
// by a program that stood still), are never refused for how far their car went. A receiver drops a
// state older than the newest it accepted, as the race does before judging it.
TEST(NetworkStateProperty, NoHonestCarGoesFurtherThanItsWayOverAnyLink)
{
    struct Link {
        char const* name;
        double loss;
        // When the state of the step that falls due at `due` ms leaves the sender and reaches the
        // receiver's check, in ms; the receiver's clock then.
        std::function<std::uint64_t(std::uint64_t due, std::mt19937& random)> arrival;
    };
    auto const jitter = [](std::mt19937& random, double low, double high) {
        return static_cast<std::uint64_t>(std::uniform_real_distribution<double>(low, high)(random));
    };
    std::vector<Link> const links{
        {"40% loss each way", 0.4,
         [&](std::uint64_t due, std::mt19937& r) { return due + jitter(r, 5, 40); }},
        {"60% loss each way", 0.6,
         [&](std::uint64_t due, std::mt19937& r) { return due + jitter(r, 5, 40); }},
        {"a 2 s round trip", 0.0,
         [&](std::uint64_t due, std::mt19937& r) { return due + jitter(r, 700, 1300); }},
        {"60% loss over a 2 s round trip", 0.6,
         [&](std::uint64_t due, std::mt19937& r) { return due + jitter(r, 700, 1300); }},
        {"down 11 s: nothing comes", 0.0,
         [&](std::uint64_t due, std::mt19937& r) {
             return due >= 60'000 && due < 71'000 ? UINT64_MAX : due + jitter(r, 5, 40);
         }},
        {"down 11 s: held, then let go together", 0.0,
         [&](std::uint64_t due, std::mt19937& r) {
             return std::max<std::uint64_t>(due + jitter(r, 5, 40),
                                            due >= 60'000 && due < 71'000 ? 71'000 : 0);
         }},
        {"the sender's program stands still 11 s, then catches up", 0.0,
         [&](std::uint64_t due, std::mt19937& r) {
             // Eight steps a frame of 16 ms once it runs again, until its steps are on time.
             std::uint64_t const sent =
                 due < 60'000 ? due : std::max<std::uint64_t>(due, 71'000 + (due - 60'000) / 40 * 2);
             return sent + jitter(r, 5, 40);
         }},
        {"the receiver's program stands still 5 s", 0.4,
         [&](std::uint64_t due, std::mt19937& r) {
             std::uint64_t const at = due + jitter(r, 5, 40);
             return at >= 90'000 && at < 95'000 ? 95'000 : at;
         }},
    };
    Race race(10, 20261224u, normal_source_step, 0.25, 0.75);
    struct Sent {
        std::uint64_t arrival;
        int step;
        int stretch; // a car put back on the road by the test starts a new stretch of way
        std::size_t car;
        std::array<std::int32_t, 3> position;
    };
    std::vector<std::vector<Sent>> received(links.size());
    std::vector<std::mt19937> randoms;
    for (std::size_t l = 0; l < links.size(); ++l) {
        randoms.emplace_back(static_cast<unsigned>(l + 1));
    }
    std::vector<int> stretch(race.cars.size(), 0);
    int const steps = 4500; // three minutes of racing
    for (int t = 1; t <= steps; ++t) {
        race.step_cars();
        auto const due = static_cast<std::uint64_t>(t) * step_ms;
        for (std::size_t i = 0; i < race.cars.size(); ++i) {
            std::array<std::int32_t, 3> const position = race.cars[i]->network_state().position;
            for (std::size_t l = 0; l < links.size(); ++l) {
                std::uint64_t const arrival = links[l].arrival(due, randoms[l]);
                if (arrival != UINT64_MAX &&
                    std::uniform_real_distribution<double>(0, 1)(randoms[l]) >= links[l].loss) {
                    received[l].push_back({arrival, t, stretch[i], i, position});
                }
            }
            int const resets = race.resets;
            race.note(i);
            stretch[i] += race.resets - resets;
        }
    }
    EXPECT_GT(race.tumbles, 30);
    EXPECT_GT(race.airborne, 1000);
    EXPECT_GT(race.over_gaps, 100);
    EXPECT_GT(race.impacts, 10);
    for (std::size_t l = 0; l < links.size(); ++l) {
        std::vector<Sent>& arrivals = received[l];
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](Sent const& a, Sent const& b) { return a.arrival < b.arrival; });
        std::vector<NetworkTravel> travel(race.cars.size());
        std::vector<int> newest(race.cars.size(), 0);
        std::vector<int> stretch_of(race.cars.size(), 0);
        std::int64_t least_reach = network_travel_reserve;
        long judged = 0;
        for (Sent const& s : arrivals) {
            if (s.step <= newest[s.car]) {
                continue;
            }
            if (s.stretch != stretch_of[s.car]) {
                travel[s.car] = {};
                stretch_of[s.car] = s.stretch;
            }
            char const* fault = network_travel_fault(travel[s.car], s.position, s.arrival,
                                                     network_travel_reserve_at(s.arrival));
            ASSERT_EQ(fault, nullptr)
                << links[l].name << ": car " << s.car << ", step " << s.step << " at " << s.arrival << " ms";
            newest[s.car] = s.step;
            least_reach = std::min(least_reach, travel[s.car].reach);
            ++judged;
        }
        EXPECT_GT(judged, 5000) << links[l].name;
        // How much of the reserve the honest cars used over this link.
        std::cout << links[l].name << ": "
                  << 100 * (network_travel_reserve - least_reach) / network_travel_reserve
                  << "% of the reserve at most\n";
    }
}

// The same long race's cars, tumbling, crashing into one another and the walls, over gaps and
// kickers, put back on the road when lost: every position their steps give them lies on the
// track's drivable ground, and every gate a car's step carries it over on the road it crosses
// within the gate's span, so the host neither refuses an honest car nor misses its gates.
TEST(NetworkStateProperty, EveryCarOfALongRaceStaysOnTheGroundAndCrossesGatesWithinTheirSpans)
{
    Race race(10, 20261225u, normal_source_step, 0.25, 0.75);
    DrivableGround const ground(race.track.points, race.track.barriers, race.track.surface);
    std::span<GateSpan const> const gates = ground.gates();
    auto const units = [](std::int32_t v) { return v / 65536.0; };
    std::vector<Q16Vector> last(race.cars.size());
    long crossings = 0;
    long wide = 0; // crossings beyond the gates' own ends
    for (std::size_t i = 0; i < race.cars.size(); ++i) {
        last[i] = race.cars[i]->body().pose.position;
    }
    for (int t = 0; t < 20000; ++t) {
        race.step_cars();
        for (std::size_t i = 0; i < race.cars.size(); ++i) {
            NetworkBodyState const state = race.cars[i]->network_state();
            char const* fault = network_ground_fault(state.position, ground);
            ASSERT_EQ(fault, nullptr)
                << "step " << t << ", car " << i << " at "
                << test::oval_position(units(state.position[0]), units(state.position[2])).offset;
            Q16Vector const& now = state.position;
            double const px = units(last[i][0]), pz = units(last[i][2]);
            double const qx = units(now[0]), qz = units(now[2]);
            for (GateSpan const& g : gates) {
                double const ax = units(g.start[0]), az = units(g.start[2]);
                double const bx = units(g.end[0]), bz = units(g.end[2]);
                double const before = (bx - ax) * (pz - az) - (bz - az) * (px - ax);
                double const after = (bx - ax) * (qz - az) - (bz - az) * (qx - ax);
                if ((before < 0) == (after < 0) || std::hypot(qx - px, qz - pz) > 10) {
                    continue; // no crossing of its line, or a car put back
                }
                double const t_way = before / (before - after);
                double const cx = px + (qx - px) * t_way, cz = pz + (qz - pz) * t_way;
                test::OvalPosition const at = test::oval_position(cx, cz);
                double const mid_x = (ax + bx) / 2, mid_z = (az + bz) / 2;
                if (std::hypot(cx - mid_x, cz - mid_z) > 40) {
                    continue; // the line far from its gate, across the oval
                }
                double const along = ((cx - ax) * (bx - ax) + (cz - az) * (bz - az)) /
                                     ((bx - ax) * (bx - ax) + (bz - az) * (bz - az));
                EXPECT_TRUE(along >= 0 && along <= 1)
                    << "step " << t << ", car " << i << " crosses a gate " << at.offset << " units out";
                ++crossings;
                wide += std::abs(at.offset) > test::oval_half_width ? 1 : 0;
            }
            last[i] = now;
        }
        for (std::size_t i = 0; i < race.cars.size(); ++i) {
            race.note(i);
            last[i] = race.cars[i]->body().pose.position; // where a put-back car stands now
        }
    }
    EXPECT_GT(crossings, 2000);
    EXPECT_GT(wide, 50) << "cars crossed gates beyond their own ends";
    EXPECT_GT(race.impacts, 100);
    EXPECT_GT(race.tumbles, 200);
}

} // namespace
} // namespace varn::simulation
