/*
 * Makes small synthetic inputs for computer-driver tests: a circular route in the byte layout of a
 * count and 64-byte records, a driver row with short variation lists, and a level body pose. The
 * route is written field by field through one little helper that other route builders can share.
 */
#pragma once

#include "simulation/ai_driver.hpp"
#include "simulation/body_pose.hpp"
#include "tests/support/q16_values.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

// Synthetic routes and driver rows for the computer driver's tests.
namespace varn::simulation::test_ai {

using test::one;

// Copies the four bytes in the machine's own order without growing the buffer, so `offset + 4`
// must not exceed its size.
inline void put(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// A circular route of `count` records of radius `radius` units, driven anticlockwise seen from
// above; A lies outside, D inside, at `speed` whole units.
inline std::vector<std::uint8_t> circle_route(std::uint32_t count, double radius = 100.0,
                                              std::uint32_t speed = 50)
{
    std::vector<std::uint8_t> bytes(4 + 64 * std::size_t{count});
    std::memcpy(bytes.data(), &count, 4);
    for (std::uint32_t k = 0; k < count; ++k) {
        double const angle = 2 * std::numbers::pi * k / count;
        double const cx = std::cos(angle), cz = std::sin(angle);
        std::size_t const base = 4 + 64 * std::size_t{k};
        // Scales the record's direction by `r`, so the four points lie on one ray from the centre.
        // With the default radius, record 0 has A at x = 106, B at 100, C at 102 and D at 94, all
        // with z = 0.
        auto const point = [&](std::size_t offset, double r) {
            put(bytes, base + offset, static_cast<std::int32_t>(std::lround(r * cx * one)));
            put(bytes, base + offset + 8, static_cast<std::int32_t>(std::lround(r * cz * one)));
        };
        point(0, radius + 6);  // A
        point(12, radius);     // B
        point(24, radius + 2); // C
        point(36, radius - 6); // D
        bytes[base + 48] = 64;
        bytes[base + 60] = 192;
        put(bytes, base + 52, static_cast<std::int32_t>(speed));
        // The second speed word is 10 higher than the first, 60 against 50 by default, so a test
        // can tell which one was read.
        put(bytes, base + 56, static_cast<std::int32_t>(speed + 10));
    }
    return bytes;
}

// The cadence is signed but stored as a byte, so -1 would be kept as 255.
inline AiDriverData driver_data(std::int8_t cadence = 3)
{
    AiDriverData data;
    data.row[19] = static_cast<std::uint8_t>(cadence);
    data.row[21] = 1;
    data.row[22] = 1;
    data.row[23] = 2;
    data.row[24] = 2;
    std::uint32_t const throttle = 0xC000;
    std::memcpy(data.row.data() + 28, &throttle, 4);
    data.variations = {std::vector<std::int16_t>{1, 2, 3}, std::vector<std::int16_t>{4, 5},
                       std::vector<std::int16_t>{-3, 3}};
    data.tire_value = 1234;
    return data;
}

// `forward` must be level and of length one for the rows to be perpendicular units; (one, 0, 0)
// gives the identity. Only the position and rows are set, not the corners.
inline BodyPose pose_at(Q16Vector position, Q16Vector forward)
{
    BodyPose pose;
    pose.position = position;
    pose.rows = {{forward, {0, one, 0}, {-forward[2], 0, forward[0]}}};
    return pose;
}

} // namespace varn::simulation::test_ai
