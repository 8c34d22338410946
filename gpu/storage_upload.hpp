#pragma once

#include "gpu/release.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace varn::gpu {

class Renderer;

// What one storage buffer upload calls its slot and each of its steps in a check_sdl failure.
struct StorageUploadNames {
    char const* create;  // creating the buffer
    char const* slot;    // the upload ring slot's name
    char const* map;     // mapping the slot's transfer buffer
    char const* acquire; // acquiring the command buffer
    char const* begin;   // beginning the copy pass
    char const* submit;  // submitting and acquiring the fence
};

// A new graphics-storage-read buffer of `size` bytes; throws std::runtime_error "<step>: <SDL error>".
BufferPtr create_storage_buffer(SDL_GPUDevice* device, std::uint32_t size, char const* step);

// Fills `buffer` from byte `offset` with `parts` back to back, as upload_storage_buffer does
// (names.create is not used).
void upload_to_storage_buffer(Renderer& renderer, SDL_GPUBuffer* buffer,
                              std::initializer_list<std::span<std::byte const>> parts,
                              StorageUploadNames const& names, std::uint32_t offset = 0);

// A new graphics-storage-read buffer holding `parts` back to back (their total fits in 32 bits),
// filled through the renderer's upload ring; the slot keeps the fence of the submission, which is
// not waited for. Throws std::runtime_error "<step>: <SDL error>", releasing the buffer. Main
// thread only.
BufferPtr upload_storage_buffer(Renderer& renderer, std::initializer_list<std::span<std::byte const>> parts,
                                StorageUploadNames const& names);

} // namespace varn::gpu
