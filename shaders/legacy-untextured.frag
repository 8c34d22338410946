#version 450
#extension GL_GOOGLE_include_directive : require
// The fragment program of draws without a texture: they would read the renderer's white texel and
// multiply by one, so the colour is taken as it is.

#define SAMPLE_TEXEL(image, uv) vec4(1.0)
#include "legacy_fragment.glsl"
