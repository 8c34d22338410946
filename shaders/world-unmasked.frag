#version 450
#extension GL_GOOGLE_include_directive : require
// world.frag for textured world draws without the alpha test (the shadows) or with one that can
// discard nothing (opaque texels and colours): a discard in the program, even one never taken,
// leaves a software driver testing depth after the program.

#define SAMPLE_TEXEL(image, uv) texture(image, uv)
#define WITHOUT_ALPHA_TEST
#define WITHOUT_SECONDARY
#include "legacy_fragment.glsl"
