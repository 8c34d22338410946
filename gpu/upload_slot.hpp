#pragma once

#include "gpu/release.hpp"

#include <cstdint>

namespace varn::gpu {

// One slot of the renderer's three-slot upload ring.
struct UploadSlot {
    TransferBufferPtr buffer;   // upload transfer buffer, never shrinks
    FencePtr fence;             // of the last submission that used the slot; empty when none
    std::uint32_t capacity = 0; // bytes of `buffer`, 0 when there is none
};

} // namespace varn::gpu
