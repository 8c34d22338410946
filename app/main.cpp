#include "app/process_entry.hpp"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // Blocks of a megabyte and more (decoded pictures, their staging) are mapped on their own, so
    // freeing one gives its memory back. Left alone, the allocator raises this bound after the
    // first such block is freed and keeps the next ones in the heap after they are freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return varn::run_main(argc, argv);
}
