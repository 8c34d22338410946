#pragma once

#include "scene/terrain/verge_polygons.hpp"

#include <algorithm>
#include <array>
#include <cmath>

// Small geometry shared by the terrain's verge and decal builders.
namespace varn::scene {

inline std::array<float, 3> vertex_position(TerrainVertex const& v) noexcept
{
    return {v.x, v.y, v.z};
}

inline bool finite_vertex(TerrainVertex const& v) noexcept
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
           std::isfinite(v.v);
}

// m·sqrt(Σ(c/m)²) with m the largest absolute component, 0 when m is 0: no square overflows.
template <class T> T scaled_length(T x, T y, T z) noexcept
{
    T const m = std::max({std::abs(x), std::abs(y), std::abs(z)});
    if (m == T(0)) {
        return T(0);
    }
    T const a = x / m, b = y / m, c = z / m;
    return m * std::sqrt(a * a + b * b + c * c);
}

inline float scaled_length(std::array<float, 3> const& v) noexcept
{
    return scaled_length(v[0], v[1], v[2]);
}

} // namespace varn::scene
