/*
 * Builds a matrix turned by two angles from fixed-point sines and cosines converted to float, in
 * one call that keeps no state.
 */
#include "track/car_visual_angles.hpp"

#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"

namespace varn::scene {
namespace {

float table_sin(std::uint16_t angle)
{
    return q16_to_float(q16_sin(angle));
}

float table_cos(std::uint16_t angle)
{
    return q16_to_float(q16_cos(angle));
}

} // namespace

std::array<float, 16>& apply_visual_angles(std::array<float, 16>& out, std::array<float, 16> const& in,
                                           std::uint16_t first, std::uint16_t second)
{
    float const sa = table_sin(second), ca = table_cos(second);
    float const sb = table_sin(first), cb = table_cos(first);
    // Finished in a local before out is written, since both may be the same array; with both
    // angles 0 the 3x3 part is the identity.
    std::array<float, 16> const turned{
        ca,       sa,       0.0f,   in[3],  //
        -sa * cb, ca * cb,  sb,     in[7],  //
        sa * sb,  -ca * sb, cb,     in[11], //
        in[12],   in[13],   in[14], in[15],
    };
    out = turned;
    return out;
}

} // namespace varn::scene
