#version 450
#extension GL_GOOGLE_include_directive : require
// Resident meshes and dynamic world geometry: world.vert without the model instances' corners.

#define WITHOUT_MODELS
#include "world_common.glsl"

void main()
{
    emit_corner(uint(gl_VertexIndex));
}
