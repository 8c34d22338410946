/*
 * Turns the track's sun into a list of clipped flare sprites for one viewport. The sun goes from
 * world to view space, then to target pixels, then to a canvas 480 units high, where the layout is
 * done whatever the resolution. Each sprite is clipped to that canvas and scaled back to pixels
 * with matching texture coordinates. An invisible sun ends the work early with an empty list,
 * while unusable camera values throw.
 */
#include "scene/view/lens_flare.hpp"

#include "data/fixed_point_float.hpp"
#include "scene/view/horizon_placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

// Edge lengths in canvas units; the index is also the image number written to the sprite.
constexpr std::array<double, 7> sprite_sizes{32, 32, 64, 16, 64, 64, 128};
constexpr double canvas_height = 480.0;
// This is 2^28 − 1, well inside the int32 range, so the later casts of px and py cannot overflow.
constexpr double screen_limit = 268435455.0;

} // namespace

std::vector<LensSprite> project_lens_flare(CameraView const& camera, unsigned track)
{
    SceneProjection const& projection = camera.projection;
    double const x_scale = projection.x_scale;
    double const y_scale = projection.y_scale;
    if (projection.width == 0 || projection.height == 0 || !std::isfinite(x_scale) || !(x_scale > 0.0) ||
        !std::isfinite(y_scale) || !(y_scale > 0.0)) {
        throw std::runtime_error("Lens projection requires a finite nonempty camera");
    }
    std::array<float, 3> const sun = sun_position(track);
    auto const& m = camera.matrix;
    std::array<double, 3> view{};
    for (int column = 0; column < 3; ++column) {
        view[column] = static_cast<double>(sun[0]) * m[column] + static_cast<double>(sun[1]) * m[4 + column] +
                       static_cast<double>(sun[2]) * m[8 + column] + static_cast<double>(m[12 + column]);
        if (!std::isfinite(view[column])) {
            throw std::runtime_error("Lens projection requires finite view coordinates");
        }
    }
    // Also rejects a sun at most one unit ahead, which keeps the divisions below away from zero.
    if (view[2] <= 1.0) {
        return {};
    }
    double const width = projection.width;
    double const height = projection.height;
    double const px = (x_scale * view[0] / view[2] + 1.0) * width * 0.5;
    double const py = (1.0 - view[1] * y_scale / view[2]) * height * 0.5;
    if (std::abs(px) > screen_limit || std::abs(py) > screen_limit) {
        return {};
    }
    // Target pixels per canvas unit. A 1920 by 1080 target gives k = 2.25 and a canvas about 853.3
    // units wide.
    double const k = height / canvas_height;
    // The cast drops the fraction, so the sun sits on a whole target pixel before it is rescaled.
    double const sx = static_cast<double>(static_cast<std::int32_t>(px)) / k;
    double const sy = static_cast<double>(static_cast<std::int32_t>(py)) / k;
    double const cw = width / k;
    // The sun may lie up to 32 units outside the canvas and still produce a flare.
    if (sx + 32 <= 0 || sx - 32 >= cw || sy + 32 <= 0 || sy - 32 >= canvas_height) {
        return {};
    }
    // 26214 in 16.16 is just under 0.4. On a 640 by 480 target with the sun at (420, 240), step_x
    // is floor(39.9994) = 39 and step_y is 0.
    double const step_x = std::floor((sx - cw / 2) * q16_to_double(26214));
    double const step_y = std::floor((sy - canvas_height / 2) * q16_to_double(26214));

    std::vector<LensSprite> sprites;
    for (std::uint32_t i = 0; i < sprite_sizes.size(); ++i) {
        double const size = sprite_sizes[i];
        double centre_x = 0.0;
        double centre_y = 0.0;
        // The first two sprites lie beyond the sun, away from the centre; the rest lie across the
        // centre from it. With step_x = 39 and the sun at 420, the centres run 459, 498, then 281
        // down to 125.
        if (i < 2) {
            centre_x = sx + (i + 1) * step_x;
            centre_y = sy + (i + 1) * step_y;
        } else {
            centre_x = cw / 2 - (static_cast<double>(i) - 1) * step_x;
            centre_y = canvas_height / 2 - (static_cast<double>(i) - 1) * step_y;
        }
        double const left = centre_x - size / 2;
        double const top = centre_y - size / 2;
        double const l = std::max(left, 0.0);
        double const r = std::min(cw, left + size);
        double const t = std::max(top, 0.0);
        double const b = std::min(canvas_height, top + size);
        if (l >= r || t >= b) {
            continue;
        }
        if (sprites.empty()) {
            sprites.reserve(sprite_sizes.size() - i);
        }
        // Texture coordinates are measured from the unclipped corner, so clipping cuts the image
        // instead of squeezing it. A 32-unit sprite with left = −8 starts at u0 = 8.1 / 32 ≈
        // 0.253.
        sprites.push_back(
            {i, static_cast<float>(l * k), static_cast<float>(t * k), static_cast<float>((r - l) * k),
             static_cast<float>((b - t) * k), static_cast<float>((l - left + 0.1) / size),
             static_cast<float>((t - top + 0.1) / size), static_cast<float>((r - left + 0.1) / size),
             static_cast<float>((b - top + 0.1) / size)});
    }
    return sprites;
}

} // namespace varn::scene
