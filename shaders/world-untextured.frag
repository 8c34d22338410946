#version 450
#extension GL_GOOGLE_include_directive : require
// legacy-untextured.frag for world draws: without the secondary colour, which is zero in every
// world draw.

#define SAMPLE_TEXEL(image, uv) vec4(1.0)
#define WITHOUT_ALPHA_TEST
#define WITHOUT_SECONDARY
#include "legacy_fragment.glsl"
