/*
 * Checks that a car's position, rows, velocity and spin lie within fixed physical bounds, and
 * builds the one track that the checks and the races share. A received state is first reshaped
 * into rows and then takes the same path as a stepped car. The 16.16 values are turned into
 * doubles, the ground is looked up on the shared track, and a car out of bounds has its figures
 * printed before the run is aborted.
 */
#include "tests/fuzz/network_fuzz/car_bounds.hpp"

#include "tests/fuzz/fuzz_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace varn::fuzz {
namespace {

namespace sim = varn::simulation;

// The length of a 16.16 vector in whole units; squaring as doubles avoids the overflow that int32
// products would have.
double length(std::array<std::int32_t, 3> const& v)
{
    double squared = 0;
    for (std::int32_t const c : v) {
        squared += (c / 65536.0) * (c / 65536.0);
    }
    return std::sqrt(squared);
}

// Grid slots one behind the other on the oval's first straight.
std::array<scene::SgridRecord, 32> oval_sgrid()
{
    std::array<scene::SgridRecord, 32> sgrid{};
    auto const heading = static_cast<std::uint16_t>(test::oval_start(0.0).heading);
    for (std::size_t g = 0; g < 16; ++g) {
        // Slots lie 12 units apart towards negative z, so slot 3 is at -36 units. The last 16 of
        // the 32 records stay zero.
        std::int32_t const z = -12 * 65536 * static_cast<std::int32_t>(g);
        sgrid[g] = {246 * 65536, z, 254 * 65536, z, heading, 0};
    }
    return sgrid;
}

} // namespace

Track::Track() : sgrid(oval_sgrid())
{
    for (sim::QualifyingDriver& d : setup.drivers) {
        d.record = sim::test_oval::OvalFixture::driver_data().row;
    }
    setup.distributions = sim::test_oval::OvalFixture::driver_data().variations;
}

Track const& track()
{
    // Built on first use and kept until the process ends, so references to it stay valid during
    // exit too.
    static Track const* const shared = new Track();
    return *shared;
}

void require_sound_state(sim::NetworkBodyState const& state, char const* what)
{
    Q16Rows rows{};
    for (std::size_t i = 0; i < 9; ++i) {
        // The nine values are taken row by row: index 5 becomes row 1, column 2.
        rows[i / 3][i % 3] = state.orientation[i];
    }
    require_sound_car(state.position, rows, state.velocity, state.angular_velocity, what);
}

void require_sound_car(std::array<std::int32_t, 3> const& position, Q16Rows const& rows,
                       std::array<std::int32_t, 3> const& velocity, std::array<std::int32_t, 3> const& spin,
                       char const* what)
{
    auto const q = [](std::int32_t v) { return v / 65536.0; };
    std::array<std::array<double, 3>, 3> m{};
    bool rows_unit = true;
    for (std::size_t r = 0; r < 3; ++r) {
        double squared = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            m[r][c] = q(rows[r][c]);
            squared += m[r][c] * m[r][c];
        }
        // With a tolerance of 0.25 a squared length from 0.75 to 1.25 passes.
        rows_unit = rows_unit && std::abs(squared - 1.0) <= row_tolerance;
    }
    // Unit rows alone would let a mirrored car (-1) or a flat one (0) through, so the determinant
    // is checked as well.
    double const det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    double const x = q(position[0]);
    double const y = q(position[1]);
    double const z = q(position[2]);
    // Outside this square near is false, so the car fails whatever its height, and the ground of 0
    // below serves the report alone.
    bool const over = std::abs(x) <= 512.0 && std::abs(z) <= 512.0;
    std::optional<std::int32_t> const face =
        over ? track().surface->height_nearest(position[0], position[2], position[1]) : std::nullopt;
    double const ground = face ? q(*face) : over ? test::oval_ground(x, z) : 0.0;
    double const upward = std::max(0.0, q(velocity[1]));
    // Rising at v carries a car v * v / (2 * gravity) higher: 25 / 0.2 = 125 units at 5. A falling
    // car adds nothing.
    double const reach = y - ground + upward * upward / (2 * gravity);
    bool const near = over && y >= ground - band_foot && reach <= band_top;
    double const speed = length(velocity);
    double const turn = length(spin);
    if (!rows_unit || det < 0.25 || det > 1.75 || !near || speed > speed_limit || turn > spin_limit) {
        std::fprintf(
            stderr,
            "fuzz: %s: rows %s, determinant %.3f, at (%.2f, %.2f, %.2f), ground %.2f, reaching %.2f, "
            "speed %.3f, spin %.3f\n",
            what, rows_unit ? "unit" : "not unit", det, x, y, z, ground, reach, speed, turn);
        for (std::size_t r = 0; r < 3; ++r) {
            std::fprintf(stderr, "fuzz: row %zu: %.4f %.4f %.4f\n", r, m[r][0], m[r][1], m[r][2]);
        }
        // The figures have to be printed first, because this call aborts.
        fuzz::require(false, "every car keeps the bounds of a car");
    }
}

} // namespace varn::fuzz
