/*
 * Turns two fixed-point angles into a rotation matrix and carries the rest of the input matrix
 * over.
 */
#include "scene/load/visual_angles.hpp"

#include "data/fixed_point.hpp"

namespace varn::scene {

std::array<float, 16>& apply_visual_angles(std::array<float, 16>& out, std::array<float, 16> const& in,
                                           std::uint16_t first, std::uint16_t second) noexcept
{
    float const sa = static_cast<float>(q16_sin(second)) / 65536.0f;
    float const ca = static_cast<float>(q16_cos(second)) / 65536.0f;
    float const sb = static_cast<float>(q16_sin(first)) / 65536.0f;
    float const cb = static_cast<float>(q16_cos(first)) / 65536.0f;
    std::array<float, 16> const kept = in;         // `out` may alias `in`
    // With `first` 0 and `second` 1024, a quarter turn, sa is 1 and ca is 0, so the rows begin (0,
    // 1, 0), (-1, 0, 0) and (0, 0, 1).
    out = {ca,       sa,       0.0f,     kept[3],  //
           -sa * cb, ca * cb,  sb,       kept[7],  //
           sa * sb,  -ca * sb, cb,       kept[11], //
           kept[12], kept[13], kept[14], kept[15]};
    return out;
}

} // namespace varn::scene
