/*
 * Makes transformed copies of container meshes from the file's raw integers rather than from the
 * parsed floats. Constructing a ContainerReading parses the model, records where each mesh starts
 * and collects its raw normals. copy_container_mesh then takes positions from the file each time,
 * but normals from the shared reading, which it updates. Copies of one mesh therefore depend on
 * the order of the calls.
 */
#include "data/container_mesh.hpp"

#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"
#include "data/kr3d.hpp"
#include "data/wrapping.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn {
namespace {

// The wrapping sum of three terms, in the order the game added them.
std::int32_t add(std::int32_t a, std::int32_t b, std::int32_t c)
{
    return wrap_add(wrap_add(a, b), c);
}

} // namespace

ContainerReading::ContainerReading(std::span<std::uint8_t const> bytes, char const* message)
    : in(bytes, message), model(parse_kr3d(bytes))
{
    // Byte 24 holds the offset of the first mesh record, and each record states its own length at
    // +12, which leads to the next. Vertices start at +48 and take 32 bytes each, so vertex 2 is
    // at +112.
    std::uint64_t at = in.u32(24);
    mesh_offsets.reserve(model.meshes.size());
    normals.resize(model.meshes.size());
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        mesh_offsets.push_back(at);
        std::uint16_t const count = in.u16(at + 16);
        normals[m].reserve(count);
        for (std::uint64_t v = 0; v < count; ++v) {
            std::uint64_t const vertex = at + 48 + 32 * v;
            normals[m].push_back({in.i32(vertex + 20), in.i32(vertex + 24), in.i32(vertex + 28)});
        }
        at += in.u32(at + 12);
    }
}

void CopiedGeometry::add(ModelContainer::Mesh const& mesh, char const* message)
{
    vertices += mesh.vertices.size();
    faces += mesh.faces.size();
    // Totals equal to the ceilings still pass. They are 64-bit, so adding a mesh's counts does not
    // wrap before the test.
    if (vertices > max_copied_vertices || faces > max_copied_faces)
        throw std::runtime_error(message);
}

std::array<std::int32_t, 16> ContainerReading::raw_matrix(std::uint64_t at) const
{
    std::array<std::int32_t, 16> m{};
    for (std::size_t i = 0; i < 16; ++i)
        m[i] = in.i32(at + 8 + 4 * i);
    return m;
}

ModelContainer::Mesh copy_container_mesh(ContainerReading& reading, std::size_t mesh,
                                         std::array<std::int32_t, 16> const& m)
{
    ModelContainer::Mesh copy = reading.model.meshes.at(mesh);
    auto& normals = reading.normals.at(mesh);
    ByteReader const& in = reading.in;
    std::uint64_t const record = reading.mesh_offsets.at(mesh);
    for (std::size_t t = 0; t < copy.vertices.size(); ++t) {
        std::uint64_t const at = record + 48 + 32 * t;
        std::int32_t const x = in.i32(at), y = in.i32(at + 4), z = in.i32(at + 8);
        ModelContainer::Vertex& vertex = copy.vertices[t];
        // Elements 0, 4 and 8 weigh x, y and z, and element 12 is the translation. The sum stays
        // in wrapping integers until the final conversion.
        vertex.x = q16_to_float(add(mul(m[0], x), mul(m[4], y), wrap_add(mul(m[8], z), m[12])));
        vertex.y = q16_to_float(add(mul(m[1], x), mul(m[5], y), wrap_add(mul(m[9], z), m[13])));
        vertex.z = q16_to_float(add(mul(m[2], x), mul(m[6], y), wrap_add(mul(m[10], z), m[14])));

        auto& normal = normals.at(t);
        // The old values are saved first because all three are needed for each new component.
        // Normals get no translation.
        std::int32_t const nx = normal[0], ny = normal[1], nz = normal[2];
        normal[0] = add(mul(m[0], nx), mul(m[4], ny), mul(m[8], nz));
        normal[1] = add(mul(m[1], nx), mul(m[5], ny), mul(m[9], nz));
        normal[2] = add(mul(m[2], nx), mul(m[6], ny), mul(m[10], nz));
        vertex.nx = q16_to_float(normal[0]);
        vertex.ny = q16_to_float(normal[1]);
        vertex.nz = q16_to_float(normal[2]);

        float u = q16_to_float(in.i32(at + 12));
        // Subtracts one at most once: 1.25 becomes 0.25, while 2.5 becomes 1.5 and is clamped to
        // 0.99.
        if (u > 1.0f)
            u -= 1.0f;
        vertex.u = std::clamp(u, 0.02f, 0.99f);
        vertex.v = std::clamp(q16_to_float(in.i32(at + 16)) + 1.0f, 0.02f, 0.99f);
    }
    return copy;
}

} // namespace varn
