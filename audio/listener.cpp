/*
 * Computes how loud and from which side a source is heard on the flat x/z plane. spatialize
 * derives volume from distance, then turns the offset into a bearing, subtracts the listener's
 * heading and maps the difference to a pan. heading_from_direction shares the same direction step,
 * with angles in 4096ths of a turn; nothing is kept between calls.
 */
#include "audio/listener.hpp"

#include "data/fixed_point.hpp"

#include <algorithm>
#include <cmath>

namespace varn::audio {
namespace {

struct FlatDirection {
    std::int32_t nx = 0;
    std::int32_t nz = 0;
    std::int32_t alpha = 0; // the angle of nx, -1022..1022
};

// The unit direction of (dx, dz) through the game's coarse square root, and its angle.
FlatDirection normalise(std::int32_t dx, std::int32_t dz)
{
    FlatDirection d;
    std::int64_t const sx = std::int64_t{dx} * dx;
    std::int64_t const sz = std::int64_t{dz} * dz;
    // The sum is a 16.16 square and fits 32 bits for lengths below 256 units. Offsets under 1/256
    // unit on both axes give 0 and leave the direction zero.
    auto const s = static_cast<std::uint32_t>((sx >> 16) + (sz >> 16));
    if (s != 0) {
        auto const len = static_cast<std::uint32_t>(q16_sqrt(s));
        if (len != 0) {
            auto const f = static_cast<std::int32_t>((std::int64_t{1} << 32) / len);
            d.nx = static_cast<std::int32_t>((std::int64_t{dx} * f) >> 16);
            d.nz = static_cast<std::int32_t>((std::int64_t{dz} * f) >> 16);
        }
    }
    // The cap keeps asin within its domain if the coarse root yields a component above 1. At 65535
    // the sine is exactly 1 and the angle comes out as 1022, not 1024.
    std::int64_t const magnitude = std::min<std::int64_t>(std::abs(std::int64_t{d.nx}), 65535);
    double const sine = static_cast<double>(magnitude / 16) / 4095.0;
    auto const a = static_cast<std::int64_t>(std::asin(sine) * 65536.0);
    auto const alpha = static_cast<std::int32_t>((a * 651) >> 16);
    d.alpha = d.nx < 0 ? -alpha : alpha;
    return d;
}

std::int32_t turn(std::int32_t angle)
{
    // The remainder of a negative number is negative in C++, hence the second step: -1 becomes
    // 4095.
    return ((angle % 4096) + 4096) % 4096;
}

std::uint32_t pan_step(std::int32_t x)
{
    // A quarter turn, 1024, gives 54 steps.
    return static_cast<std::uint32_t>((std::int64_t{x} * 55705) >> 20);
}

} // namespace

std::uint32_t pan_from_bearing(std::uint16_t bearing)
{
    std::int32_t const b = bearing;
    if (b <= 1024) {
        return 68 + pan_step(b);
    }
    if (b <= 2048) {
        return 68 + pan_step(2048 - b);
    }
    // The left half mirrors the right: 3072 gives 59 - 54 = 5. Bearings above 4096 make the step
    // negative, which wraps to a large unsigned value and yields 0.
    std::uint32_t const k = b <= 3072 ? pan_step(b - 2048) : pan_step(4096 - b);
    return k > 59 ? 0 : 59 - k;
}

std::uint16_t heading_from_direction(std::int32_t x, std::int32_t, std::int32_t z)
{
    FlatDirection const d = normalise(x, z);
    // asin covers half a turn, so the sign of nz picks the half: +z gives 3072, -z gives 1024.
    return static_cast<std::uint16_t>(d.nz >= 0 ? turn(d.alpha - 1024) : turn(1024 - d.alpha));
}

SpatialSound spatialize(std::int32_t x, std::int32_t, std::int32_t z, Listener const& listener)
{
    // 64 bits, so that far sources are simply out of range; audible offsets fit 32 bits.
    std::int64_t const wide_dx = std::int64_t{x} - listener.x;
    std::int64_t const wide_dz = std::int64_t{z} - listener.z;
    SpatialSound sound;
    // Whole units, rounded toward minus infinity.
    std::int64_t const ux = wide_dx >> 16;
    std::int64_t const uz = wide_dz >> 16;
    auto const distance =
        static_cast<std::int64_t>(std::sqrt(static_cast<double>(ux * ux + uz * uz))) * 65536;
    if (distance > 0x280000) {
        return sound;
    }
    sound.audible = true;
    // Falls almost linearly, since 1638/65536 is about 1/40: 20 units give roughly 50, and 40
    // units leave just above 0.
    sound.volume =
        static_cast<std::int32_t>(std::max<std::int64_t>(0, 6553600 - 100 * ((distance * 1638) >> 16)));
    if (!listener.directional) {
        return sound;
    }
    auto const dx = static_cast<std::int32_t>(wide_dx);
    auto const dz = static_cast<std::int32_t>(wide_dz);
    if (dx == 0 && dz == 0) {
        sound.pan = 68;
        return sound;
    }
    FlatDirection const d = normalise(dx, dz);
    std::int32_t const bearing = d.nz > 0 ? turn(d.alpha + 3071) : turn(1024 - d.alpha);
    std::int32_t const heading = std::clamp<std::int32_t>(listener.heading, 0, 4095);
    // With heading 0, a source along -z has bearing 1024 and is panned to 122.
    std::int32_t relative = bearing - heading;
    if (relative < 0) {
        relative += 4096;
    }
    sound.pan = pan_from_bearing(static_cast<std::uint16_t>(relative));
    return sound;
}

} // namespace varn::audio
