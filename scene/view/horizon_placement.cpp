/*
 * Places the horizon model around the eye and gives the sun's position from per-track tables. Both
 * horizon_camera overloads end in placed_at; they differ only in where the eye comes from, either
 * the position carried by the view or one recovered by inverting the camera matrix. Nothing is
 * kept between calls.
 */
#include "scene/view/horizon_placement.hpp"

#include "data/fixed_point_float.hpp"

#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

// Heights in 16.16 fixed point, indexed by track: 98304 is 1.5 and 131072 is 2.0.
constexpr std::array<std::int32_t, 10> horizon_heights{98304, 85196, 85196,  85196, 111411,
                                                       98304, 91750, 131072, 91750, 85196};

struct SunRow {
    float x, y, z;
};

// Unscaled positions, indexed by track. sun_position multiplies x and z by 32 and y by 10, so
// track 0 gives (1600, 1000, 2400).
constexpr std::array<SunRow, 10> sun_table{{
    {50, 100, 75},
    {100, 200, -40},
    {75, 100, 75},
    {-60, 100, -45},
    {-75, 100, -125},
    {50, 100, 75},
    {100, 100, 55},
    {-175, 200, 110},
    {-75, 100, 100},
    {1, 1, 1},
}};

// The camera's world position: the point that the view matrix takes to the view origin.
std::array<double, 3> camera_eye(CameraView const& camera)
{
    auto const& m = camera.matrix;
    auto const b = [&m](int row, int column) { return static_cast<double>(m[row * 4 + column]); };
    // The cofactors of the first basis row serve twice, for the determinant and as the first
    // column of the adjugate. Doubles limit the rounding loss in these differences of products.
    double const c00 = b(1, 1) * b(2, 2) - b(1, 2) * b(2, 1);
    double const c01 = b(1, 2) * b(2, 0) - b(1, 0) * b(2, 2);
    double const c02 = b(1, 0) * b(2, 1) - b(1, 1) * b(2, 0);
    double const determinant = b(0, 0) * c00 + b(0, 1) * c01 + b(0, 2) * c02;
    if (!std::isfinite(determinant) || determinant == 0.0) {
        throw std::runtime_error("Scene horizon camera has no invertible basis");
    }
    // Inverse by the adjugate: inv[i][j] = cofactor[j][i] / det.
    std::array<std::array<double, 3>, 3> inverse{};
    // These rows hold the adjugate alone; the division by the determinant waits until the eye is
    // computed.
    inverse[0] = {c00, b(0, 2) * b(2, 1) - b(0, 1) * b(2, 2), b(0, 1) * b(1, 2) - b(0, 2) * b(1, 1)};
    inverse[1] = {c01, b(0, 0) * b(2, 2) - b(0, 2) * b(2, 0), b(0, 2) * b(1, 0) - b(0, 0) * b(1, 2)};
    inverse[2] = {c02, b(0, 1) * b(2, 0) - b(0, 0) * b(2, 1), b(0, 0) * b(1, 1) - b(0, 1) * b(1, 0)};
    std::array<double, 3> eye{};
    for (int column = 0; column < 3; ++column) {
        double sum = 0.0;
        for (int row = 0; row < 3; ++row) {
            sum += b(3, row) * inverse[row][column];
        }
        // A view point is p·B + t, so the view origin comes from p = −t·B⁻¹. With an identity
        // basis and translation (5, 0, 0) the eye is (−5, 0, 0).
        eye[column] = -sum / determinant;
    }
    return eye;
}

std::array<float, 16> placed_at(float x, float y, float z, unsigned track)
{
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Elements 12 to 14 are the translation row for row vectors; the identity basis keeps the
    // model from turning with the camera.
    transform[12] = x;
    transform[13] = y - q16_to_float(horizon_heights.at(track));
    transform[14] = z;
    return transform;
}

} // namespace

std::array<float, 16> horizon_camera(PlayerView const& view, unsigned track)
{
    if (view.has_camera_position) {
        return placed_at(view.camera_position[0], view.camera_position[1], view.camera_position[2], track);
    }
    return horizon_camera(view.camera, track);
}

std::array<float, 16> horizon_camera(CameraView const& camera, unsigned track)
{
    std::array<double, 3> const eye = camera_eye(camera);
    return placed_at(static_cast<float>(eye[0]), static_cast<float>(eye[1]), static_cast<float>(eye[2]),
                     track);
}

std::array<float, 3> sun_position(unsigned track)
{
    // Checked here so that a bad track gives a runtime_error, unlike the out_of_range thrown by
    // the height lookup.
    if (track >= sun_table.size()) {
        throw std::runtime_error("Sun requires original track0..9");
    }
    SunRow const& row = sun_table[track];
    return {32.0f * row.x, 10.0f * row.y, 32.0f * row.z};
}

} // namespace varn::scene
