#include "app/heap_bounds.hpp"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varn {

void set_heap_bounds() noexcept
{
#if defined(__GLIBC__)
    // Left alone, the allocator raises the mapping bound after the first such block is freed and
    // keeps the next ones in the heap after they are freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // A fixed mapping bound leaves the trimming bound at its 128 KiB default: every thread's heap
    // then returned its top after each frame and took it back page by page in the next, which cost
    // the driver's queue thread more than a millisecond a frame.
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

} // namespace varn
