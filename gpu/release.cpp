/*
 * Keeps a count of live GPU objects for each device and kind. Creation and release adjust the
 * counts under one process-wide mutex, and readers get a copy taken under the same lock.
 */
#include "gpu/release.hpp"

#include <mutex>
#include <unordered_map>

namespace varn::gpu {

namespace {

struct Books {
    std::mutex mutex;
    std::unordered_map<SDL_GPUDevice const*, LiveObjects> by_device;
};

// Never destroyed: objects may go back to their device during static destruction.
Books& books()
{
    static Books* const all = new Books;
    return *all;
}

} // namespace

void count_created(SDL_GPUDevice* device, ObjectKind kind)
{
    Books& b = books();
    std::lock_guard const lock(b.mutex);
    // The first object of a device inserts its entry here, with zero counts.
    ++b.by_device[device].counts[static_cast<std::size_t>(kind)];
}

void count_released(SDL_GPUDevice* device, ObjectKind kind)
{
    Books& b = books();
    std::lock_guard const lock(b.mutex);
    // Looked up with find, not operator[], so that a release after forget_device cannot open a new
    // entry and count down to -1.
    auto const found = b.by_device.find(device);
    if (found != b.by_device.end()) {
        --found->second.counts[static_cast<std::size_t>(kind)];
    }
}

LiveObjects live_objects(SDL_GPUDevice* device)
{
    Books& b = books();
    std::lock_guard const lock(b.mutex);
    auto const found = b.by_device.find(device);
    return found != b.by_device.end() ? found->second : LiveObjects{};
}

void forget_device(SDL_GPUDevice* device)
{
    Books& b = books();
    std::lock_guard const lock(b.mutex);
    b.by_device.erase(device);
}

} // namespace varn::gpu
