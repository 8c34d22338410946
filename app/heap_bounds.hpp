#pragma once

namespace varn {

// Sets the process's allocator bounds (glibc; nothing elsewhere), before any other thread starts:
// blocks of a megabyte and more are mapped on their own, so that freeing one (a decoded picture,
// its staging) gives its memory back; and a heap gives back its free top only past 8 MiB, so that
// memory freed and taken again every frame (the software GPU driver's) stays in place.
void set_heap_bounds() noexcept;

} // namespace varn
