#include "gpu/batch_merge.hpp"

namespace varn::gpu {

bool alike(DrawBatch const& a, DrawBatch const& b)
{
    return a.binding == b.binding && a.clip == b.clip && a.after_resolve == b.after_resolve &&
           a.mesh == b.mesh && a.dynamic == b.dynamic && a.projection == b.projection &&
           a.base_vertex == b.base_vertex;
}

MergedDraw merge_batches(std::span<DrawBatch const> draws, std::size_t index)
{
    DrawBatch const& head = draws[index];
    std::uint64_t count = head.count;
    std::uint64_t instances = head.instance_count;
    std::size_t next = index + 1;
    if (head.instance_count == 1) {
        std::uint32_t const unit = head.binding.lines != 0 ? 2 : 3;
        while (next < draws.size()) {
            DrawBatch const& batch = draws[next];
            if (!alike(head, batch) || batch.first_instance != head.first_instance ||
                batch.instance_count != 1 || batch.first != head.first + count || count % unit != 0 ||
                batch.count % unit != 0 || count + batch.count >= (1ull << 32)) {
                break;
            }
            count += batch.count;
            ++next;
        }
    }
    if ((next == index + 1 || head.instance_count > 1) && head.first_instance != -1) {
        while (next < draws.size()) {
            DrawBatch const& batch = draws[next];
            if (!alike(head, batch) || batch.first != head.first || batch.count != head.count ||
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
