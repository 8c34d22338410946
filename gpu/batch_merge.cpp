/*
 * Joins neighbouring batches that share all their state into one draw. A merge grows either the
 * element range or the instance range, never both, and stops at the first batch that does not fit,
 * so drawing order is kept. The caller goes on from the returned end.
 */
#include "gpu/batch_merge.hpp"

#include "gpu/world_mesh.hpp"

namespace varn::gpu {

namespace {

SDL_GPUBuffer* mesh_buffer(DrawBatch const& batch)
{
    return batch.mesh != nullptr ? batch.mesh->buffer : nullptr;
}

} // namespace

bool alike(DrawBatch const& a, DrawBatch const& b)
{
    // Different meshes still match when they live in the same buffer, since their offsets are
    // compared separately.
    return a.binding == b.binding && a.clip == b.clip && a.after_resolve == b.after_resolve &&
           (a.mesh == b.mesh || mesh_buffer(a) == mesh_buffer(b)) && a.dynamic == b.dynamic &&
           a.projection == b.projection && a.base_vertex == b.base_vertex;
}

// With first 6 in a mesh starting at vertex 100 the result is 206.
std::uint64_t buffer_first(DrawBatch const& batch)
{
    // A world batch counts six invocations per stored triangle: two per vertex.
    return batch.first + (batch.mesh != nullptr ? 2ull * batch.mesh->first_vertex : 0ull);
}

MergedDraw merge_batches(std::span<DrawBatch const> draws, std::size_t index)
{
    DrawBatch const& head = draws[index];
    std::uint64_t const head_first = buffer_first(head);
    std::uint64_t count = head.count;
    std::uint64_t instances = head.instance_count;
    std::size_t next = index + 1;
    if (head.instance_count == 1) {
        std::uint32_t const unit = head.binding.lines != 0 ? 2 : 3;
        while (next < draws.size()) {
            DrawBatch const& batch = draws[next];
            // A batch must start where the merged range ends: 0..5 takes one starting at 6. Both
            // counts must be whole primitives, or the joined list would form triangles or lines
            // across the seam. The limit keeps the total within the 32 bits returned.
            if (!alike(head, batch) || batch.first_instance != head.first_instance ||
                batch.instance_count != 1 || buffer_first(batch) != head_first + count || count % unit != 0 ||
                batch.count % unit != 0 || count + batch.count >= (1ull << 32)) {
                break;
            }
            count += batch.count;
            ++next;
        }
    }
    // Tried only if no elements were merged, because each instance must draw the same range. A
    // head at instance 4 with 2 instances is continued by a batch starting at 6. Batches without
    // instances, marked -1, have nothing to continue.
    if ((next == index + 1 || head.instance_count > 1) && head.first_instance != -1) {
        while (next < draws.size()) {
            DrawBatch const& batch = draws[next];
            if (!alike(head, batch) || buffer_first(batch) != head_first || batch.count != head.count ||
                static_cast<std::int64_t>(batch.first_instance) !=
                    head.first_instance + static_cast<std::int64_t>(instances) ||
                instances + batch.instance_count >= (1ull << 32)) {
                break;
            }
            instances += batch.instance_count;
            ++next;
        }
    }
    return {next, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(instances)};
}

} // namespace varn::gpu
