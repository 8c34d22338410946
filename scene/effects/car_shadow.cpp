/*
 * Builds the outline of a car's shadow on the ground plane beneath it. car_shadow copies what is
 * needed from the body, track and weather into a ShadowInput, and car_shadow_profile turns that
 * into points and a draw type: 0 for the bare footprint, 1 for the footprint with its shifted far
 * side, 2 when the side profile is worked into the far edge. Both fill a local value and assign it
 * to out last, so a throw leaves out untouched.
 */
#include "scene/effects/car_shadow.hpp"

#include "scene/effects/effect_math.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::scene {

namespace {

// Where the sun stands per track, in whole units (x, z); the shadow falls the other way.
constexpr std::array<std::array<std::int32_t, 2>, 10> sun_offsets{{{50, 75},
                                                                   {100, -40},
                                                                   {75, 75},
                                                                   {-60, -45},
                                                                   {-75, -125},
                                                                   {50, 75},
                                                                   {100, 55},
                                                                   {-175, 110},
                                                                   {-75, 100},
                                                                   {1, 1}}};

// Side profile per car: distance along the car and height, front end to rear end.
struct ProfilePoint {
    std::int32_t along;
    std::int32_t height;
};
constexpr std::array<std::array<ProfilePoint, 4>, 10> profiles{{
    {{{63897, 0}, {13107, 32768}, {-64552, 22937}, {-111083, 0}}},
    {{{57016, 0}, {5242, 33423}, {-64225, 33423}, {-112066, 0}}},
    {{{72089, 0}, {20971, 28835}, {-68812, 21626}, {-108134, 0}}},
    {{{54067, 0}, {19988, 28835}, {-62586, 22282}, {-105185, 0}}},
    {{{69795, 0}, {23920, 32768}, {-75038, 24903}, {-127467, 0}}},
    {{{50135, 0}, {24576, 24903}, {-67829, 19005}, {-96665, 0}}},
    {{{61276, 0}, {29163, 29491}, {-57344, 29491}, {-103219, 0}}},
    {{{67502, 0}, {13762, 24903}, {-75366, 26869}, {-112721, 0}}},
    {{{56557, 0}, {17367, 48365}, {-58327, 52035}, {-94371, 0}}},
    {{{83230, 0}, {64225, 26214}, {-32112, 26214}, {-68812, 0}}},
}};

// The leaning limit (about 72 degrees) beyond which no outline is cast.
constexpr std::int32_t upright_limit = 19660;

// How the footprint is walked for one quadrant of the shadow direction. The far side is the three
// corners other than first, and A to F is its lengthwise edge, where the profile goes.
struct CastCase {
    std::uint32_t first;   // footprint corner that becomes point 0
    std::uint32_t shifted; // first corner of the shifted far side
    bool a_is_point4;      // A = point 4 and F = point 5, else A = point 5 and F = point 6
    bool negative_side;
};

} // namespace

ShadowInput& car_shadow(ShadowInput& out, simulation::BodyState const& body,
                        ResolvedSceneSelection const& selection)
{
    if (selection.track > 9 || selection.resolved_weather < 1 || selection.resolved_weather > 5) {
        throw std::runtime_error("Car shadow requires a supported track and resolved weather");
    }
    simulation::BodyPose const& pose = body.pose;
    ShadowInput in;
    in.normal = pose.ground_normal;
    in.position = pose.position;
    in.corners = pose.corners;
    in.axis0 = pose.rows[0];
    in.axis1 = pose.rows[1];
    in.anchor = {pose.corners[5][0], pose.corner_samples[5].height, pose.corners[5][2]};
    auto const& offset = sun_offsets[selection.track];
    in.sun = unit_vector_q16({-offset[0] * 4096, 0, -offset[1] * 4096});
    in.profile = selection.car;
    // Weather 1 and 2 count as dry; 3 to 5 give the footprint alone.
    in.dry = selection.resolved_weather < 3 ? 1 : 0;
    out = in;
    return out;
}

