/*
 * Simulates loose car parts in ten fixed slots. spawn derives a part's position, spin and launch
 * velocity from the body's rows; step moves it until land lays it on the surface, then counts it
 * down until release empties the slot. The alive flag, the free_ entry and count_ describe the
 * same occupancy and must change together. step copies parts_ to previous_ before moving anything,
 * and presentation blends between the two.
 */
#include "simulation/detached_parts.hpp"

#include "simulation/body_vector.hpp"
#include "track/pose_interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::simulation {
namespace {

struct PartType {
    Q16Vector offset; // body axes
    int launch_row;   // body row the part is thrown along
    std::int32_t launch_factor;
    int spin_row; // body row the part spins about
    std::int32_t spin_angle;
};

// Offsets and launch factors are 16.16: type 0 sits 1.6 forward, 0.2 down and 0.7 along the
// lateral axis, and is thrown along that axis at 39321, or 0.6. Type 1 is its mirror image.
constexpr std::array<PartType, 5> part_types{{
    {{104857, -13107, 45875}, 2, 39321, 1, -227},
    {{104857, -13107, -45875}, 2, -39321, 1, 227},
    {{104857, 9830, 0}, 1, 39321, 2, 113},
    {{144179, -19660, 0}, 0, 39321, 2, 113},
    {{-144179, -19660, 0}, 0, -39321, 2, 113},
}};
// Not the identity: part 2 is type 3 and part 3 is type 2. land branches on the type, not the
// part.
constexpr std::array<std::uint8_t, 5> type_of_part{0, 1, 3, 2, 4};
constexpr std::int32_t lying_steps = 700;
// 5.0 in 16.16, measured down from start_height.
constexpr std::int32_t fall_limit = 0x50000;

Q16Vector cross(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return {wrap_sub(mul(a[1], b[2]), mul(a[2], b[1])), wrap_sub(mul(a[2], b[0]), mul(a[0], b[2])),
            wrap_sub(mul(a[0], b[1]), mul(a[1], b[0]))};
}

// a without its part along the unit `n`, normalised.
Q16Vector orthogonal(Q16Vector const& a, Q16Vector const& n) noexcept
{
    // `n` must have unit length, or the amount taken off is not the whole component along it.
    std::int32_t const d = rounded_dot(a, n);
    return unit_vector_q16(
        {wrap_sub(a[0], mul(n[0], d)), wrap_sub(a[1], mul(n[1], d)), wrap_sub(a[2], mul(n[2], d))});
}

Pose to_pose(DetachedPart const& part) noexcept
{
    Pose pose{};
    // Rows go to elements 0-2, 4-6 and 8-10 and the position to 12-14; presentation reads the
    // blend back by the same layout.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            pose[4 * i + j] = part.rows[i][j];
        }
        pose[12 + i] = part.position[i];
    }
    pose[15] = q16_one;
    return pose;
}

} // namespace

DetachedPartPool::DetachedPartPool(SurfaceQuery surface, SectorQuery sector, bool light_particles)
    : surface_(std::move(surface)), sector_(std::move(sector)), gravity_(light_particles ? 196 : 1966)
{
    reset();
}

void DetachedPartPool::reset() noexcept
{
    for (auto& part : parts_) {
        // step, status and presentation skip a slot by this flag, so its old fields can stay.
        part.alive = 0;
    }
    free_.fill(1);
    count_ = 0;
    previous_ = parts_;
}

