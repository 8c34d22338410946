/*
 * Tracks a car through a route of lines by sampling its position once per call and noting on which
 * side of one line it lies. While the lane is inactive, advance watches record 0 for a change from
 * side 1 to side 2, and a human's crossing there makes the lane active with the cursor at 1. From
 * then on the cursor's own line is tested, the cursor grows by at most one per call, and its
 * distance from the route's end switches the barriers and ends the visit. reset restores the
 * starting state.
 */
#include "simulation/pit_lane.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::simulation {
namespace {

// The whole-unit part of the distance between two 16.16 points.
std::int64_t whole_distance(Q16Vector const& a, Q16Vector const& b) noexcept
{
    std::int64_t squared = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t const d = static_cast<std::int64_t>(a[i]) - b[i];
        squared += (d * d) >> 16;
    }
    return static_cast<std::int64_t>(integer_sqrt(static_cast<std::uint64_t>(squared >> 16)));
}

std::int64_t diff(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int64_t>(a) - b;
}

} // namespace

PitLane::PitLane(scene::PitRoute const& route, int track) : route_(&route), track_(track)
{
    std::size_t const count = route.segments.size();
    // The upper limit keeps the 8-bit cursor in range: with 257 records the exit comes at cursor
    // 255.
    if (count < 4 || count > 257 || track < 0 || track > 9) {
        throw std::runtime_error("Pit lane requires a source byte-addressable route and valid track");
    }
    scene::PitSegment const& entry = route.segments.front();
    std::int64_t const m = std::max(whole_distance(entry.point_d(), entry.point_b()),
                                    whole_distance(entry.point_a(), entry.point_b()));
    entry_radius_squared_ = m * m + 2500;
}

std::uint8_t PitLane::side_of(std::size_t record, Q16Vector const& position) const
{
    if (record >= route_->segments.size()) {
        throw std::out_of_range("Pit lane record is outside the route");
    }
    scene::PitSegment const& segment = route_->segments[record];
    Q16Vector const a = segment.point_a();
    Q16Vector const d = segment.point_d();
    auto const dx = static_cast<std::int32_t>(diff(position[0], a[0]));
    auto const dz = static_cast<std::int32_t>(diff(position[2], a[2]));
    Q16Vector const u = unit_vector_q16({dx, 0, dz});
    // Height plays no part. With A at the origin, D at x = 4 and the car at z = 3, u is (0, 0, 1)
    // and the sum is 4, so side 2; at z = -3 it is -4, so side 1.
    std::int64_t const test = ((diff(a[2], d[2]) * u[0]) >> 16) + ((diff(d[0], a[0]) * u[2]) >> 16);
    return test < 0 ? 1 : 2;
}

PitLane::Crossing PitLane::advance(Q16Vector const& position, bool human)
{
    Crossing out;
    auto const count = static_cast<std::int32_t>(route_->segments.size());
    if (active_ == 0) {
        if (track_ == 9) {
            return out;
        }
        std::uint8_t const s = side_of(0, position);
        if (!(s == 2 && side_ == 1)) {
            side_ = s;
            return out;
        }
        scene::PitSegment const& entry = route_->segments.front();
        Q16Vector const a = entry.point_a();
        Q16Vector const b = entry.point_b();
        Q16Vector const d = entry.point_d();
        // Both projections onto the line A-D must be non-negative, which holds only between its
        // two ends.
        std::int64_t const from_d =
            diff(d[0], position[0]) * diff(d[0], a[0]) + diff(d[2], position[2]) * diff(d[2], a[2]);
        std::int64_t const from_a =
            diff(a[0], position[0]) * diff(a[0], d[0]) + diff(a[2], position[2]) * diff(a[2], d[2]);
        std::int64_t const ex = diff(position[0], b[0]) >> 16;
        std::int64_t const ez = diff(position[2], b[2]) >> 16;
        if (from_d >= 0 && from_a >= 0 && ex * ex + ez * ez < entry_radius_squared_) {
            cursor_ = 1;
            out.crossed = true;
            if (human) {
                active_ = 1;
                out.entered = true;
            }
        }
        // Set even when the crossing missed the window, so the car must be seen on side 1 again
        // before it can enter.
        side_ = 2;
        return out;
    }
    side_ = side_of(cursor_, position);
    if (side_ == 2) {
        ++cursor_;
        // With 10 records the barriers go off at cursor 6 and the car leaves at cursor 8.
        if (cursor_ == count - 4) {
            barriers_ = 0;
        }
        if (cursor_ == count - 2) {
            cursor_ = 0;
            active_ = 0;
            barriers_ = 1;
            out.exited = true;
        }
    }
    return out;
}

void PitLane::reset() noexcept
{
    side_ = cursor_ = active_ = 0;
    barriers_ = 1;
}

bool PitLane::near_exit() const noexcept
{
    // The signed comparison lets a route of fewer than 7 records give a negative threshold, so the
    // whole visit counts as near the exit.
    return active_ != 0 &&
           static_cast<std::int64_t>(cursor_) >= static_cast<std::int64_t>(route_->segments.size()) - 7;
}

std::optional<Q16Vector> PitLane::guidance() const
{
    if (active_ == 0) {
        return std::nullopt;
    }
    std::size_t const next = std::size_t{cursor_} + 1;
    if (next >= route_->segments.size()) {
        return std::nullopt;
    }
    return route_->segments[next].point_b();
}

} // namespace varn::simulation
