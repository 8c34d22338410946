/*
 * Builds a car body's first pose on the track from a start placement. A level box is laid out at
 * the placement, the ground is sampled under its corners, and the normal through three samples
 * tilts the box; a current body is then sampled again and raised onto the ground. A noncurrent
 * body takes its samples and normal from a support computed beforehand and is not raised. The grid
 * and qualifying entry points differ only in where the placement comes from.
 */
#include "simulation/body_pose.hpp"

#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

using Vec = std::array<std::int32_t, 3>;

bool is_zero(Vec const& v)
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

// Signs of (hx, hy, hz) per corner: bottom four first, front pair first.
constexpr std::array<std::array<int, 3>, 8> corner_signs{{
    {+1, -1, +1},
    {+1, -1, -1},
    {-1, -1, +1},
    {-1, -1, -1},
    {+1, +1, +1},
    {+1, +1, -1},
    {-1, +1, +1},
    {-1, +1, -1},
}};

// Negates in unsigned arithmetic, so the lowest 32-bit value wraps to itself instead of
// overflowing.
std::int32_t signed_term(int sign, std::int32_t v)
{
    return sign > 0 ? v : static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v));
}

// Rows of a level body, with 4096 heading units to a turn. The cosine is read as a sine a quarter
// turn (1024) away, and the mask wraps negative indices: heading 1024 reads entry 0 for c and 3072
// for s.
void flat_rows(BodyPose& pose, std::uint32_t heading)
{
    auto const h = static_cast<std::int32_t>(static_cast<std::int16_t>(heading));
    auto const& t = sine_table();
    std::int32_t const c = t[static_cast<std::uint32_t>(1024 - h) & 4095u];
    std::int32_t const s = t[static_cast<std::uint32_t>(-h) & 4095u];
    pose.rows[0] = {c, 0, s};
    pose.rows[1] = {0, q16_one, 0};
    pose.rows[2] = {-s, 0, c};
}

} // namespace

// The extents run along forward, up and lateral. Each product is formed once and only its sign
// varies, so opposite corners stay symmetric about the position.
void BodyPose::update_corners(std::array<std::int32_t, 3> const& half_extents)
{
    for (int j = 0; j < 3; ++j) {
        std::int32_t const a = mul(half_extents[2], rows[2][j]);
        std::int32_t const b = mul(half_extents[1], rows[1][j]);
        std::int32_t const c = mul(half_extents[0], rows[0][j]);
        for (std::size_t k = 0; k < 8; ++k) {
            auto const& sign = corner_signs[k];
            corners[k][j] =
                wrap_add(wrap_add(wrap_add(position[j], signed_term(sign[0], c)), signed_term(sign[1], b)),
                         signed_term(sign[2], a));
        }
    }
}

void BodyPose::update_presentation() noexcept
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            presentation[4 * i + j] = q16_to_float(rows[i][j]);
        }
        presentation[4 * i + 3] = 0.0f;
        // The translation fills elements 12 to 14, so the position must be final before this runs.
        presentation[12 + i] = q16_to_float(position[i]);
    }
    presentation[15] = 1.0f;
}

// Needs samples taken at the present corners, since x and z come from the corners and only the
// height from the samples. On level ground at heading 0, with half extents 2 and 1, a is (0, 0,
// -2) and b is (-4, 0, 0); n comes out as (0, -8, 0) and is flipped to point up.
std::array<std::int32_t, 3> BodyPose::contact_normal() const
{
    auto const point = [this](std::size_t k) {
        return Vec{corners[k][0], corner_samples[k].height, corners[k][2]};
    };
    Vec const p0 = point(0);
    Vec const p1 = point(1);
    Vec const p2 = point(2);
    Vec const a{wrap_sub(p1[0], p0[0]), wrap_sub(p1[1], p0[1]), wrap_sub(p1[2], p0[2])};
    Vec const b{wrap_sub(p2[0], p0[0]), wrap_sub(p2[1], p0[1]), wrap_sub(p2[2], p0[2])};
    Vec n{wrap_sub(mul(a[2], b[1]), mul(a[1], b[2])), wrap_sub(mul(a[0], b[2]), mul(b[0], a[2])),
          wrap_sub(mul(b[0], a[1]), mul(a[0], b[1]))};
    if (n[1] < 0) {
        for (auto& v : n) {
            v = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v));
        }
    }
    return unit_vector_q16(n);
}

// A throw at corner k leaves the samples before it already replaced, which is why the callers here
// pass a local pose.
void drop_body_corners(BodyPose& pose, HpcSurface const& surface, bool search)
{
    for (std::size_t k = 0; k < 8; ++k) {
        std::uint16_t const cached = search ? std::uint16_t{0} : pose.corner_samples[k].face();
        auto const sample = surface.query_height(pose.corners[k][0], pose.corners[k][2], cached);
        if (!sample) {
            throw std::runtime_error("Initial body contact " + std::to_string(k) +
                                     " lies outside the HPC surface");
        }
        pose.corner_samples[k] = *sample;
    }
}

