#pragma once

#include <cstdint>

namespace varn {

// The resident memory of this process in kB (/proc/self/statm; the working set on Windows); 0 where
// it cannot be read.
std::uint64_t resident_memory_kb();

// The heap blocks this process holds in kB, the GPU driver's included: the sanitizer allocator's
// count of bytes allocated and not freed, else glibc's (none on Windows). Unlike the resident set it
// leaves out what the allocator keeps of freed blocks (its caches, a sanitizer's quarantine); 0
// where unknown.
std::uint64_t heap_in_use_kb();

} // namespace varn
