#version 450
#extension GL_GOOGLE_include_directive : require
// Every kind of world geometry; the renderer takes it for model instances, world-mesh.vert for the rest.

#include "world_common.glsl"

void main()
{
    uint invocation = uint(gl_VertexIndex);
    if (per_draw(draw.kind_base_count.x == 2u)) {
        emit_corner(invocation);
    } else {
        emit_corner(invocation);
    }
}
