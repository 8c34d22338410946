// The fragment program's body, shared by legacy.frag, legacy-indexed.frag and legacy-untextured.frag,
// which differ in how a texel is read (SAMPLE_TEXEL) and whether the alpha test is there
// (WITHOUT_ALPHA_TEST). Each pipeline takes the one its binding needs: a software
// driver runs both sides of a branch for every fragment, so one program holding both reads paid
// for two texture samples a pixel. world.frag, world-indexed.frag and world-untextured.frag are the
// same for world draws, WITHOUT_SECONDARY: every world vertex program's secondary colour is
// (0, 0, 0, 1), whose sum changes no colour, and a software driver interpolates and adds it for
// every fragment all the same.

layout(location = 0) in vec4 in_colour;
#ifndef WITHOUT_SECONDARY
layout(location = 1) in vec4 in_secondary;
#endif
layout(location = 2) in vec2 in_uv;

layout(location = 0) out vec4 out_colour;

layout(set = 2, binding = 0) uniform sampler2D image;

layout(set = 3, binding = 0, std140) uniform Fragment {
    vec4 constants; // 0, 0, 200/255, 1
    vec4 state;     // alpha test, fragment flag, alpha cut-off, indexed point
    vec4 sampling;  // indexed term, linear filter, clamp, indexed linear
} fragment;

void main()
{
    vec4 texel = SAMPLE_TEXEL(image, in_uv);
    vec4 colour = texel * in_colour;
#ifndef WITHOUT_SECONDARY
    if (fragment.state.y > 0.5) {
        colour.rgb = min(colour.rgb + in_secondary.rgb, vec3(1.0));
    }
#endif
#ifndef WITHOUT_ALPHA_TEST
    if (fragment.state.x > 0.5 && colour.a <= fragment.state.z) {
        discard;
    }
#endif
    out_colour = colour;
}
