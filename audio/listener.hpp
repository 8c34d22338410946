#pragma once

#include <cstdint>

namespace varn::audio {

// The ear of the car sounds: a flat 16.16 position (y is carried, not used) and a heading in
// 4096ths of a turn (0 along +x, 1024 along -z, 2048 along -x, 3072 along +z).
struct Listener {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int16_t heading = 0; // spatialize clamps it to 0..4095
    bool directional = true;  // false: every source is centred (pan 64)

    friend bool operator==(Listener const&, Listener const&) = default;
};

// A source as heard from a listener.
struct SpatialSound {
    std::int32_t volume = 0; // 16.16, 0..100
    std::uint32_t pan = 64;  // 0..127
    bool audible = false;    // within 40 units

    friend bool operator==(SpatialSound const&, SpatialSound const&) = default;
};

// The game pan of a bearing 0..4095 relative to the listener: the right half spans 68..122, the
// left half 5..59; straight ahead and behind give 68.
std::uint32_t pan_from_bearing(std::uint16_t bearing);

// The listener heading of a 16.16 direction (y ignored); a zero vector gives 3072.
std::uint16_t heading_from_direction(std::int32_t x, std::int32_t y, std::int32_t z);

// Volume and pan of a source at a 16.16 position. Integer arithmetic except one asin.
SpatialSound spatialize(std::int32_t x, std::int32_t y, std::int32_t z, Listener const& listener);

} // namespace varn::audio
