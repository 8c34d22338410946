#version 450
#extension GL_GOOGLE_include_directive : require
// legacy.frag for world draws: without the secondary colour, which is zero in every world draw.

#define SAMPLE_TEXEL(image, uv) texture(image, uv)
#define WITHOUT_SECONDARY
#include "legacy_fragment.glsl"
