/*
 * Serialises a Kr3dSpec into container bytes: header, nodes, meshes, textures, then any trailing
 * bytes. The section offsets are unknown while the header is written, so zeros hold their place
 * and are patched at the end. Overrides change the written field alone; the records keep their
 * real size and number, which lets a test make one field disagree with the data. The other
 * functions supply ready-made matrices, images and meshes for such specs.
 */
#include "tests/support/kr3d_writer.hpp"

#include <utility>

namespace varn::test {

// The translation fills elements 12 to 14. 0x10000 is 1.0, so an x of 0x20000 moves by two units.
std::array<std::int32_t, 16> kr3d_matrix(std::int32_t x, std::int32_t y, std::int32_t z)
{
    return {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, x, y, z, 0x10000};
}

Bytes write_kr3d(Kr3dSpec const& spec)
{
    ByteWriter out;
    out.fixed(spec.magic, 4).u32(spec.version).u32(spec.header_size);
    out.u16(spec.node_count.value_or(static_cast<std::uint16_t>(spec.nodes.size())));
    out.u16(spec.mesh_count.value_or(static_cast<std::uint16_t>(spec.meshes.size())));
    out.u16(spec.texture_count.value_or(static_cast<std::uint16_t>(spec.textures.size())));
    out.u16(0);
    // This is 20: 12 bytes of magic, version and header size, then four 16-bit fields. The three
    // offsets bring the header to 32 bytes.
    std::size_t const offsets = out.size();
    out.zeros(12);

    std::uint32_t const node_offset = static_cast<std::uint32_t>(out.size());
    for (Kr3dNodeSpec const& node : spec.nodes) {
        // The fixed part is 80 bytes, with two per variant, rounded up to a multiple of four:
        // three variants make 86, stored as 88.
        std::uint32_t const size = (80 + 2 * static_cast<std::uint32_t>(node.variants.size()) + 3) & ~3u;
        std::size_t const start = out.size();
        out.u32(node.record_size.value_or(size)).i16(node.parent).u16(0);
        for (std::int32_t value : node.matrix)
            out.i32(value);
        out.u32(node.id_flags);
        out.u8(node.variant_count.value_or(static_cast<std::uint8_t>(node.variants.size()))).zeros(3);
        for (std::uint16_t mesh : node.variants)
            out.u16(mesh);
        // Pads to the computed size, not to an overridden record_size, so the next record stays
        // where it belongs.
        out.zeros(start + size - out.size());
    }
    std::uint32_t const mesh_offset = static_cast<std::uint32_t>(out.size());
    for (Kr3dMeshSpec const& mesh : spec.meshes) {
        // A record has 48 fixed bytes, 32 per vertex and 24 per face, so kr3d_triangle() takes 48
        // + 96 + 24 = 168. Any field added below must be counted here.
        auto const size = static_cast<std::uint32_t>(48 + 32 * mesh.vertices.size() + 24 * mesh.faces.size());
        out.fixed(mesh.name, 12).u32(mesh.record_size.value_or(size));
        out.u16(static_cast<std::uint16_t>(mesh.vertices.size()))
            .u16(static_cast<std::uint16_t>(mesh.faces.size()));
        out.zeros(28);
        for (Kr3dVertexSpec const& v : mesh.vertices)
            out.i32(v.x).i32(v.y).i32(v.z).i32(v.u).i32(v.v).i32(v.nx).i32(v.ny).i32(v.nz);
        for (Kr3dFaceSpec const& f : mesh.faces) {
            out.u16(0).u16(f.vertex[0]).u16(f.vertex[1]).u16(f.vertex[2]).i16(f.texture);
            out.raw(f.color).zeros(9).u8(f.flag);
        }
    }
    std::uint32_t const texture_offset = static_cast<std::uint32_t>(out.size());
    for (Kr3dTextureSpec const& texture : spec.textures) {
        out.fixed(texture.name, 12)
            .u32(texture.length.value_or(static_cast<std::uint32_t>(texture.image.size())));
        out.raw(texture.image);
    }
    out.raw(spec.trailing);
    // An empty section gets the offset of whatever follows it: without nodes, the node and mesh
    // offsets are both 32.
    out.patch_u32(offsets, spec.node_offset.value_or(node_offset));
    out.patch_u32(offsets + 4, spec.mesh_offset.value_or(mesh_offset));
    out.patch_u32(offsets + 8, spec.texture_offset.value_or(texture_offset));
    return std::move(out.bytes);
}

Bytes kr3d_stub_image(std::size_t size)
{
    Bytes image(size, 0);
    if (size > 0)
        image[0] = 'B';
    if (size > 1)
        image[1] = 'M';
    return image;
}

Kr3dMeshSpec kr3d_triangle(std::string name)
{
    Kr3dMeshSpec mesh;
    mesh.name = std::move(name);
    mesh.vertices = {{0, 0, 0}, {0x10000, 0, 0}, {0, 0, 0x10000}};
    mesh.faces = {Kr3dFaceSpec{}};
    return mesh;
}

Kr3dMeshSpec kr3d_box(std::string name, std::vector<Kr3dVertexSpec> corners)
{
    Kr3dMeshSpec box{std::move(name), std::move(corners), {}};
    // Corner i + 4 lies above corner i. The first eight triangles are the sides, two per side,
    // then come two for the top and two for the bottom.
    int const faces[12][3] = {{0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6},
                              {3, 0, 4}, {3, 4, 7}, {4, 5, 6}, {4, 6, 7}, {0, 2, 1}, {0, 3, 2}};
    for (auto const& f : faces) {
        Kr3dFaceSpec face;
        face.vertex = {static_cast<std::uint16_t>(f[0]), static_cast<std::uint16_t>(f[1]),
                       static_cast<std::uint16_t>(f[2])};
        face.texture = 0;
        box.faces.push_back(face);
        // Swapping two corners reverses the winding: 0, 1, 5 is followed by 0, 5, 1. The box ends
        // up with 24 faces.
        std::swap(face.vertex[1], face.vertex[2]);
        box.faces.push_back(face);
    }
    return box;
}

} // namespace varn::test
