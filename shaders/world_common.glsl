// World geometry from storage buffers, shared by world.vert, world-mesh.vert and
// world-reference.vert. Triangles run over one invocation per stored corner, lines over one
// invocation per end (three per end in the reference program, as quads). WITHOUT_MODELS leaves the
// model instances' corners out: a software driver runs both sides of the model branch for every
// corner, so meshes and dynamic triangles take a program without it.

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_secondary;
layout(location = 2) out vec2 out_uv;

layout(set = 0, binding = 0, std430) readonly buffer Geometry { uint words[]; } geometry;
layout(set = 0, binding = 1, std430) readonly buffer Attributes { uint words[]; } attributes;
layout(set = 0, binding = 2, std430) readonly buffer Instances { uint words[]; } instances;
layout(set = 0, binding = 3, std430) readonly buffer Lighting { int entries[]; } lighting;

layout(set = 1, binding = 0, std140) uniform World {
    mat4 view;
    vec2 scale;
    vec2 carried;
    vec2 depth;
    vec2 target;
    vec2 mirror;
    vec2 reserved;
    vec4 block2d;   // width, height, offset x, offset y of the 2-D block
    mat4 clip;      // view x projection, row-vector data read as columns
    vec2 ndc_scale; // 2 / width, -2 / height
    vec2 flags;     // reference flag, 0
} world;

layout(set = 1, binding = 1, std140) uniform Draw {
    uvec4 kind_base_count; // kind (0 mesh, 1 model, 2 lines, 3 triangles), first record, vertex count
} draw;

// A branch whose condition is a uniform value alone lets a driver compile the program again for
// each value it meets; a software driver keeps every such variant as long as the pipeline, so a
// race, which changes the draw kind many times a frame, held more memory with every frame. Tied to
// the instance index, the condition leaves the driver nothing to specialise.
bool per_draw(bool condition)
{
    return (uint(condition) & uint(gl_InstanceIndex >= 0)) != 0u;
}

const uint record_words = 8u;
const uint instance_words = 44u;

vec3 read_vec3(uint base) { return vec3(uintBitsToFloat(geometry.words[base]), uintBitsToFloat(geometry.words[base + 1u]), uintBitsToFloat(geometry.words[base + 2u])); }

float instance_float(uint base, uint word) { return uintBitsToFloat(instances.words[base + word]); }

mat4 instance_matrix(uint base, uint first_word)
{
    mat4 m;
    for (int column = 0; column < 4; ++column) {
        m[column] = vec4(instance_float(base, first_word + uint(column) * 4u),
                         instance_float(base, first_word + uint(column) * 4u + 1u),
                         instance_float(base, first_word + uint(column) * 4u + 2u),
                         instance_float(base, first_word + uint(column) * 4u + 3u));
    }
    return m;
}

vec4 mirrored(vec4 position)
{
    if (world.mirror.x != 0.0) {
        position.x = -position.x;
    }
    if (world.mirror.y != 0.0) {
        position.y = -position.y;
    }
    return position;
}

// Brightness of a model corner from its normal, the instance's light and the angle table.
float model_light(vec3 normal, mat4 transform, uint base)
{
    vec3 direction = vec3(instance_float(base, 16u), instance_float(base, 17u), instance_float(base, 18u));
    float intensity = instance_float(base, 19u);
    float ambient = float(instances.words[base + 20u]) / 255.0;
    vec3 n = (transform * vec4(normal, 0.0)).xyz;
    float facing = 0.0;
    if (dot(n, n) > 0.0 && dot(direction, direction) > 0.0) {
        facing = clamp(dot(normalize(n), -normalize(direction)), 0.0, 1.0);
    }
    float angle = float(lighting.entries[uint(facing * 4095.0)]) / 1024.0;
    return clamp(ambient + intensity * angle, 0.0, 1.0);
}

void emit_corner(uint corner)
{
    uint kind = draw.kind_base_count.x;
    uint base = corner * record_words;
    vec3 position = read_vec3(base);
    vec4 colour = unpackUnorm4x8(geometry.words[base + 3u]);
    vec2 uv = vec2(uintBitsToFloat(geometry.words[base + 4u]), uintBitsToFloat(geometry.words[base + 5u]));
    vec4 clip_position;
#ifndef WITHOUT_MODELS
    if (per_draw(kind == 1u)) {
        uint record = (draw.kind_base_count.y + uint(gl_InstanceIndex)) * instance_words;
        uint attr_base = (draw.kind_base_count.z + corner) * record_words;
        uint flags = instances.words[record + 23u];
        if ((flags & 4u) != 0u && attributes.words[attr_base + 3u] != 0u) {
            position = vec3(uintBitsToFloat(attributes.words[attr_base + 4u]),
                            uintBitsToFloat(attributes.words[attr_base + 5u]),
                            uintBitsToFloat(attributes.words[attr_base + 6u]));
        }
        vec3 normal = vec3(uintBitsToFloat(attributes.words[attr_base]),
                           uintBitsToFloat(attributes.words[attr_base + 1u]),
                           uintBitsToFloat(attributes.words[attr_base + 2u]));
        mat4 transform = instance_matrix(record, 0u);
        colour.rgb *= model_light(normal, transform, record);
        if ((flags & 2u) != 0u) {
            colour.a *= 0.5;
        }
        if ((flags & 8u) != 0u) {
            uv.y = instance_float(record, 24u) + uv.y * instance_float(record, 25u);
        }
        clip_position = instance_matrix(record, 28u) * vec4(position, 1.0);
    } else
#endif
    {
        clip_position = world.clip * vec4(position, 1.0);
    }
    gl_Position = mirrored(clip_position);
    out_colour = colour;
    out_secondary = vec4(0.0, 0.0, 0.0, 1.0);
    out_uv = uv;
}

// One line as two triangles, one pixel wide, for programs without line primitives.
void emit_line_quad(uint invocation)
{
    uint line = invocation / 6u;
    uint corner = invocation % 6u;
    uint end_a = line * 2u;
    uint end_b = end_a + 1u;
    vec4 a = mirrored(world.clip * vec4(read_vec3(end_a * record_words), 1.0));
    vec4 b = mirrored(world.clip * vec4(read_vec3(end_b * record_words), 1.0));
    vec2 screen = (b.xy / max(abs(b.w), 1e-6)) - (a.xy / max(abs(a.w), 1e-6));
    vec2 normal = length(screen) > 0.0 ? normalize(vec2(-screen.y, screen.x)) : vec2(0.0, 1.0);
    vec2 half_pixel = abs(world.ndc_scale) * 0.5 * normal;
    // Corners: a-, a+, b+ and a-, b+, b-.
    const uint ends[6] = uint[6](0u, 0u, 1u, 0u, 1u, 1u);
    const float sides[6] = float[6](-1.0, 1.0, 1.0, -1.0, 1.0, -1.0);
    uint end = ends[corner] == 0u ? end_a : end_b;
    vec4 position = ends[corner] == 0u ? a : b;
    position.xy += half_pixel * sides[corner] * position.w;
    uint base = end * record_words;
    gl_Position = position;
    out_colour = unpackUnorm4x8(geometry.words[base + 3u]);
    out_secondary = vec4(0.0, 0.0, 0.0, 1.0);
    out_uv = vec2(uintBitsToFloat(geometry.words[base + 4u]), uintBitsToFloat(geometry.words[base + 5u]));
}