void DetachedPartPool::spawn(std::uint8_t part, DetachedPartSpawn const& from)
{
    // The check on `part` also keeps the type_of_part lookup below in range.
    if (from.active == 0 || from.model_detail >= 2 || count_ > 9 || part > 4) {
        return;
    }
    auto const slot = std::find(free_.begin(), free_.end(), std::uint8_t{1});
    if (slot == free_.end()) {
        return;
    }
    auto const index = static_cast<std::size_t>(slot - free_.begin());
    *slot = 0;
    DetachedPart& p = parts_[index];
    p = DetachedPart{};
    p.face_hint = 0;
    p.alive = 1;
    p.settled = 0;
    p.part = part;
    p.type = type_of_part[part];
    p.car = from.car;
    p.damage_owner = from.damage_owner;
    PartType const& type = part_types[p.type];
    auto const& rows = from.pose.rows;
    p.rows = rows;
    for (std::size_t j = 0; j < 3; ++j) {
        // Turns the offset from body to world axes: component j sums offset[i] * rows[i][j].
        // Adding as unsigned makes an overflow wrap instead of being undefined, and the sum is
        // rounded once, not per product.
        std::uint64_t const sum = static_cast<std::uint64_t>(raw_product(type.offset[0], rows[0][j])) +
                                  static_cast<std::uint64_t>(raw_product(type.offset[1], rows[1][j])) +
                                  static_cast<std::uint64_t>(raw_product(type.offset[2], rows[2][j]));
        p.position[j] = wrap_add(from.pose.position[j], rounded_product_sum(static_cast<std::int64_t>(sum)));
    }
    p.spin = axis_rotation(rows[static_cast<std::size_t>(type.spin_row)], type.spin_angle);
    Q16Vector const& launch = rows[static_cast<std::size_t>(type.launch_row)];
    for (std::size_t j = 0; j < 3; ++j) {
        // Half the body's velocity plus the throw along the launch row.
        p.velocity[j] = wrap_add(from.velocity[j] >> 1, mul(type.launch_factor, launch[j]));
    }
    // A part does not start out moving down, even when its launch row points at the ground.
    p.velocity[1] = std::max(p.velocity[1], 0);
    p.start_height = p.position[1];
    // Without this, presentation would blend the new part from whatever the slot held before.
    previous_[index] = p;
    ++count_;
}

void DetachedPartPool::release(std::size_t slot) noexcept
{
    // The alive check makes a second release of the same slot do nothing, so count_ is not lowered
    // twice.
    if (count_ > 0 && parts_[slot].alive != 0) {
        parts_[slot].alive = 0;
        free_[slot] = 1;
        --count_;
    }
}

DetachedPartPool::Landing DetachedPartPool::land(DetachedPart& p)
{
    // Hints carry no attribute bits, so the query never falls back to a cached plane.
    auto const sample = surface_(p.position[0], p.position[2], p.face_hint);
    // No surface also counts as in the air: a part past the edge falls on until fall_limit ends
    // it.
    if (!sample || sample->height <= p.position[1]) {
        return Landing::in_air;
    }
    p.face_hint = sample->face();
    Q16Vector const& n = sample->plane;
    // Keeps the axis on the side of the plane it already leans to, so the part is not flipped
    // over.
    auto const along = [&n](std::int32_t d) { return d > 0 ? n : wrap_neg(n); };

    // The branches pick the body axis to line up with the face normal, and `rest`, the height of
    // the part's position above the surface.
    int fixed = 0; // 0 forward, 1 up, 2 lateral
    std::int32_t deciding = 0;
    std::int32_t rest = 13107;
    if (p.type <= 1) {
        fixed = 2;
        deciding = rounded_dot(n, p.rows[2]);
        rest = deciding > 0 ? 13107 : 6553;
    } else if (p.type == 2) {
        fixed = 1;
        deciding = rounded_dot(n, p.rows[1]);
        rest = 6553;
    } else {
        std::int32_t const f = rounded_dot(n, p.rows[0]);
        std::int32_t const e = rounded_dot(n, p.rows[1]);
        if ((p.type == 3 && f >= 0) || (p.type == 4 && f < 0)) {
            fixed = 1;
            deciding = e;
        } else {
            // Widened so that the absolute value of the lowest int32 cannot overflow. Type 3 with
            // f = -40000 and e = 30000 gives g = 40000, so the forward axis becomes -n and rest is
            // 9830 (0.15).
            std::int64_t const g = p.type == 3 ? std::llabs(static_cast<std::int64_t>(f)) : f;
            if (std::llabs(static_cast<std::int64_t>(e)) < g) {
                fixed = 0;
                deciding = f;
                rest = 9830;
            } else {
                fixed = 1;
                deciding = e;
            }
        }
    }
    // An axis exactly in the plane has no side to turn to, so the part is dropped.
    if (deciding == 0) {
        return Landing::release;
    }
    auto const index = static_cast<std::size_t>(fixed);
    p.rows[index] = along(deciding);
    Q16Vector& forward = p.rows[0];
    Q16Vector& up = p.rows[1];
    Q16Vector& lateral = p.rows[2];
    // The fixed axis is set first, a second is made perpendicular to it, and the cross product
    // gives the third. The operand order keeps forward x up = lateral in all three branches.
    if (fixed == 0) {
        up = orthogonal(up, forward);
        lateral = unit_vector_q16(cross(forward, up));
    } else if (fixed == 1) {
        forward = orthogonal(forward, up);
        lateral = unit_vector_q16(cross(forward, up));
    } else {
        forward = orthogonal(forward, lateral);
        up = unit_vector_q16(cross(lateral, forward));
    }
    p.position[1] = wrap_add(sample->height, rest);
    auto const sector = sector_ ? sector_(p.position) : std::optional<std::uint32_t>{};
    p.sector = sector ? static_cast<std::int32_t>(*sector) : -1;
    // step needs 700 steps to bring this to 0 and releases the part on the next one.
    p.countdown = lying_steps;
    p.settled = 1;
    return Landing::landed;
}

