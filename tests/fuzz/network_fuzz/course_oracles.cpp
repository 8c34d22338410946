/*
 * Holds accepted car states and placed finishes to the test oval's own geometry. Positions are
 * integers scaled by 65536 and become units first; finish times are in hundredths of a second and
 * are compared in milliseconds. Each check prints its figures to stderr before it fails the run.
 */
#include "tests/fuzz/network_fuzz/course_oracles.hpp"

#include "simulation/network_state_check.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/car_bounds.hpp"
#include "tests/fuzz/network_fuzz/lap_pace.hpp"
#include "tests/support/oval_track.hpp"

#include <cmath>
#include <cstdio>

namespace varn::fuzz {
namespace {

// The route's length: its records' centre points joined in order, as the race measures its ring.
double route_length()
{
    double const step = test::oval_lap_length() / test::oval_route_records;
    double length = 0;
    // The last chord ends a full lap along, which closes the ring. Chords cut across the bends, so
    // the sum never exceeds the curve's own length.
    for (int i = 0; i < test::oval_route_records; ++i) {
        test::OvalFrame const a = test::oval_centre(i * step);
        test::OvalFrame const b = test::oval_centre((i + 1) * step);
        length += std::hypot(b.x - a.x, b.z - a.z);
    }
    return length;
}

} // namespace

void require_state_on_course(simulation::NetworkBodyState const& state, char const* what)
{
    test::OvalPosition const at =
        test::oval_position(state.position[0] / 65536.0, state.position[2] / 65536.0);
    // Height plays no part, and dropping the offset's sign holds both walls to the same limit.
    bool const on = std::abs(at.offset) <= test::oval_barrier_offset + course_wall_tolerance;
    if (!on) {
        std::fprintf(stderr, "fuzz: %s lies %.1f units from the centre line, %.1f along\n", what, at.offset,
                     at.distance);
    }
    fuzz::require(on, "every car state the host accepts lies on the road within its walls");
}

void require_placed_times_drivable(network::LinkupRace const& race, std::uint32_t laps, std::uint32_t pauses)
{
    static double const length = route_length();
    // All in milliseconds; a race with two pauses, for example, allows three claim margins.
    double const allowance = simulation::network_travel_least_reserve_ms +
                             network::LinkupRace::finish_claim_margin_ms * (1.0 + pauses) + 1000.0;
    // Units over units a step give steps of 40 ms: 4800 units at 10 a step would be 480 steps, or
    // 19200 ms, before the allowance comes off.
    double const fastest = laps * length / lap_pace_limit * 40.0 - allowance;
    for (network::FinishRecord const& f : race.finish_order()) {
        // A joined player's car; the host's own and its computer's finish on the host's word.
        network::RaceParticipant const& p = race.participants().at(f.actor);
        if (!p.connected || p.player_id == race.host_player()) {
            continue;
        }
        if (f.time * 10.0 < fastest) {
            std::fprintf(stderr, "fuzz: the host placed car %u at %.2f s, %u laps at its pace take %.2f s\n",
                         f.actor, f.time / 100.0, laps, (fastest + allowance) / 1000.0);
        }
        fuzz::require(f.time * 10.0 >= fastest,
                      "no placed time is below what its car could drive the course in");
    }
}

} // namespace varn::fuzz
