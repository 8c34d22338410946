#version 450
#extension GL_GOOGLE_include_directive : require
// The fragment program of draws of indexed textures (point or linear indexed sampling): as
// legacy.frag, the texel read from level 0.

#define SAMPLE_TEXEL(image, uv) textureLod(image, uv, 0.0)
#include "legacy_fragment.glsl"
