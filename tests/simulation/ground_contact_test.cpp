#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/car_frame.hpp"
#include "simulation/ground_contact.hpp"
#include "simulation/speed_bounds.hpp"
#include "tests/simulation/body_fixture.hpp"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::simulation {
namespace {

using test_body::fixed;
using test_body::Fixture;
using test_body::one;

HpcSurface slope(double rise_per_unit)
{
    return test_body::flat_surface([rise_per_unit](std::int32_t x, std::int32_t) {
        return static_cast<std::int32_t>(x * rise_per_unit);
    });
}

// The body moved up by `height` with level rows, and in the air (no supporting corners) or not.
void hold_level(Motion::Impl& body, double height, bool airborne)
{
    BodyPose& pose = body.body.pose;
    pose.rows = {{{one, 0, 0}, {0, one, 0}, {0, 0, one}}};
    pose.position[1] += fixed(height);
    refresh_body_pose(pose, static_cast<std::uint32_t>(body.car));
    if (airborne) {
        body.ground.count = 0;
        body.ground.in_contact = {};
    }
    body.contact_step_pending = true;
}

TEST(GroundContact, AFlatLandingRecordsOneImpactAndStopsTheFall)
{
    Fixture f;
    Motion::Impl& body = f.body();
    std::int32_t const hy = car_body_half_extents(0)[1];
    hold_level(body, 0.05, true);
    body.body.velocity = {fixed(0.3), -fixed(0.5), 0};
    body.body.speed = q16_length(body.body.velocity);
    contact_step(body);
    BodyState const& state = body.body;
    EXPECT_EQ(state.motion_boundary, 0);
    EXPECT_FALSE(body.contact_step_pending);
    EXPECT_EQ(state.contacts, 4);
    EXPECT_EQ(body.ground.supporting, (std::array<std::uint8_t, 8>{3, 2, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(state.wheel_contact, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
    // Pulled down the 0.05 onto the ground.
    EXPECT_EQ(state.pose.position[1], hy);
    ASSERT_EQ(state.impact_records.size(), 1u);
    ImpactRecord const& impact = state.impact_records[0];
    EXPECT_EQ(impact.kind, ContactKind::landing);
    EXPECT_EQ(impact.extra, -1);
    EXPECT_EQ(impact.owner, 1);
    EXPECT_EQ(impact.position, (Q16Vector{0, 0, 0})); // the mean of the four wheels
    EXPECT_EQ(state.impacts, 1u);
    EXPECT_EQ(body.pending.prop_force, (Q16Vector{0x3333, 0, 0}));
    // The fall is gone but for the 11 the short normal (65524) leaves of it: Q = n.y * -0.5 = -32762
    // and n.y * Q rounds down to -32757. The roll along the ground stays.
    EXPECT_EQ(state.pose.ground_normal, (Q16Vector{0, 65524, 0}));
    EXPECT_EQ(state.velocity, (Q16Vector{fixed(0.3), -11, 0}));
    EXPECT_EQ(state.signed_speed, fixed(0.3));
    EXPECT_EQ(state.wheel_speed_scale[0], std::min(mul(state.speed, 623902), one));
    EXPECT_GT(body.uprightness, 65000);
}

TEST(GroundContact, OnlyAHardLandingFromTheAirIsAnImpact)
{
    struct Case {
        char const* name;
        bool airborne;
        std::int32_t fall;
        std::size_t impacts;
        std::int32_t left; // of the fall, after n.y * Q is taken off
    };
    // The unit normal comes out a little short of 1.0 (65524), so -0.2 along it needs a bit more,
    // and a little of each fall stays.
    Case const cases[] = {
        {"from the air at -0.5", true, -fixed(0.5), 1, -11},
        {"from the air at -0.2", true, -13107, 0, -4},          // Q = -13105
        {"from the air just beyond -0.2", true, -13112, 1, -4}, // Q = -13110
        {"resting on the ground", false, -fixed(0.5), 0, -11},
    };
    for (auto const& c : cases) {
        Fixture f;
        Motion::Impl& body = f.body();
        hold_level(body, 0.05, c.airborne);
        body.body.velocity = {0, c.fall, 0};
        contact_step(body);
        EXPECT_EQ(body.body.impact_records.size(), c.impacts) << c.name;
        EXPECT_EQ(body.body.velocity, (Q16Vector{0, c.left, 0})) << c.name;
    }
}

TEST(GroundContact, LandingOnASlopeTakesItsNormalAndLift)
{
    Fixture f(slope(0.25));
    Motion::Impl& body = f.body();
    hold_level(body, 0, true);
    // Bottom at 0.5 over the middle: only the front corners (ground 0.58) touch.
    BodyPose& pose = body.body.pose;
    pose.position[1] = car_body_half_extents(0)[1] + fixed(0.5);
    refresh_body_pose(pose, 0);
    body.body.velocity = {0, -fixed(0.5), 0};
    contact_step(body);
    BodyState const& state = body.body;
    EXPECT_EQ(state.contacts, 2);
    EXPECT_EQ(body.ground.supporting[0], 1);
    EXPECT_EQ(body.ground.supporting[1], 0);
    // The surface under the front and rear corners, hx either side of the middle.
    EXPECT_EQ(state.pose.corner_samples[0].height, 38380);
    EXPECT_EQ(state.pose.corner_samples[1].height, 38380);
    EXPECT_EQ(state.pose.corner_samples[2].height, -38379);
    // From corners 0, 1 and 2: w x u = (-142079, 568318, 0), normalised.
    EXPECT_EQ(state.pose.ground_normal, (Q16Vector{-15894, 63573, 0}));
    // Q = -0.5 n.y = -31787 is taken off along the normal; what is left runs down the slope but
    // for the 7 the short normal leaves.
    EXPECT_EQ(state.velocity, (Q16Vector{-7709, -1933, 0}));
    EXPECT_EQ(vec_dot(state.velocity, state.pose.ground_normal), -7);
    // Lifted the 5612 the front corners were below the slope: they stand on it.
    EXPECT_EQ(state.pose.position, (Q16Vector{0, car_body_half_extents(0)[1] + fixed(0.5) + 5612, 0}));
    EXPECT_EQ(state.pose.corners[0][1], 38380);
    EXPECT_EQ(state.pose.corners[1][1], 38380);
    // At the mean of the front corners: hx ahead, on the ground.
    ASSERT_EQ(state.impact_records.size(), 1u);
    EXPECT_EQ(state.impact_records[0].position, (Q16Vector{car_body_half_extents(0)[0], 38380, 0}));
}

TEST(GroundContact, ATippingBodyLiesDownOnTheSlopeUnlessItSpinsFast)
{
    // The normal from corners 1 and 2 over samples 39742 and -34535 is (-15892, 63565, 0); the
    // nose stands 652 above its plane, and was -655 at the last contact. The spin about the tipping
    // axis row0 x n is 26214 or 39322, against the limit 0x7fff.
    struct Case {
        double spin;
        Q16Rows rows;
        std::int32_t nose;
        std::int32_t spin_left;
    };
    Case const cases[] = {
        // Snapped onto the plane: the forward row is its in-plane direction, the spin about
        // k = (0, 0, 65535) is gone but for 2, and the 5% across n leaves 1.
        {0.4, {{{63580, 15898, 0}, {-15898, 63578, 0}, {0, 0, 65522}}}, 1, 1},
        // Too fast to snap: the rows stay, the spin loses its 5% (39321 * 62259 >> 16).
        {0.6, {{{63417, 16529, 0}, {-16529, 63417, 0}, {0, 0, one}}}, 652, 37354},
    };
    for (Case const& c : cases) {
        Fixture f(slope(0.25));
        Motion::Impl& body = f.body();
        BodyPose& pose = body.body.pose;
        // Nose 0.01 above the slope's plane now, below it at the last contact.
        double const angle = std::atan(0.25) + 0.01;
        pose.rows = {{{fixed(std::cos(angle)), fixed(std::sin(angle)), 0},
                      {-fixed(std::sin(angle)), fixed(std::cos(angle)), 0},
                      {0, 0, one}}};
        refresh_body_pose(pose, 0);
        body.body_frame_normal = {-fixed(0.01), one, 0};
        body.body.angular_velocity = {0, 0, fixed(c.spin)};
        body.contact_step_pending = true;
        std::int32_t const placed = pose.position[1];
        contact_step(body);
        BodyPose const& after = body.body.pose;
        EXPECT_EQ(after.ground_normal, (Q16Vector{-15892, 63565, 0})) << c.spin;
        EXPECT_EQ(after.rows, c.rows) << c.spin;
        EXPECT_EQ(vec_dot(after.rows[0], after.ground_normal), c.nose) << c.spin;
        EXPECT_EQ(body.body.angular_velocity, (Q16Vector{0, 0, c.spin_left})) << c.spin;
        // Lifted the 1574 rear corner 2 was below the slope.
        EXPECT_EQ(after.position[1], placed + 1574) << c.spin;
        EXPECT_EQ(body.body.motion_boundary, 0);
    }
}

TEST(GroundContact, ABodyTurnedOverInOneStepKeepsAWholeFrame)
{
    // Upside down at the last contact, level now (a received state turned it over): its up row
    // crossed the ground plane without lying in it, so there is nothing to snap it to.
    Fixture f;
    Motion::Impl& body = f.body();
    hold_level(body, 0, false);
    body.body_frame_normal = {0, -one, 0};
    contact_step(body);
    for (Q16Vector const& row : body.body.pose.rows) {
        double const length = std::sqrt(static_cast<double>(vec_dot(row, row)) / one);
        EXPECT_NEAR(length, 1.0, 0.01) << row[0] << " " << row[1] << " " << row[2];
    }
}

TEST(GroundContact, ABodyStoodOnItsNoseInOneStepKeepsAWholeFrame)
{
    // Nose down into the ground at the last contact, its forward row now a fraction of a degree off
    // the normal (a received state pitched it over, and the step stood it up): the row crossed the
    // ground plane, but what lies of it in the plane, 1/100 long or less, gives no direction to snap
    // it to.
    struct Case {
        double tilt;    // of the forward row from the normal, in radians
        double heading; // of its part in the ground plane, in radians
    };
    Case const cases[] = {{0.005, 3.5}, {0.005, 2.0}, {0.0075, 3.5}, {0.01, 4.0}};
    Q16Vector const n{0, one, 0};
    for (Case const& c : cases) {
        Fixture f;
        Motion::Impl& body = f.body();
        double const st = std::sin(c.tilt);
        double const ct = std::cos(c.tilt);
        double const sh = std::sin(c.heading);
        double const ch = std::cos(c.heading);
        // forward, up (pitched back over its roof) and lateral = forward x up: a rotation.
        double const fw[3] = {st * ch, ct, st * sh};
        double const up[3] = {-ct * ch, st, -ct * sh};
        double const lat[3] = {fw[1] * up[2] - fw[2] * up[1], fw[2] * up[0] - fw[0] * up[2],
                               fw[0] * up[1] - fw[1] * up[0]};
        BodyPose& pose = body.body.pose;
        pose.rows = {{{fixed(fw[0]), fixed(fw[1]), fixed(fw[2])},
                      {fixed(up[0]), fixed(up[1]), fixed(up[2])},
                      {fixed(lat[0]), fixed(lat[1]), fixed(lat[2])}}};
        body.body_frame_normal = {-fixed(0.87), fixed(0.5), 0};
        body.body.angular_velocity = {};
        settle_on_ground(body, n);
        Q16Rows const& r = body.body.pose.rows;
        double m[3][3];
        for (std::size_t i = 0; i < 3; ++i) {
            double squared = 0;
            for (std::size_t j = 0; j < 3; ++j) {
                m[i][j] = r[i][j] / 65536.0;
                squared += m[i][j] * m[i][j];
            }
            EXPECT_NEAR(std::sqrt(squared), 1.0, 0.01) << c.tilt << " " << c.heading << ", row " << i;
        }
        double const det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        EXPECT_NEAR(det, 1.0, 0.01) << c.tilt << " " << c.heading;
        // Still on its nose: the forward row was not laid in the plane.
        EXPECT_GT(vec_dot(r[0], n), fixed(0.99)) << c.tilt << " " << c.heading;
    }
}

// Whether the rows are a car's frame (car_frame.hpp).
bool whole_frame(Q16Rows const& r)
{
    return is_car_frame({r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]});
}

std::string rows_text(Q16Rows const& r)
{
    std::string text;
    for (Q16Vector const& row : r) {
        text +=
            " (" + std::to_string(row[0]) + " " + std::to_string(row[1]) + " " + std::to_string(row[2]) + ")";
    }
    return text;
}

// The rows of a rotation by `roll` about x, then `yaw` about y, then `pitch` about z, in radians.
Q16Rows turned_rows(double roll, double yaw, double pitch)
{
    using Matrix = std::array<std::array<double, 3>, 3>;
    auto const times = [](Matrix const& a, Matrix const& b) {
        Matrix m{};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                for (std::size_t k = 0; k < 3; ++k) {
                    m[i][j] += a[i][k] * b[k][j];
                }
            }
        }
        return m;
    };
    double const cr = std::cos(roll), sr = std::sin(roll);
    double const cy = std::cos(yaw), sy = std::sin(yaw);
    double const cp = std::cos(pitch), sp = std::sin(pitch);
    Matrix const x{{{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}}};
    Matrix const y{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    Matrix const z{{{cp, -sp, 0}, {sp, cp, 0}, {0, 0, 1}}};
    Matrix const m = times(z, times(y, x));
    Q16Rows rows{};
    for (std::size_t i = 0; i < 3; ++i) {
        rows[i] = {fixed(m[i][0]), fixed(m[i][1]), fixed(m[i][2])};
    }
    return rows;
}

TEST(GroundContact, AFrameTurnedFarSinceTheLastContactSettlesToAWholeFrame)
{
    // A received state replaces the frame but not the attitude of the last contact, so that every
    // axis may seem to have crossed the ground plane at once. A car on its side and spinning, as one
    // rolling over on a kerb is, nose up now and in another octant of the normal at the last
    // contact: forward and side snap into the plane, and snapping up too would lay it along the
    // forward row, leaving forward and side of no length.
    Fixture f;
    Motion::Impl& body = f.body();
    body.body.pose.rows = {{{-4772, 65353, 1032}, {64402, 4884, -11034}, {-11089, 233, -64582}}};
    body.body_frame_normal = {-49308, -8991, -42245};
    body.body.angular_velocity = {-1410, 32006, -177};
    settle_on_ground(body, {932, 65519, -43});
    EXPECT_TRUE(whole_frame(body.body.pose.rows)) << rows_text(body.body.pose.rows);

    // Every frame of a grid of turns, slow or spinning, its last contact's attitude in each octant.
    int broken = 0;
    std::string first;
    int settled = 0;
    double const step = std::acos(-1.0) / 6;
    Q16Vector const spins[] = {{0, 0, 0}, {0, fixed(0.45), 0}, {fixed(0.4), 0, -fixed(0.2)}};
    std::int32_t const octant = fixed(1 / std::sqrt(3.0));
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 12; ++b) {
            for (int c = 0; c < 6; ++c) {
                Q16Rows const rows = turned_rows(a * step + 0.05, b * step + 0.1, c * step + 0.15);
                for (int signs = 0; signs < 8; ++signs) {
                    for (Q16Vector const& spin : spins) {
                        body.body.pose.rows = rows;
                        body.body_frame_normal = {(signs & 1) != 0 ? octant : -octant,
                                                  (signs & 2) != 0 ? octant : -octant,
                                                  (signs & 4) != 0 ? octant : -octant};
                        body.body.angular_velocity = spin;
                        settle_on_ground(body, {0, one, 0});
                        settled += body.body.pose.rows != rows ? 1 : 0;
                        if (!whole_frame(body.body.pose.rows) && broken++ == 0) {
                            first = rows_text(rows) + ", octant " + std::to_string(signs) + " ->" +
                                    rows_text(body.body.pose.rows);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(broken, 0) << "first:" << first;
    EXPECT_GT(settled, 0);
}

TEST(GroundContact, ANearlyLevelBodyLosesSpinAcrossTheNormal)
{
    Fixture f;
    Motion::Impl& body = f.body();
    hold_level(body, 0, false);
    body.body.angular_velocity = {fixed(0.1), fixed(0.2), fixed(0.1)};
    contact_step(body);
    // The normal from corners 0, 1 and 2: (0, 2hx * 2hz, 0) normalised, which the root leaves at
    // 65524. Across it 5% goes (6553 * 62259 >> 16); along it n.y * (n.y * 13107) = 13105 stays and
    // the 2 left across keep 1.
    EXPECT_EQ(body.body.pose.ground_normal, (Q16Vector{0, 65524, 0}));
    EXPECT_EQ(body.body.angular_velocity, (Q16Vector{6225, 13106, 6225}));
}

// The squared length of a speed or spin, exactly.
std::int64_t squared(Q16Vector const& v)
{
    std::int64_t sum = 0;
    for (std::int32_t const c : v) {
        sum += std::int64_t{c} * c;
    }
    return sum;
}

// The ground normal misses unit length by a few 16.16 units; the spin kept along it stays within the
// bound a step holds a body to. The first case is a car on its side spinning at the bound, as a
// received state left it on the host (found by the LAN fuzz harness); the others spin at the bound
// along normals a little long, level or on the side.
TEST(GroundContact, SettlingKeepsTheSpinWithinItsBound)
{
    struct Case {
        Q16Rows rows;
        Q16Vector frame_normal;
        Q16Vector spin;
        Q16Vector normal;
    };
    Q16Rows const level{{{one, 0, 0}, {0, one, 0}, {0, 0, one}}};
    Q16Rows const on_side{{{one, 0, 0}, {0, 0, -one}, {0, one, 0}}};
    std::vector<Case> cases{{{{{-4272, 65063, -6613}, {-64555, -3063, 10905}, {10422, 7216, 64300}}},
                             {-31064, -2218, -57685},
                             {742, 131069, 372},
                             {-284, 65542, 480}}};
    for (Q16Vector const normal :
         {Q16Vector{0, 65542, 0}, Q16Vector{-284, 65542, 480}, Q16Vector{610, 65540, -200}}) {
        for (Q16Rows const& rows : {level, on_side}) {
            Q16Vector const frame_normal = to_body(normal, rows);
            cases.push_back({rows, frame_normal, {0, spin_bound, 0}, normal});
            cases.push_back({rows, frame_normal, {900, spin_bound - 8, -500}, normal});
        }
    }
    std::int64_t const most = std::int64_t{spin_bound} * spin_bound;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case const& c = cases[i];
        ASSERT_LE(squared(c.spin), most) << i;
        Fixture f;
        Motion::Impl& body = f.body();
        body.body.pose.rows = c.rows;
        body.body_frame_normal = c.frame_normal;
        body.body.angular_velocity = c.spin;
        settle_on_ground(body, c.normal);
        Q16Vector const& spin = body.body.angular_velocity;
        EXPECT_LE(squared(spin), most)
            << "case " << i << ": " << spin[0] << ", " << spin[1] << ", " << spin[2];
    }
}

// What is left of the velocity once its part along the ground normal is taken off stays within the
// bound a step holds a body to: the normal misses unit length by a few 16.16 units, and a car at the
// bound along a banked road came out a unit past it (found by the LAN fuzz harness on a joiner).
// Cars resting on slopes of either side, at the bound in every direction along them, a little into
// the ground or out of it.
TEST(GroundContact, TakingTheFallOffKeepsTheSpeedWithinItsBound)
{
    std::int64_t const most = std::int64_t{body_speed_bound} * body_speed_bound;
    int over = 0;
    std::string first;
    for (double const rise : {-0.3, -0.05, 0.02, 0.1, 0.25}) {
        Fixture f(slope(rise));
        Motion::Impl& body = f.body();
        hold_level(body, 0, false);
        BodyPose const resting = body.body.pose;
        double const ground = std::atan(rise);
        for (int heading = 0; heading < 72; ++heading) {
            for (double const into : {-0.02, 0.0, 0.01, 0.05}) {
                // Along the slope at `heading`, tilted `into` the ground, at the bound or a unit below.
                double const h = heading * std::acos(-1.0) / 36;
                double const x = std::cos(h) * std::cos(ground);
                double const y = std::cos(h) * std::sin(ground) - into;
                double const z = std::sin(h);
                double const length = std::sqrt(x * x + y * y + z * z);
                for (std::int32_t const below : {0, 1}) {
                    double const scale = (body_speed_bound - below) / length;
                    Q16Vector v{static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale),
                                static_cast<std::int32_t>(z * scale)};
                    ASSERT_LE(squared(v), most);
                    body.body.pose = resting;
                    body.body.velocity = v;
                    body.body.speed = q16_length(v);
                    body.body_frame_normal = {0, one, 0};
                    body.body.motion_boundary = 0;
                    body.contact_step_pending = true;
                    contact_step(body);
                    Q16Vector const& after = body.body.velocity;
                    if (squared(after) > most && over++ == 0) {
                        first = std::to_string(rise) + ", heading " + std::to_string(heading) + ", into " +
                                std::to_string(into) + ": " + std::to_string(after[0]) + ", " +
                                std::to_string(after[1]) + ", " + std::to_string(after[2]);
                    }
                }
            }
        }
    }
    EXPECT_EQ(over, 0) << "first: " << first;
}

TEST(GroundContact, WheelPatchOnlyWhenNearlyUpright)
{
    for (double rise : {0.25, 0.6}) {
        Fixture f(slope(rise));
        Motion::Impl& body = f.body();
        hold_level(body, 0, false);
        body.patch_latch = 0;
        contact_step(body);
        BodyPose boxed = body.body.pose;
        refresh_body_pose(boxed, 0);
        bool const patched = rise < 0.5; // n.y 0.970 against 0.857
        EXPECT_EQ(body.patch_latch, patched ? 1u : 0u) << rise;
        Q16Vector const a = vec_scale(boxed.rows[0], 0x13333);
        Q16Vector const b = vec_scale(boxed.rows[2], 0x3333);
        Q16Vector const c = vec_scale(boxed.rows[0], 0xe666);
        if (patched) {
            EXPECT_EQ(body.body.pose.corners[0], wrap_sub(boxed.corners[0], wrap_add(a, b))) << rise;
            EXPECT_EQ(body.body.pose.corners[3], wrap_add(boxed.corners[3], wrap_add(c, b))) << rise;
        } else {
            EXPECT_EQ(body.body.pose.corners, boxed.corners) << rise;
        }
        EXPECT_EQ(body.body.pose.corners[4], boxed.corners[4]) << rise;
    }
}

TEST(GroundContact, LeavingTheSurfacePutsTheBodyBackAndFreezesIt)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.body.velocity = {fixed(0.7), 0, 0};
    body.snapshot.emplace(PreStepSnapshot{body.body, body.ground, body.controls});
    BodyState const before = body.body;
    // The step drove it over the edge of the surface.
    BodyPose& pose = body.body.pose;
    pose.position[0] += fixed(254.5);
    refresh_body_pose(pose, 0);
    body.body.velocity = {fixed(0.9), 0, 0};
    body.body.impact_records.push_back(ImpactRecord{});
    body.controls.throttle = fixed(0.5);
    body.contact_step_pending = true;
    contact_step(body);
    EXPECT_EQ(body.body.motion_boundary, 1);
    EXPECT_EQ(body.body.pose.position, before.pose.position);
    EXPECT_EQ(body.body.pose.corners, before.pose.corners);
    EXPECT_EQ(body.body.velocity, before.velocity);
    EXPECT_TRUE(body.body.impact_records.empty());
    EXPECT_EQ(body.controls.throttle, 0);
    EXPECT_FALSE(body.snapshot.has_value());
    // Frozen: a later contact step changes nothing.
    body.contact_step_pending = true;
    body.body.pose.position[1] += fixed(3);
    contact_step(body);
    EXPECT_EQ(body.body.contacts, before.contacts);
    EXPECT_EQ(body.body.pose.position[1], before.pose.position[1] + fixed(3));

    // Without a snapshot only the boundary is set.
    Fixture g;
    Motion::Impl& other = g.body();
    other.body.pose.position[0] -= fixed(254.5);
    refresh_body_pose(other.body.pose, 0);
    other.contact_step_pending = true;
    contact_step(other);
    EXPECT_EQ(other.body.motion_boundary, 1);
    EXPECT_EQ(other.body.pose.position[0], -fixed(254.5));
}

} // namespace
} // namespace varn::simulation
