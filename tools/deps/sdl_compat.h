/* Forced into the SDL3_mixer build: supplies the few SDL 3.4 names it uses when built on SDL 3.2. */
#ifndef VARN_SDL_COMPAT_H
#define VARN_SDL_COMPAT_H
#if defined(__has_include)
#if __has_include(<SDL3/SDL.h>)
#include <SDL3/SDL.h>
#if !SDL_VERSION_ATLEAST(3, 4, 0)

#ifndef SDL_ALIGNED
#define SDL_ALIGNED(x) __attribute__((aligned(x)))
#endif

#ifndef SDL_PROP_AUDIOSTREAM_AUTO_CLEANUP_BOOLEAN
#define SDL_PROP_AUDIOSTREAM_AUTO_CLEANUP_BOOLEAN "SDL.audiostream.auto_cleanup"
#endif

/* Declared by hand because NoCopy below takes it; an SDL of 3.4 or later brings its own, so the
   version test above keeps the two from clashing. */
typedef void(SDLCALL* SDL_AudioStreamDataCompleteCallback)(void* userdata, const void* buf, int buflen);

/* 3.2 copies the data anyway, so the completion callback can run at once. */
static inline bool SDL_PutAudioStreamDataNoCopy(SDL_AudioStream* stream, const void* buf, int len,
                                                SDL_AudioStreamDataCompleteCallback callback, void* userdata)
{
    const bool ok = SDL_PutAudioStreamData(stream, buf, len);
    if (callback) {
        /* Runs on the calling thread before this function returns, so the caller must not hold a
           lock that its callback also takes. */
        callback(userdata, buf, len);
    }
    return ok;
}

/* Interleaves the channel buffers; a null buffer stands for silence. */
static inline bool SDL_PutAudioStreamPlanarData(SDL_AudioStream* stream, const void* const* channel_buffers,
                                                int num_channels, int num_samples)
{
    SDL_AudioSpec spec;
    /* The stream's input side supplies the sample size, the silence value and the default channel
       count. */
    if (!SDL_GetAudioStreamFormat(stream, &spec, NULL)) {
        return false;
    }
    /* With a negative count, a non-null channel_buffers must hold one entry for each input channel
       of the stream. */
    if (num_channels < 0) {
        num_channels = spec.channels;
    }
    if (num_channels <= 0 || num_samples < 0) {
        return SDL_InvalidParamError("num_channels");
    }
    if (num_samples == 0) {
        return true;
    }
    const int bytes = SDL_AUDIO_BYTESIZE(spec.format);
    const size_t total = (size_t)bytes * (size_t)num_channels * (size_t)num_samples;
    Uint8* interleaved = (Uint8*)SDL_malloc(total);
    if (!interleaved) {
        return false;
    }
    /* One byte value fills a whole silent sample; it is 0x80 rather than 0 for unsigned 8-bit
       audio. */
    const Uint8 silence = (Uint8)SDL_GetSilenceValueForFormat(spec.format);
    for (int c = 0; c < num_channels; ++c) {
        const Uint8* in = channel_buffers ? (const Uint8*)channel_buffers[c] : NULL;
        for (int s = 0; s < num_samples; ++s) {
            /* Sample s of channel c is item s * num_channels + c: with 2 channels of 2 bytes,
               sample 3 of channel 1 lands at byte (3 * 2 + 1) * 2 = 14. */
            Uint8* out = interleaved + ((size_t)s * (size_t)num_channels + (size_t)c) * (size_t)bytes;
            if (in) {
                SDL_memcpy(out, in + (size_t)s * (size_t)bytes, (size_t)bytes);
            } else {
                SDL_memset(out, silence, (size_t)bytes);
            }
        }
    }
    const bool ok = SDL_PutAudioStreamData(stream, interleaved, (int)total);
    SDL_free(interleaved);
    return ok;
}

#endif
#endif
#endif
#endif
