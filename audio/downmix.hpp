#pragma once

#include <SDL3_mixer/SDL_mixer.h>

namespace varn::audio {

// The cooked-audio callback of a voice in mono mode: replaces both samples of every stereo frame
// by their mean, in place. Runs on SDL's audio thread; allocates nothing.
void SDLCALL downmix_to_mono(void* userdata, MIX_Track* track, SDL_AudioSpec const* spec, float* pcm,
                             int samples);

} // namespace varn::audio
