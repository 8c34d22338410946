/*
 * Reads this process's memory use in kB on POSIX systems, with the heap source chosen at compile
 * time: the sanitizer runtime, glibc, or a plain 0 where neither is present.
 */
#include "app/trace/process_memory.hpp"

#include <cstddef>
#include <fstream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VARN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VARN_ADDRESS_SANITIZER)
// The sanitizer runtime's own statistics (its header is not installed everywhere).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varn {

std::uint64_t heap_in_use_kb()
{
#if defined(VARN_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes() / 1024;
#elif defined(__GLIBC__)
    // Blocks that malloc maps on their own are not part of uordblks, so hblkhd is added to count
    // them.
    struct mallinfo2 const info = mallinfo2();
    return (info.uordblks + info.hblkhd) / 1024;
#else
    return 0;
#endif
}

std::uint64_t resident_memory_kb()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size_pages = 0;
    std::uint64_t resident_pages = 0;
    if (!(statm >> size_pages >> resident_pages)) {
        return 0;
    }
    // statm counts in pages: 2560 resident pages of 4096 bytes give 10240 kB.
    long const page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident_pages * static_cast<std::uint64_t>(page) / 1024 : 0;
}

} // namespace varn
