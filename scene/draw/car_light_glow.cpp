/*
 * Works out additive glow sprites for a car's lit lamps, and their mirror images on a wet road,
 * for one car and one camera. The direction from car to camera, measured against the car's forward
 * axis, picks the front or rear lamps and a fade that dims them towards the side view. A lamp
 * point from the table is then carried into the world by the body matrix and mirrored to the other
 * side. The geometry runs in 16.16 integers, with the float matrices converted on the way in.
 */
#include "scene/draw/car_light_glow.hpp"

#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace varn::scene {
namespace {

using Vec = std::array<std::int32_t, 3>;

struct GlowPoints {
    Vec rear;
    Vec front;
};

// By car 0..9; car 8 has none and is never read.
constexpr std::array<GlowPoints, 10> glow_points{{
    {{-154795, 6422, 43253}, {150798, -4259, 32505}},
    {{-145489, 11927, 44761}, {148897, -3276, 33619}},
    {{-146603, 13172, 39387}, {149225, -2359, 35520}},
    {{-152174, 15204, 45481}, {144703, -1703, 40370}},
    {{-150339, 16252, 42991}, {149421, 720, 36175}},
    {{-151387, 4128, 43253}, {146997, -3932, 32964}},
    {{-151060, 5373, 48234}, {150929, -1114, 35782}},
    {{-146865, 6684, 42729}, {148307, -1048, 35848}},
    {},
    {{-189923, 27721, 64487}, {200277, 4980, 56623}},
}};

// Whole intensities by weather class (1..2, 3..4, 5): glow rows, then reflection rows.
constexpr std::array<std::array<std::int32_t, 3>, 3> glow_levels{
    {{100, 200, 150}, {60, 100, 100}, {30, 70, 60}}};
constexpr std::array<std::array<std::int32_t, 3>, 3> reflection_levels{
    {{0, 150, 90}, {0, 150, 80}, {0, 70, 60}}};

// Throws for a NaN, an infinity or a value that does not fit 32 bits, since casting such a double
// would be undefined. Coordinates must therefore stay below 32768 in size.
std::int32_t to_q16(float value)
{
    double const scaled = std::nearbyint(static_cast<double>(value) * 65536.0);
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) {
        throw std::runtime_error("Car light transform requires finite source coordinates");
    }
    return static_cast<std::int32_t>(scaled);
}

// Rows 0 to 2 are the axes and row 3 the translation; the fourth column is dropped unchecked.
std::array<Vec, 4> matrix_q16(std::array<float, 16> const& m)
{
    std::array<Vec, 4> rows{};
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            rows[r][c] = to_q16(m[r * 4 + c]);
        }
    }
    return rows;
}

// Scales the level by 1 - fade. For level 100, fade 32768 gives 50, and the largest fade the
// caller reaches, 64800, still gives 1.
std::int32_t faded(std::int32_t level, std::int32_t fade)
{
    std::int64_t const whole = static_cast<std::int64_t>(level) << 16;
    return static_cast<std::int32_t>((whole - ((whole * fade) >> 16)) / 65536);
}

GlowSprite sprite(Vec const& position, std::int32_t width, std::int32_t height, std::int32_t intensity)
{
    GlowSprite out;
    out.position = position;
    out.lower = {-width, -height, 0};
    out.upper = {width, height, 0};
    out.intensity = static_cast<std::uint8_t>(std::clamp(intensity, 0, 255));
    out.image = 0;
    return out;
}

} // namespace

