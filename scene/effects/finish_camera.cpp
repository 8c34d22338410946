/*
 * Picks the camera post nearest a target and builds look-at matrices from it. update() advances
 * the choice once per step through count_down(); the const methods read the chosen index without
 * changing it. view() takes its eye from close_position() but its direction from the post, then
 * inverts the resulting camera matrix. Positions and axes stay 16.16 integers until the matrix is
 * filled, where they become floats.
 */
#include "scene/effects/finish_camera.hpp"

#include "data/fixed_point_float.hpp"
#include "scene/effects/effect_math.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace varn::scene {

namespace {

constexpr std::int32_t fixed_range = 0x640000; // 100.0

std::int32_t integer_part(std::int32_t value) noexcept
{
    return value >> 16;
}

std::int32_t product(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 16);
}

bool is_zero_vector(Q16Vector const& v) noexcept
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

} // namespace

Q16Vector normalize_q16(std::int32_t x, std::int32_t y, std::int32_t z) noexcept
{
    auto outside = [](std::int32_t c) { return c < -fixed_range || c > fixed_range; };
    // One large component divides all three, which keeps the direction: (400.0, 0, 0) becomes
    // about (0.78, 0, 0). The division truncates, so a component under 512 raw units beside a
    // large one vanishes.
    if (outside(x) || outside(y) || outside(z)) {
        x /= 512;
        y /= 512;
        z /= 512;
    }
    return unit_vector_q16({x, y, z});
}

FinishCamera::FinishCamera(std::vector<FinishCameraTransform> actors) : actors_(std::move(actors))
{
    // A nonempty list makes index 0, the choice at the start and after reset(), a valid post.
    if (actors_.empty() || actors_.size() > 65535) {
        throw std::runtime_error("Finish camera requires the original nonempty camera actor list");
    }
}

void FinishCamera::count_down(Q16Vector const& target) noexcept
{
    // After a search the next 30 calls just count down and the 31st searches again. The count
    // starts at zero, so the first call searches at once.
    if (countdown_ > 0) {
        --countdown_;
        return;
    }
    // The nearest post by whole units in the x/z plane; the first of equals wins.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < actors_.size(); ++i) {
        // The shift floors, so -0.5 counts as -1. Differences reach 65535, and the sum of two such
        // squares needs more than 32 bits.
        std::int64_t const dx = integer_part(actors_[i][12]) - integer_part(target[0]);
        std::int64_t const dz = integer_part(actors_[i][14]) - integer_part(target[2]);
        std::int64_t const d = dx * dx + dz * dz;
        if (d < best) {
            best = d;
            selected_ = static_cast<std::uint32_t>(i);
        }
    }
    countdown_ = 30;
}

void FinishCamera::update(Q16Vector const& target, bool finished) noexcept
{
    if (!finished) {
        count_down(target);
        return;
    }
    // After a change of post, 60 updates pass here, 30 more run the countdown down, and the 91st
    // searches again. If a search keeps the same post, settle_ stays at 60 and the next search
    // comes 31 updates later.
    if (settle_ <= 59) {
        ++settle_;
    } else {
        count_down(target);
    }
    // last_selected_ is recorded in finished updates alone, so a post chosen earlier can restart
    // the hold on the first of them.
    if (selected_ != last_selected_) {
        settle_ = 0;
    }
    last_selected_ = selected_;
}

void FinishCamera::reset() noexcept
{
    selected_ = 0;
    countdown_ = 0;
}

Q16Vector FinishCamera::actor_position(std::uint32_t n) const
{
    FinishCameraTransform const& actor = actors_.at(n);
    return {actor[12], actor[13], actor[14]};
}