CarShadow& car_shadow_profile(CarShadow& out, ShadowInput const& in)
{
    if (in.profile > 9) {
        throw std::runtime_error("Original car shadow profile index is outside0..9");
    }
    Q16Vector const& n = in.normal;
    Q16Vector axis = in.axis0;
    std::int32_t o = dot(axis, n);
    // 64880 is about 0.99. An axis this close to the normal leaves almost nothing once projected
    // onto the ground, so its direction would be mostly rounding; axis1 then gives the forward
    // direction.
    if (o > 64880 || o < -64880) {
        axis = in.axis1;
        o = dot(axis, n);
    }
    Q16Vector const fwd = unit_vector_q16(wrap_sub(axis, scale(n, o)));
    Q16Vector const side{wrap_sub(mul(n[2], fwd[1]), mul(n[1], fwd[2])),
                         wrap_sub(mul(n[0], fwd[2]), mul(n[2], fwd[0])),
                         wrap_sub(mul(n[1], fwd[0]), mul(n[0], fwd[1]))};

    std::int32_t half_width = 0;
    std::int32_t half_length = 0;
    for (Q16Vector const& p : in.corners) {
        Q16Vector const r = wrap_sub(p, in.position);
        // Only the positive side is measured and the result is used both ways; starting from 0
        // keeps both halves from going negative.
        half_width = std::max(half_width, dot(side, r));
        half_length = std::max(half_length, dot(fwd, r));
    }
    if (in.profile == 9) {
        half_width = mul(half_width, 72089);
    }

    // Moves the body position along the normal onto the plane through the anchor.
    Q16Vector const centre = wrap_add(in.position, scale(n, dot(n, wrap_sub(in.anchor, in.position))));
    Q16Vector const along = scale(fwd, half_length);
    Q16Vector const across = scale(side, half_width);
    std::array<Q16Vector, 4> const c{
        wrap_add(wrap_add(centre, along), across), wrap_sub(wrap_add(centre, along), across),
        wrap_sub(wrap_sub(centre, along), across), wrap_add(wrap_sub(centre, along), across)};

    CarShadow shadow;
    if (in.dry == 0) {
        for (std::size_t i = 0; i < 4; ++i) {
            shadow.points[i] = c[i];
        }
        shadow.draw_type = 0;
        out = shadow;
        return out;
    }

    // The fall direction is laid into the ground plane, made unit length again and cut to 0.75
    // units (0xC000), the distance by which the far side is shifted.
    Q16Vector s = unit_vector_q16(wrap_sub(in.sun, scale(n, dot(in.sun, n))));
    s = scale(s, 0xC000);
    std::int32_t const fp = dot(s, fwd);
    std::int32_t const sp = dot(s, side);
    CastCase cast{};
    if (sp < 1) {
        // With sp = -1 and fp = -1 the shadow falls to the rear on the negative side: points 0..3
        // are c[0]..c[3], and points 4..6 are c[1], c[2] and c[3] shifted.
        cast = fp < 0 ? CastCase{0, 1, true, true} : CastCase{3, 0, false, true};
    } else {
        cast = fp <= 0 ? CastCase{1, 2, false, false} : CastCase{2, 3, true, false};
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        shadow.points[i] = c[(cast.first + i) & 3u];
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        shadow.points[4 + i] = wrap_add(c[(cast.shifted + i) & 3u], s);
    }
    shadow.draw_type = 1;
    std::int32_t const upright = dot(in.axis1, n);
    if (upright <= upright_limit) {
        out = shadow;
        return out;
    }

    Q16Vector const p4 = shadow.points[4];
    Q16Vector const p5 = shadow.points[5];
    Q16Vector const p6 = shadow.points[6];
    Q16Vector const a_point = cast.a_is_point4 ? p4 : p5;
    Q16Vector const f_point = cast.a_is_point4 ? p5 : p6;
    Q16Vector const half = scale(wrap_sub(a_point, f_point), 32768);
    Q16Vector const middle = wrap_add(f_point, half);
    std::int32_t const reach = mul(q16_sqrt(squared_length(half)), 13107);
    // Grows from 0 at the limit to about 1.0 when upright: (65536 - 19660) x 93650 / 65536 is
    // about 65556.
    std::int32_t const height_factor = mul(wrap_sub(upright, upright_limit), 93650);

    std::int32_t const sun_side = dot(in.sun, side);
    std::int32_t const sun_fwd = dot(in.sun, fwd);
    std::int32_t const sun_length = q16_length({sun_side, sun_fwd, 0});
    // The share of the direction that runs along the car, about -1.0 to 1.0; a zero length gives 0
    // and so avoids the division.
    std::int32_t const e0 = sun_length == 0 ? 0 : q16_div(sun_fwd, sun_length);
    std::int32_t const b0 = mul(reach, e0);
    std::int32_t const e = e0 < 0 ? -e0 : e0;
    auto const& profile = profiles[in.profile];
    // Pulls the two middle points towards the end the shadow falls to. For profile 0 with e0 =
    // 65536, g is 63897 - 13107 = 50790, which puts point 1 level with point 0.
    std::int32_t const g = mul(e, e0 < 1 ? wrap_sub(profile[3].along, profile[2].along)
                                         : wrap_sub(profile[0].along, profile[1].along));
    std::array<std::int32_t, 4> const d{
        wrap_add(b0, profile[0].along), wrap_add(wrap_add(b0, profile[1].along), g),
        wrap_add(wrap_add(b0, profile[2].along), g), wrap_add(b0, profile[3].along)};
    std::array<Q16Vector, 4> q{};
    for (std::size_t k = 0; k < 4; ++k) {
        std::int32_t const th = mul(height_factor, profile[k].height);
        // Leaves height x (1 - e): a height reaches farthest sideways when the direction is square
        // to the car, and not at all when it runs along it.
        std::int32_t w = wrap_sub(th, mul(e, th));
        if (cast.negative_side) {
            w = wrap_sub(0, w);
        }
        q[k] = wrap_add(wrap_add(middle, scale(fwd, d[k])), scale(side, w));
    }
    std::array<Q16Vector, 7> outline{};
    // The profile goes between A and F. A is the front end for sp < 1 and the rear end otherwise,
    // so q is taken in opposite orders to keep the outline from crossing itself.
    if (sp < 1) {
        outline = e0 >= 0 ? std::array<Q16Vector, 7>{p4, p5, q[0], q[1], q[2], q[3], p6}
                          : std::array<Q16Vector, 7>{p4, q[0], q[1], q[2], q[3], p5, p6};
    } else {
        outline = e0 > 0 ? std::array<Q16Vector, 7>{p4, q[3], q[2], q[1], q[0], p5, p6}
                         : std::array<Q16Vector, 7>{p4, p5, q[3], q[2], q[1], q[0], p6};
    }
    for (std::size_t i = 0; i < 7; ++i) {
        shadow.points[4 + i] = outline[i];
    }
    shadow.draw_type = 2;
    out = shadow;
    return out;
}

} // namespace varn::scene