CarLightGlow& car_light_glow(CarLightGlow& out, unsigned car, unsigned weather, CarLampState const& lamps,
                             std::array<float, 16> const& car_matrix,
                             std::array<float, 16> const& body_matrix,
                             std::array<std::int32_t, 3> const& camera, WheelPresentation const* wheels)
{
    if (car > 10 || weather < 1 || weather > 5) {
        throw std::runtime_error("Car light glow requires an original vehicle and resolved weather");
    }
    // Must come before the table lookup, which has rows for cars 0 to 9 only.
    if (car == 10) {
        car = 2;
    }
    // Sprites are appended by count, so the old counts must go first. A throw from the matrix
    // conversions below leaves the record without sprites.
    out = CarLightGlow{};
    if (car == simulation::first_bonus_car ||
        (lamps.headlights == 0 && lamps.wet == 0 && lamps.brake_lights == 0)) {
        return out;
    }
    std::array<Vec, 4> const car_rows = matrix_q16(car_matrix);
    std::array<std::int64_t, 3> d{};
    std::uint64_t squared = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        d[i] = static_cast<std::int64_t>(car_rows[3][i]) - camera[i];
        squared += static_cast<std::uint64_t>((d[i] * d[i]) >> 16);
    }
    auto const squared32 = static_cast<std::uint32_t>(squared);
    // A camera at the car's origin gives no direction, and the division below needs a non-zero
    // length.
    if (squared32 == 0) {
        return out;
    }
    std::int32_t const length = q16_sqrt(squared32);
    if (length < 1) {
        return out;
    }
    // The negative sign turns car-minus-camera around: u points from the car to the camera, and o
    // is positive when the camera is ahead of the car.
    std::int64_t const inverse = (std::int64_t{1} << 32) / -static_cast<std::int64_t>(length);
    std::int64_t o = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t const u = (d[i] * inverse) >> 16;
        o += (static_cast<std::int64_t>(car_rows[0][i]) * u) >> 16;
    }
    // Rounding can carry o to 65536 or past it. The cap keeps the quotient at 4095 / 4095 at most,
    // as asin of more than 1 is NaN.
    std::int64_t const magnitude = std::min<std::int64_t>(o < 0 ? -o : o, 65535) >> 4;
    double const a = std::asin(static_cast<double>(static_cast<float>(magnitude) / 4095.0f));
    // Radians become 4096ths of a turn, 4096 / 2 pi being about 651. A camera dead ahead gives
    // 1022, just short of the quarter turn's 1024.
    std::int32_t angle = static_cast<std::int32_t>((static_cast<std::int64_t>(a * 65536.0) * 651) >> 16);
    if (o < 0) {
        angle = -angle;
    }
    // In 16.16 degrees: 5898240 is 90 and 5760 is 360 / 4096. Angle 1022 leaves 11520, about 0.18
    // degrees off the axis, for a fade of 126. Angle 0 counts as rear, with fade 64800.
    std::int64_t const theta = 5898240 - static_cast<std::int64_t>(angle) * 5760;
    bool const front = theta < 5898240;
    out.front = front ? 1 : 0;
    std::size_t row = 0;
    if (front) {
        out.fade = static_cast<std::int32_t>((theta * 720) >> 16);
        // The side and the fade are already stored, so the caller can read them even when no
        // sprite follows.
        if (lamps.headlights == 0) {
            return out;
        }
    } else {
        out.fade =
            static_cast<std::int32_t>(((static_cast<std::int64_t>(angle) * 5760 + 5898240) * 720) >> 16);
        if (lamps.wet == 0 && lamps.brake_lights == 0) {
            return out;
        }
        // Brake lamps take precedence when the tail lamps are lit too.
        row = lamps.brake_lights != 0 ? 1 : 2;
    }
    std::array<Vec, 4> const body = matrix_q16(body_matrix);
    Vec const& p = front ? glow_points[car].front : glow_points[car].rear;
    Vec g{};
    for (std::size_t k = 0; k < 3; ++k) {
        std::int64_t const sum = static_cast<std::int64_t>(p[0]) * body[0][k] +
                                 static_cast<std::int64_t>(p[1]) * body[1][k] +
                                 static_cast<std::int64_t>(p[2]) * body[2][k];
        // The products carry 32 fraction bits and are brought back to 16.16 before the translation
        // is added. A sum outside 32 bits becomes the lowest integer, which avoids an undefined
        // cast.
        double const value = std::nearbyint(q16_to_double(sum)) + body[3][k];
        g[k] = value < -2147483648.0 || value > 2147483647.0 ? std::numeric_limits<std::int32_t>::min()
                                                             : static_cast<std::int32_t>(value);
    }
    // Goes back along the body's z axis by twice the point's z, which lands on -p[2]. For car 0's
    // front lamp that is 65010.
    Vec mirrored{};
    for (std::size_t k = 0; k < 3; ++k) {
        mirrored[k] = static_cast<std::int32_t>(
            static_cast<std::int64_t>(g[k]) +
            ((static_cast<std::int64_t>(body[2][k]) * (-2 * static_cast<std::int64_t>(p[2]))) >> 16));
    }
    std::size_t const weather_class = weather <= 2 ? 0 : (weather <= 4 ? 1 : 2);
    std::int32_t const intensity = faded(glow_levels[row][weather_class], out.fade);
    std::int32_t const reflection = faded(reflection_levels[row][weather_class], out.fade);
    std::int32_t const glow_size = front ? 32768 : 26214;
    std::int32_t const reflection_width = front ? 45864 : 36694;
    std::int32_t const reflection_height = front ? 16380 : 13105;
    for (std::size_t k = 0; k < 2; ++k) {
        std::size_t const flag = (front ? 0 : 2) + k;
        if (lamps.broken[flag] != 0) {
            continue;
        }
        Vec const& lamp = k == 0 ? g : mirrored;
        out.glows[out.glow_count++] = sprite(lamp, glow_size, glow_size, intensity);
        std::size_t const wheel = front ? k : 2 + k;
        // The glow itself is already stored, so this drops the reflection alone.
        if (weather < 3 || wheels == nullptr || wheels->surfaces[wheel] != 0) {
            continue;
        }
        Vec at = lamp;
        std::int64_t level = reflection;
        std::int64_t const y = lamp[1];
        if (wheels->distant != 0) {
            // Here the lamp's height above the road is taken as p[1] + height_offset; going down
            // twice that puts the image as far below the road as the lamp is above it. Rear images
            // sit 0.2 higher.
            std::int64_t const lift = 2 * (static_cast<std::int64_t>(p[1]) + wheels->height_offset);
            at[1] = static_cast<std::int32_t>(front ? y - lift : y + 13107 - lift);
        } else {
            std::int64_t const ground = wheels->ground_heights[wheel];
            std::int64_t const h = static_cast<std::int64_t>(wheels->corners[wheel][1]) - ground;
            // The rear image is raised by 0.2 but kept about 0.3 or more below the ground: a lamp
            // 65536 up gives -52429, while one 20000 up would give -6893 and is held at -19660.
            at[1] = static_cast<std::int32_t>(
                front ? 2 * ground - y : ground + std::min<std::int64_t>(ground - y + 13107, -19660));
            if (h > 0) {
                // A lifted wheel dims the reflection: h - p[1] of 32768 halves it, and 65536 or
                // more removes it.
                level = (level * 65536 - level * std::min<std::int64_t>(h - p[1], 65536)) / 65536;
            }
        }
        out.reflections[out.reflection_count++] =
            sprite(at, reflection_width, reflection_height, static_cast<std::int32_t>(level));
    }
    return out;
}

gpu::TextureBinding car_lamp_state(SDL_GPUTexture* texture)
{
    gpu::TextureBinding b;
    b.texture = texture;
    b.depth_test = 1;
    b.blend = 1;
    b.additive = 1;
    return b;
}

// The mirror images lie below the road's height, where an ordinary depth test against the road
// would hide them.
gpu::TextureBinding glow_reflection_state(SDL_GPUTexture* texture)
{
    gpu::TextureBinding b = car_lamp_state(texture);
    b.depth_always = 1;
    return b;
}

} // namespace varn::scene