Q16Vector FinishCamera::close_position(Q16Vector const& target, HpcSurface const* surface, bool close) const
{
    Q16Vector const post = selected_position();
    if (!close) {
        return post;
    }
    if (surface == nullptr) {
        throw std::runtime_error("Race-result close camera requires the original HPC surface");
    }
    // The unit vector points from the target to the post, and the eye goes a fixed 15 units along
    // it. With a post 10 units away the eye lands about 5 units beyond it.
    Q16Vector const d = normalize_q16(wrap_sub(post[0], target[0]), wrap_sub(post[1], target[1]),
                                      wrap_sub(post[2], target[2]));
    std::int32_t const x = wrap_add(target[0], 15 * d[0]);
    std::int32_t const z = wrap_add(target[2], 15 * d[2]);
    std::optional<HpcSample> const ground = surface->query_prop_height(x, z, std::nullopt);
    if (!ground) {
        throw std::runtime_error("Race-result close camera has no original HPC ground coverage");
    }
    std::int32_t const above_ground = wrap_add(ground->height, 3 * 65536);
    std::int32_t const on_line = wrap_add(target[1], 15 * d[1]);
    // The higher of the two heights wins: over ground at 2.0 the floor is 5.0, so a line height of
    // 4.0 gives 5.0.
    return {x, above_ground > on_line ? above_ground : on_line, z};
}

void FinishCamera::view(std::array<float, 16>& out, Q16Vector const& target, HpcSurface const* surface,
                        bool close, std::array<float, 16>* camera) const
{
    Q16Vector const eye = close_position(target, surface, close);
    Q16Vector const post = selected_position();
    // Uses the post, not the eye, so raising a close eye above the ground does not tilt the view.
    Q16Vector const f = normalize_q16(wrap_sub(target[0], post[0]), wrap_sub(target[1], post[1]),
                                      wrap_sub(target[2], post[2]));
    // This side axis is horizontal and perpendicular to f; up is then f cross s. For f = (0, 0, 1)
    // they are (1, 0, 0) and (0, 1, 0).
    Q16Vector const s = normalize_q16(f[2], 0, -f[0]);
    Q16Vector const u = normalize_q16(wrap_sub(product(f[1], s[2]), product(f[2], s[1])),
                                      wrap_sub(product(f[2], s[0]), product(f[0], s[2])),
                                      wrap_sub(product(f[0], s[1]), product(f[1], s[0])));
    if (is_zero_vector(f) || is_zero_vector(s) || is_zero_vector(u)) {
        throw std::runtime_error("Finish camera target cannot define the original look-at basis");
    }
    std::array<float, 16> m{};
    for (std::size_t c = 0; c < 3; ++c) {
        m[c] = q16_to_float(s[c]);
        m[4 + c] = q16_to_float(u[c]);
        m[8 + c] = q16_to_float(f[c]);
        m[12 + c] = q16_to_float(eye[c]);
    }
    m[15] = 1.0f;
    if (camera != nullptr) {
        *camera = m;
    }
    // The axes are only nearly orthonormal, so the exact inverse, not the transpose.
    float const c00 = m[5] * m[10] - m[6] * m[9];
    float const c01 = m[6] * m[8] - m[4] * m[10];
    float const c02 = m[4] * m[9] - m[5] * m[8];
    // The fourth column is 0, 0, 0, 1, so the determinant of the 3x3 axes is enough to decide
    // whether the inverse exists.
    float const det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0.0f || !std::isfinite(det)) {
        throw std::runtime_error("Finish camera has no affine inverse");
    }
    float const k = 1.0f / det;
    std::array<float, 9> inv{c00 * k, (m[2] * m[9] - m[1] * m[10]) * k, (m[1] * m[6] - m[2] * m[5]) * k,
                             c01 * k, (m[0] * m[10] - m[2] * m[8]) * k, (m[2] * m[4] - m[0] * m[6]) * k,
                             c02 * k, (m[1] * m[8] - m[0] * m[9]) * k,  (m[0] * m[5] - m[1] * m[4]) * k};
    std::array<float, 16> v{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            v[r * 4 + c] = inv[r * 3 + c];
        }
    }
    // The translation is the negated eye carried through the inverse axes, so the eye maps to the
    // origin: with identity axes an eye at x = 10 gives -10.
    for (std::size_t c = 0; c < 3; ++c) {
        v[12 + c] = -(m[12] * inv[c] + m[13] * inv[3 + c] + m[14] * inv[6 + c]);
    }
    v[15] = 1.0f;
    out = v;
}

} // namespace varn::scene
