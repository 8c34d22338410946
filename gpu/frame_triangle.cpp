/*
 * Appends one projected triangle to a frame as three stored corners, then either lengthens the
 * last draw batch or starts a new one. The projection is registered first, because its index takes
 * part in the merge test. An exception on the way puts corners and projections back to the sizes
 * they had on entry.
 */
#include "gpu/frame.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace varn::gpu {
namespace {

bool finite_corner(DynamicVertex const& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
           std::isfinite(v.v);
}

} // namespace

void Frame::add_world_triangle(DynamicVertex const (&corners)[3], WorldProjection const& projection,
                               TextureBinding binding)
{
    // The size is tested before the append: 0xFFFFFF80 plus three 32-byte corners is 0xFFFFFFE0,
    // the limit validate_frame applies.
    if (binding.lines != 0 || triangle_corners.size() % 3 != 0 ||
        triangle_corners.size() * sizeof(DynamicVertex) > 0xFFFFFF80u || !finite_corner(corners[0]) ||
        !finite_corner(corners[1]) || !finite_corner(corners[2])) {
        throw std::runtime_error(
            "Dynamic world triangle requires finite corners, triangle state and GPU byte capacity");
    }
    std::size_t const projection_count = projections.size();
    std::size_t const corner_count = triangle_corners.size();
    try {
        std::uint32_t const index = add_world_projection(projection);
        for (DynamicVertex const& corner : corners) {
            DynamicVertex stored = corner;
            // Whatever the caller left in extra is dropped, so stored corners hold zeros there.
            std::memset(stored.extra, 0, sizeof(stored.extra));
            triangle_corners.push_back(stored);
        }
        // Batch ranges count two per stored corner. With 6 corners held, first is 12; a last batch
        // with first 0 and count 12 ends there and grows to 18.
        std::uint64_t const first = 2ull * corner_count;
        if (!draws.empty()) {
            DrawBatch& last = draws.back();
            bool const merges = last.dynamic != 0 && last.mesh == nullptr && last.binding == binding &&
                                last.projection == index && last.after_resolve == 0 && !last.clip &&
                                last.base_vertex == 0 && last.first_instance == -1 &&
                                last.instance_count == 1 && last.first % 6 == 0 && last.count % 6 == 0 &&
                                std::uint64_t{last.first} + last.count == first;
            if (merges) {
                last.count += 6;
                return;
            }
        }
        DrawBatch batch;
        batch.binding = binding;
        batch.first = static_cast<std::uint32_t>(first);
        batch.count = 6;
        batch.projection = index;
        batch.dynamic = 1;
        draws.push_back(std::move(batch));
    } catch (...) {
        // draws is changed last, so only the two earlier vectors need undoing.
        triangle_corners.resize(corner_count);
        projections.resize(projection_count);
        throw;
    }
}

} // namespace varn::gpu
