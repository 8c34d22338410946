#version 450
#extension GL_GOOGLE_include_directive : require
// The one fragment program of draws whose texture is not indexed: texture times colour, optional
// secondary colour and alpha test, the texel read at the level the derivatives choose.

#define SAMPLE_TEXEL(image, uv) texture(image, uv)
#include "legacy_fragment.glsl"
