#pragma once

#include "data/fixed_point.hpp"

#include <array>
#include <cstdint>

namespace varn::simulation {

// The identity orientation.
Q16Rows prop_identity_rows() noexcept;

// The rotation about the unit `axis` whose sine and cosine are `s` and `c`, in the rows the body
// step turns its orientation with (each row dotted with a vector gives one turned component).
Q16Rows axis_rotation_rows(Q16Vector const& axis, std::int32_t s, std::int32_t c) noexcept;

// The same for `angle` (1/4096 turn): sine of -angle, cosine of angle.
Q16Rows axis_rotation(Q16Vector const& axis, std::int32_t angle) noexcept;

// The rotation by `angle` (1/4096 turn) about the unit `axis`, as the prop code builds it: the
// transpose of the body step's rows, from the sine table read at -angle and 1024 - angle.
Q16Rows prop_rotation_matrix(Q16Vector const& axis, std::int32_t angle) noexcept;

// (row0·v, row1·v, row2·v), each exact sum rounded half to even; throws std::runtime_error
// "Props: original matrix exceeds fixed range" when a component leaves the 32-bit range.
Q16Vector to_frame(Q16Vector const& v, Q16Rows const& m);

// v.x·row0 + v.y·row1 + v.z·row2, rounded and checked as to_frame.
Q16Vector from_frame(Q16Vector const& v, Q16Rows const& m);

// mul-sum dot product and cross product of two 16.16 vectors (sums wrap).
std::int32_t prop_dot(Q16Vector const& a, Q16Vector const& b) noexcept;
Q16Vector prop_cross(Q16Vector const& a, Q16Vector const& b) noexcept;

} // namespace varn::simulation
