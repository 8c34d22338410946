#version 450
// 2-D geometry in the coordinate space of the pass, (0, 0) at the top left.

layout(location = 0) in vec4 in_position;
layout(location = 1) in vec4 in_colour;
layout(location = 2) in vec4 in_secondary;
layout(location = 3) in vec2 in_uv;

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_secondary;
layout(location = 2) out vec2 out_uv;

layout(set = 1, binding = 0, std140) uniform Block2d {
    vec4 size_offset; // width, height, offset x, offset y
    vec4 scale_flags; // 2 / width, -2 / height, reference flag, 0
} block;

void main()
{
    // Producers shift positions by -0.5 so that pixel centres meet texel centres; undo it here,
    // where pixel centres lie at +0.5.
    vec2 p = in_position.xy + 0.5 + block.size_offset.zw;
    gl_Position = vec4(p.x * block.scale_flags.x - 1.0, p.y * block.scale_flags.y + 1.0, in_position.z, 1.0);
    out_colour = in_colour;
    out_secondary = in_secondary;
    out_uv = in_uv;
}
