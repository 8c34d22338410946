#version 450
// The one fragment program: texture times colour, optional secondary colour and alpha test.

layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec4 in_secondary;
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
    bool indexed = fragment.state.w > 0.5 || fragment.sampling.w > 0.5;
    vec4 texel = indexed ? textureLod(image, in_uv, 0.0) : texture(image, in_uv);
    vec4 colour = texel * in_colour;
    if (fragment.state.y > 0.5) {
        colour.rgb = min(colour.rgb + in_secondary.rgb, vec3(1.0));
    }
    if (fragment.state.x > 0.5 && colour.a <= fragment.state.z) {
        discard;
    }
    out_colour = colour;
}
