/*
 * Hands out vertex ranges from shared storage buffers and takes them back, joined with their free
 * neighbours. The arena holds blocks weakly, so a block and its buffer go when the last place that
 * owns them goes.
 */
#include "gpu/mesh_arena.hpp"

#include "gpu/storage_upload.hpp"
#include "gpu/vertex.hpp"

#include <iterator>

namespace varn::gpu {

std::optional<MeshArenaPlace> MeshArena::place(SDL_GPUDevice* device, std::uint32_t vertices)
{
    if (vertices == 0 || vertices > block_vertices) {
        return std::nullopt;
    }
    // Takes the first range that is large enough and returns the rest: from a free range 0:100, a
    // request for 30 gets first 0 and leaves 30:70.
    auto take = [vertices](std::shared_ptr<MeshArenaBlock> const& block) -> std::optional<MeshArenaPlace> {
        for (auto it = block->free.begin(); it != block->free.end(); ++it) {
            auto const [first, count] = *it;
            if (count < vertices) {
                continue;
            }
            block->free.erase(it);
            if (count > vertices) {
                block->free.emplace(first + vertices, count - vertices);
            }
            return MeshArenaPlace{block, first};
        }
        return std::nullopt;
    };
    // Dropping expired blocks first means lock() below yields a live block.
    std::erase_if(blocks_, [](std::weak_ptr<MeshArenaBlock> const& block) { return block.expired(); });
    for (std::weak_ptr<MeshArenaBlock> const& held : blocks_) {
        if (std::optional<MeshArenaPlace> found = take(held.lock())) {
            return found;
        }
    }
    auto block = std::make_shared<MeshArenaBlock>();
    block->buffer =
        create_storage_buffer(device, block_vertices * sizeof(DynamicVertex), "Create mesh arena");
    block->free.emplace(0u, block_vertices);
    blocks_.push_back(block);
    // Cannot come back empty: the block is wholly free and the request was tested against its size
    // on entry.
    return take(block);
}

void release_place(MeshArenaBlock& block, std::uint32_t first, std::uint32_t count)
{
    // Joins forward first, then backward, so a range that fills a gap leaves one entry: with 0:10
    // and 30:5 free, releasing 20 from 10 grows to 25 and ends as 0:35.
    auto next = block.free.lower_bound(first);
    if (next != block.free.end() && next->first == first + count) {
        count += next->second;
        next = block.free.erase(next);
    }
    if (next != block.free.begin()) {
        auto const previous = std::prev(next);
        if (previous->first + previous->second == first) {
            previous->second += count;
            return;
        }
    }
    block.free.emplace(first, count);
}

} // namespace varn::gpu
