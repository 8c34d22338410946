// The process's allocator bounds: memory freed and taken again stays in the heap, a large block is
// mapped on its own. Sanitizer builds bring an allocator of their own, which the bounds leave alone.
#include "app/heap_bounds.hpp"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#define VARN_GLIBC_HEAP 1
#endif

namespace varn {
namespace {

#if defined(VARN_GLIBC_HEAP)
// Written to, so that the compiler keeps the allocation.
void* taken(std::size_t bytes)
{
    void* const block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    return block;
}

TEST(HeapBounds, AFramesWorthOfSmallBlocksFreedStaysInTheHeapAndALargeBlockIsMappedOnItsOwn)
{
    set_heap_bounds();
    // A mapped block freed would raise a sliding bound past the next one's 2 MiB.
    std::free(taken(std::size_t{8} << 20));
    std::size_t const mapped_before = mallinfo2().hblkhd;
    void* const picture = taken(std::size_t{2} << 20);
    EXPECT_GE(mallinfo2().hblkhd, mapped_before + (std::size_t{2} << 20)) << "the block came from the heap";
    std::free(picture);
    EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "the block's memory was kept";

    // 4 MiB in 32 KiB blocks, as a frame of the software driver takes them, freed from the top down.
    std::vector<void*> blocks;
    for (int i = 0; i < 128; ++i) {
        blocks.push_back(taken(32 << 10));
    }
    std::size_t const grown = mallinfo2().arena;
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        std::free(*block);
    }
    EXPECT_EQ(mallinfo2().arena, grown) << "the heap gave its free top back";
}
#endif

} // namespace
} // namespace varn
