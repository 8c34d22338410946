#include "app/trace/process_memory.hpp"

#include <psapi.h>
#include <windows.h>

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
