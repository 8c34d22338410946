/*
 * Maps ground textures from above: one function finds a texture's repeat length for a track,
 * another divides a position by it. The slope test stands apart and reads neither the table nor
 * the scale.
 */
#include "scene/terrain/planar_mapping.hpp"

#include <cmath>

namespace varn::scene {
namespace {

struct PlanarRow {
    unsigned track;
    std::string_view name;
    float repeat_length;
};

// Track and name form the key and case counts: track 7 lists gravel in lower case, so GRAVEL finds
// nothing there.
constexpr PlanarRow planar_rows[] = {
    {0, "GRASS", 26.0f},   {0, "GRAVEL", 16.0f},  {1, "GRASS2", 26.0f}, {1, "GRAVEL", 17.0f},
    {2, "NUGRASS", 26.0f}, {2, "DARKGRS", 37.0f}, {2, "GRAVEL", 17.5f}, {3, "GRASS2", 26.0f},
    {3, "NLSAND", 13.0f},  {4, "GRASS", 26.0f},   {4, "GRAVEL", 18.0f}, {5, "GRASS", 26.0f},
    {5, "GRAVEL", 16.0f},  {6, "GRASS2", 26.0f},  {7, "GRASS2", 26.0f}, {7, "gravel", 16.0f},
    {8, "GRASS3", 26.0f},  {8, "GRAVEL", 12.5f},
};

} // namespace

std::optional<PlanarTextureScale> find_planar_texture_scale(bool enabled, unsigned track,
                                                            std::string_view name)
{
    if (!enabled) {
        return std::nullopt;
    }
    for (PlanarRow const& row : planar_rows) {
        if (row.track == track && row.name == name) {
            return PlanarTextureScale{row.repeat_length, true};
        }
    }
    return std::nullopt;
}

std::array<float, 2> planar_texcoord(PlanarTextureScale const& scale, std::array<float, 3> const& position)
{
    // Height is ignored: with a repeat length of 26, x = 39 gives u = 1.5. The length must not be
    // zero.
    return {position[0] / scale.repeat_length, position[2] / scale.repeat_length};
}

bool accepts_planar_mapping(PlanarTextureScale const*, std::array<float, 3> const& c0,
                            std::array<float, 3> const& c1, std::array<float, 3> const& c2)
{
    double const ax = double{c1[0]} - c0[0], ay = double{c1[1]} - c0[1], az = double{c1[2]} - c0[2];
    double const bx = double{c2[0]} - c0[0], by = double{c2[1]} - c0[1], bz = double{c2[2]} - c0[2];
    double const nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    double const squared = nx * nx + ny * ny + nz * nz;
    // Compares squares to avoid a root: |ny| must be at least half the normal's length, the cosine
    // of 60 degrees. A normal of (0, 1, 1) passes with 4 >= 2, (2, 1, 0) fails with 4 < 5.
    return std::isfinite(squared) && squared > 1e-12 && 4.0 * ny * ny >= squared;
}

} // namespace varn::scene
