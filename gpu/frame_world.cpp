/*
 * Stores world projections and dynamic lines in a frame. A batch refers to its projection by
 * index, and a projection equal to the last one reuses that index, which lets
 * add_dynamic_world_line lengthen the last batch instead of adding another. If storing a line
 * fails part way, line ends and projections return to their earlier sizes.
 */
#include "gpu/frame.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace varn::gpu {
namespace {

using ProjectionFloats = std::array<float, sizeof(WorldProjection) / sizeof(float)>;
static_assert(sizeof(ProjectionFloats) == sizeof(WorldProjection));

// Compares values, not bytes: 0.0 equals -0.0, and a projection holding a NaN is unequal even to
// itself, so it is stored again.
bool same_projection(WorldProjection const& a, WorldProjection const& b)
{
    ProjectionFloats fa;
    ProjectionFloats fb;
    std::memcpy(fa.data(), &a, sizeof(fa));
    std::memcpy(fb.data(), &b, sizeof(fb));
    return fa == fb; // element-wise float comparison
}

bool finite_end(DynamicVertex const& end)
{
    return std::isfinite(end.x) && std::isfinite(end.y) && std::isfinite(end.z) && std::isfinite(end.u) &&
           std::isfinite(end.v);
}

} // namespace

void check_world_projection_room(std::size_t held)
{
    // The highest index given out is thus 0xFFFFFFFE, and the casts to 32 bits lose nothing.
    if (held >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("Too many world projections");
    }
}

std::uint32_t Frame::add_world_projection(WorldProjection const& projection)
{
    // Only the last projection is compared: adding A, A, B, A stores three and returns 0, 0, 1, 2.
    if (!projections.empty() && same_projection(projections.back(), projection)) {
        return static_cast<std::uint32_t>(projections.size() - 1);
    }
    check_world_projection_room(projections.size());
    projections.push_back(projection);
    return static_cast<std::uint32_t>(projections.size() - 1);
}

void Frame::add_dynamic_world_line(DynamicVertex const (&ends)[2], WorldProjection const& projection,
                                   TextureBinding binding)
{
    // 0xFFFFFFA0 plus two 32-byte ends is 0xFFFFFFE0, the limit validate_frame applies.
    if (binding.lines == 0 || line_ends.size() % 2 != 0 ||
        line_ends.size() * sizeof(DynamicVertex) > 0xFFFFFFA0u || !finite_end(ends[0]) ||
        !finite_end(ends[1])) {
        throw std::runtime_error(
            "Dynamic world line requires finite endpoints, line state and GPU byte capacity");
    }
    // Taken before the projection is added, so the rollback removes a new one and leaves a shared
    // one in place.
    std::size_t const projection_count = projections.size();
    std::uint32_t const index = add_world_projection(projection);
    auto const first = static_cast<std::uint32_t>(line_ends.size());
    try {
        line_ends.push_back(ends[0]);
        line_ends.push_back(ends[1]);
        if (!draws.empty()) {
            DrawBatch& last = draws.back();
            // Line ranges count one per stored end: a last batch with first 0 and count 4 meets a
            // new line at 4 and grows to 6.
            bool const merges = last.dynamic != 0 && last.binding == binding && last.projection == index &&
                                last.after_resolve == 0 && !last.clip && last.base_vertex == 0 &&
                                last.mesh == nullptr && last.first_instance == -1 &&
                                last.instance_count == 1 && last.first % 2 == 0 && last.count % 2 == 0 &&
                                std::uint64_t{last.first} + last.count == first;
            if (merges) {
                last.count += 2;
                return;
            }
        }
        DrawBatch batch;
        batch.binding = binding;
        batch.first = first;
        batch.count = 2;
        batch.projection = index;
        batch.dynamic = 1;
        draws.push_back(std::move(batch));
    } catch (...) {
        line_ends.resize(first);
        projections.resize(projection_count);
        throw;
    }
}

} // namespace varn::gpu
