#version 450
#extension GL_GOOGLE_include_directive : require
// legacy-indexed.frag for world draws: without the secondary colour, which is zero in every world
// draw.

#define SAMPLE_TEXEL(image, uv) textureLod(image, uv, 0.0)
#define WITHOUT_SECONDARY
#include "legacy_fragment.glsl"
