#include "app/trace/process_memory.hpp"

// windows.h first: the headers after it build on its types.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

namespace varn {

std::uint64_t heap_in_use_kb()
{
    return 0;
}

std::uint64_t resident_memory_kb()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == 0) {
        return 0;
    }
    return counters.WorkingSetSize / 1024;
}

} // namespace varn
