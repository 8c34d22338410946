#pragma once

#include <SDL3/SDL_gpu.h>

namespace varn::gpu {

// One GPU submission in progress. On destruction it ends an open copy pass, then an open render
// pass, then submits the command buffer it still holds when `submit` is set (a buffer that
// acquired a swapchain texture must be submitted) and cancels it otherwise.
struct CommandScope {
    SDL_GPUCommandBuffer* commands = nullptr;
    SDL_GPUCopyPass* copy_pass = nullptr;
    SDL_GPURenderPass* render_pass = nullptr;
    bool submit = false;

    CommandScope() = default;
    explicit CommandScope(SDL_GPUCommandBuffer* command_buffer) : commands(command_buffer) {}
    ~CommandScope();
    CommandScope(CommandScope const&) = delete;
    CommandScope& operator=(CommandScope const&) = delete;

    // Ends the open copy pass, if any.
    void end_copy_pass();
    // Ends the open render pass, if any.
    void end_render_pass();
    // Hands the command buffer to the caller, who submits it; the scope then does nothing with it.
    SDL_GPUCommandBuffer* take();
};

} // namespace varn::gpu
