/*
 * Closes out one GPU submission: the destructor reuses the two end methods, which null their
 * handle so that a second call does nothing.
 */
#include "gpu/command_scope.hpp"

namespace varn::gpu {

CommandScope::~CommandScope()
{
    // SDL wants each pass ended before its command buffer is submitted.
    end_copy_pass();
    end_render_pass();
    if (commands != nullptr) {
        if (submit) {
            SDL_SubmitGPUCommandBuffer(commands);
        } else {
            SDL_CancelGPUCommandBuffer(commands);
        }
    }
}

void CommandScope::end_copy_pass()
{
    if (copy_pass != nullptr) {
        SDL_EndGPUCopyPass(copy_pass);
        copy_pass = nullptr;
    }
}

void CommandScope::end_render_pass()
{
    if (render_pass != nullptr) {
        SDL_EndGPURenderPass(render_pass);
        render_pass = nullptr;
    }
}

SDL_GPUCommandBuffer* CommandScope::take()
{
    SDL_GPUCommandBuffer* const taken = commands;
    commands = nullptr;
    return taken;
}

} // namespace varn::gpu
