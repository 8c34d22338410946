#version 450
#extension GL_GOOGLE_include_directive : require
// world-indexed.frag without the alpha test, for indexed draws whose test can discard nothing (see
// world-unmasked.frag).

#define SAMPLE_TEXEL(image, uv) textureLod(image, uv, 0.0)
#define WITHOUT_ALPHA_TEST
#define WITHOUT_SECONDARY
#include "legacy_fragment.glsl"
