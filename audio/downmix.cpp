/*
 * Averages left and right of each interleaved stereo frame in place, so both channels carry the
 * same signal.
 */
#include "audio/downmix.hpp"

namespace varn::audio {

void SDLCALL downmix_to_mono(void*, MIX_Track*, SDL_AudioSpec const*, float* pcm, int samples)
{
    // The count is in floats, not frames: 7 samples make 3 frames and the last float stays
    // untouched.
    if (pcm == nullptr || samples < 2) {
        return;
    }
    int const frames = samples / 2;
    int frame = 0;
    // Two frames per pass, a shape the compiler turns into vector arithmetic.
    for (; frame + 1 < frames; frame += 2) {
        float* const p = pcm + frame * 2;
        float const first = (p[0] + p[1]) * 0.5f;
        float const second = (p[2] + p[3]) * 0.5f;
        p[0] = first;
        p[1] = first;
        p[2] = second;
        p[3] = second;
    }
    // An odd frame count leaves one over: of 3 frames, the loop took the first two.
    if (frame < frames) {
        float* const p = pcm + frame * 2;
        float const mean = (p[0] + p[1]) * 0.5f;
        p[0] = mean;
        p[1] = mean;
    }
}

} // namespace varn::audio
