/*
 * Matrix and winding arithmetic for world cameras, with no shared state. clip_matrix folds a
 * camera's scales and depth terms into its view matrix, multiply chains two matrices, and
 * mirrors_winding tells whether the camera's mirroring flips triangles.
 */
#include "gpu/world_projection.hpp"

namespace varn::gpu {

std::array<float, 16> clip_matrix(WorldProjection const& p)
{
    // The 1 at m[11] copies view-space z into clip w, which the perspective divide then uses.
    double const m[16] = {p.scale_x,      0, 0, 0, 0, p.scale_y, 0, 0, 0, 0, p.depth_scale, 1, 0, 0,
                          p.depth_offset, 0};
    std::array<float, 16> out{};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += static_cast<double>(p.view[row * 4 + k]) * m[k * 4 + col];
            }
            out[row * 4 + col] = static_cast<float>(sum);
        }
    }
    return out;
}

std::array<float, 16> multiply(std::array<float, 16> const& a, std::array<float, 16> const& b)
{
    std::array<float, 16> out{};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[row * 4 + k] * b[k * 4 + col];
            }
            out[row * 4 + col] = sum;
        }
    }
    return out;
}

bool mirrors_winding(WorldProjection const& p)
{
    // `!(v == 0)` treats NaN as non-zero.
    bool const x = !(p.mirror_x == 0.0f);
    bool const y = !(p.mirror_y == 0.0f);
    // Mirroring both axes is a half turn, which keeps the winding.
    return x != y;
}

} // namespace varn::gpu
