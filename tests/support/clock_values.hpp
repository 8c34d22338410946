#pragma once

#include <cstdint>

// Times of the tests' schedules, in the nanoseconds the clocks count.
namespace varn::test {

inline constexpr std::uint64_t ms = 1'000'000;
inline constexpr std::uint64_t second_ns = 1'000'000'000;
// One simulation step, 25 a second.
inline constexpr std::uint64_t step_ns = 40'000'000;

} // namespace varn::test
