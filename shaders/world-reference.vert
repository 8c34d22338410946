#version 450
#extension GL_GOOGLE_include_directive : require
// The reference world program: dynamic lines become quads of triangles.

#include "world_common.glsl"

void main()
{
    uint invocation = uint(gl_VertexIndex);
    if (per_draw(draw.kind_base_count.x == 2u)) {
        emit_line_quad(invocation);
    } else {
        emit_corner(invocation);
    }
}