void DetachedPartPool::step()
{
    previous_ = parts_;
    // Every alive slot is stepped, wherever it lies, so a part never hangs in the air.
    for (std::size_t i = 0; i < capacity; ++i) {
        DetachedPart& p = parts_[i];
        if (p.alive == 0) {
            continue;
        }
        if (p.settled != 0) {
            if (p.countdown > 0) {
                --p.countdown;
            } else {
                release(i);
            }
            continue;
        }
        for (std::size_t j = 0; j < 3; ++j) {
            p.position[j] = wrap_add(p.position[j], p.velocity[j]);
        }
        Landing const outcome = surface_ ? land(p) : Landing::in_air;
        if (outcome == Landing::landed) {
            // Skips drag and spin, so the rows land has just laid flat stay as they are.
            continue;
        }
        // With normal gravity and no upward speed, a part has dropped 1966 * n(n-1)/2 after n
        // steps: 300798 at 18, 336186 at 19, so it goes on the 19th.
        if (outcome == Landing::release ||
            static_cast<std::int64_t>(p.start_height) - p.position[1] > fall_limit) {
            release(i);
            continue;
        }
        // Takes 4% (2621 / 65536) off the horizontal speed per step; the vertical speed changes by
        // gravity alone.
        p.velocity[0] = wrap_sub(p.velocity[0], mul(p.velocity[0], 2621));
        p.velocity[2] = wrap_sub(p.velocity[2], mul(p.velocity[2], 2621));
        p.velocity[1] = wrap_sub(p.velocity[1], gravity_);
        // Each new component reads the whole old row, so the result needs its own array.
        std::array<Q16Vector, 3> turned{};
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint64_t const sum =
                    static_cast<std::uint64_t>(raw_product(p.rows[r][0], p.spin[0][c])) +
                    static_cast<std::uint64_t>(raw_product(p.rows[r][1], p.spin[1][c])) +
                    static_cast<std::uint64_t>(raw_product(p.rows[r][2], p.spin[2][c]));
                turned[r][c] = rounded_product_sum(static_cast<std::int64_t>(sum));
            }
            // Stops rounding errors in the row's length from building up over many steps.
            turned[r] = unit_vector_q16(turned[r]);
        }
        p.rows = turned;
    }
}

DetachedPartPoolStatus DetachedPartPool::status() const noexcept
{
    if (count_ == 0) {
        return {};
    }
    DetachedPartPoolStatus status{count_, 0};
    for (auto const& p : parts_) {
        // The countdown starts at 700, so 500 is reached after 200 steps on the ground.
        if (p.alive != 0 && (p.settled == 0 || p.countdown > 500)) {
            status.busy = 1;
        }
    }
    return status;
}

std::array<DetachedPart, DetachedPartPool::capacity> DetachedPartPool::presentation(float fraction) const
{
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Detached-part presentation requires a finite fraction");
    }
    std::array<DetachedPart, capacity> out = parts_;
    float const f = std::clamp(fraction, 0.0f, 1.0f);
    if (f == 1.0f) {
        return out;
    }
    for (std::size_t i = 0; i < capacity; ++i) {
        // Tested on the current state, so a part released in the last step vanishes at once
        // instead of blending out.
        if (out[i].alive == 0) {
            continue;
        }
        Pose const blended = scene::interpolate_pose(to_pose(previous_[i]), to_pose(parts_[i]), f);
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c) {
                out[i].rows[r][c] = blended[4 * r + c];
            }
            out[i].position[r] = blended[12 + r];
        }
    }
    return out;
}

} // namespace varn::simulation
