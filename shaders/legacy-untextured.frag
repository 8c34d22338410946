#version 450
#extension GL_GOOGLE_include_directive : require
// The fragment program of draws without a texture and without an alpha test: they would read the
// renderer's white texel and multiply by one, so the colour is taken as it is; and as it discards
// nothing, the driver spares each fragment the test and tests depth before shading.

#define SAMPLE_TEXEL(image, uv) vec4(1.0)
#define WITHOUT_ALPHA_TEST
#include "legacy_fragment.glsl"