InitialBodySupport InitialBodySupport::compute(HpcSurface const& surface, StartPlacement const& placement,
                                               std::uint32_t car)
{
    auto const extents = car_body_half_extents(car);
    BodyPose scratch;
    // Height 0 will do: the queries and the contact normal read only x and z of the corners.
    scratch.position = {placement.x, 0, placement.z};
    flat_rows(scratch, placement.heading);
    scratch.update_corners(extents);
    drop_body_corners(scratch, surface, true);
    InitialBodySupport support;
    support.corner_samples = scratch.corner_samples;
    support.contact_normal = scratch.contact_normal();
    return support;
}

BodyPose& place_initial_body(BodyPose& out, HpcSurface const& surface, StartPlacement const& placement,
                             std::uint32_t car, InitialBodySupport const* support, bool current)
{
    if (support == nullptr && !current) {
        throw std::runtime_error("Noncurrent initial body requires its retained loader support");
    }
    auto const extents = car_body_half_extents(car);

    // Built aside so that a failure leaves the caller's pose untouched.
    BodyPose pose;
    pose.ground_normal = {0, q16_one, 0};
    // -32000.0 in 16.16, a height far below the track from which the lift further down raises a
    // current body.
    pose.position = {placement.x, static_cast<std::int32_t>(0x83000000u), placement.z};
    flat_rows(pose, placement.heading);
    pose.update_corners(extents);
    if (support != nullptr) {
        pose.corner_samples = support->corner_samples;
    }

    Vec n;
    if (current) {
        // Retained samples are still queried afresh; they only supply the starting faces.
        drop_body_corners(pose, surface, support == nullptr);
        n = pose.contact_normal();
    } else {
        n = support->contact_normal;
    }

    Vec const row0 = pose.rows[0];
    // Takes the part along the normal out of the level forward row. With row0 (1, 0, 0) and n
    // (0.6, 0.8, 0), t is 0.6 and the rest (0.64, -0.48, 0) normalises to (0.8, -0.6, 0), square
    // to n.
    std::int32_t const t = wrap_add(wrap_add(mul(row0[0], n[0]), mul(row0[1], n[1])), mul(row0[2], n[2]));
    Vec const forward = unit_vector_q16(
        {wrap_sub(row0[0], mul(n[0], t)), wrap_sub(row0[1], mul(n[1], t)), wrap_sub(row0[2], mul(n[2], t))});
    Vec cross;
    for (int j = 0; j < 3; ++j) {
        int const j1 = (j + 1) % 3;
        int const j2 = (j + 2) % 3;
        cross[j] = wrap_sub(mul(forward[j1], n[j2]), mul(forward[j2], n[j1]));
    }
    Vec const lateral = unit_vector_q16(cross);
    if (is_zero(n) || is_zero(forward) || is_zero(lateral)) {
        throw std::runtime_error("Initial body contacts cannot define a nondegenerate basis");
    }
    pose.rows = {forward, n, lateral};
    pose.ground_normal = n;

    if (current) {
        pose.update_corners(extents);
        drop_body_corners(pose, surface, false);
        std::int32_t highest = wrap_sub(pose.corner_samples[0].height, pose.corners[0][1]);
        for (std::size_t k = 1; k < 8; ++k) {
            highest = std::max(highest, wrap_sub(pose.corner_samples[k].height, pose.corners[k][1]));
        }
        // The largest gap wins, so the corner deepest under its ground lands on it and the others
        // end at or above theirs. Ground at 10.0 over a corner at -31999.5 gives a lift of
        // 32009.5; a gap of -500.0 or less gives none.
        std::int32_t const lift = highest > -32768000 ? highest : 0;
        pose.position[1] = wrap_add(pose.position[1], lift);
        for (auto& corner : pose.corners) {
            corner[1] = wrap_add(corner[1], lift);
        }
    }
    pose.update_presentation();
    out = pose;
    return out;
}

BodyPose& place_grid_body(BodyPose& out, HpcSurface const& surface,
                          std::array<scene::SgridRecord, 32> const& sgrid, RaceGrid const& grid,
                          std::uint32_t actor, std::uint32_t car, InitialBodySupport const* support,
                          bool current)
{
    return place_initial_body(out, surface, grid_slot_placement(sgrid, grid.position_of(actor)), car, support,
                              current);
}

BodyPose& place_qualifying_body(BodyPose& out, HpcSurface const& surface,
                                std::span<std::uint8_t const> points, std::uint32_t first_slot,
                                std::uint32_t actor_slot, std::uint32_t car,
                                InitialBodySupport const* support, bool current)
{
    // Only x, z and heading of the placement are used; the height comes from the surface.
    return place_initial_body(out, surface, qualifying_start_placement(points, first_slot, actor_slot), car,
                              support, current);
}

} // namespace varn::simulation
