/*
 * Turns the bytes of a KR3D container into a ModelContainer and rejects anything whose structure
 * does not add up. The header supplies the counts and three section offsets; the node, mesh and
 * texture readers then walk the file in that order, each with its own cursor. Node and mesh
 * records must end exactly where the next section starts, while the texture reader returns its end
 * so that the parser can judge what is left. Indices are checked against the header's counts,
 * since a node is read before the meshes it refers to and a face before its texture.
 */
#include "data/kr3d.hpp"

#include "data/byte_reader.hpp"
#include "data/fixed_point_float.hpp"
#include "data/utf8_path.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

// A name that fills all 12 bytes has no terminator; the search then stops at the end of the field
// and the whole field is the name.
std::string name_field(ByteReader const& in, std::uint64_t at)
{
    std::span<std::uint8_t const> const field = in.span(at, 12);
    auto const end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

} // namespace

// The message stays a plain C string so that a passing check builds no std::string; this runs for
// every face index.
void kr3d_check(bool ok, char const* message)
{
    if (!ok)
        throw std::runtime_error(std::string("KR3D: ") + message);
}

namespace {

// Offsets are held in 64 bits although the file stores 32, so that adding a record size to a
// cursor cannot wrap.
struct Sections {
    std::uint16_t node_count = 0;
    std::uint16_t mesh_count = 0;
    std::uint16_t texture_count = 0;
    std::uint64_t node_offset = 0;
    std::uint64_t mesh_offset = 0;
    std::uint64_t texture_offset = 0;
};

// The header: its magic and version, and where each section starts.
Sections read_header(ByteReader const& in, std::span<std::uint8_t const> bytes)
{
    // The memcmp below reads the raw bytes without going through the reader, so their presence has
    // to be established first.
    in.require(0, 4);
    kr3d_check(std::memcmp(bytes.data(), "KR3D", 4) == 0, "bad magic");
    kr3d_check(in.u32(4) == 100 && in.u32(8) == 32, "unsupported header/version");
    Sections s;
    s.node_count = in.u16(12);
    s.mesh_count = in.u16(14);
    s.texture_count = in.u16(16);
    s.node_offset = in.u32(20);
    s.mesh_offset = in.u32(24);
    s.texture_offset = in.u32(28);
    // Ascending order keeps the unsigned subtractions in the section readers from wrapping. Equal
    // offsets are allowed and mean an empty section.
    kr3d_check(s.node_offset == 32 && s.mesh_offset >= s.node_offset && s.texture_offset >= s.mesh_offset &&
                   bytes.size() >= s.texture_offset,
               "invalid section offsets");
    return s;
}

// The node records, which fill the node section to the mesh section.
void read_nodes(ByteReader const& in, Sections const& s, ModelContainer& model)
{
    std::uint64_t cursor = s.node_offset;
    model.nodes.reserve(s.node_count);
    for (std::size_t i = 0; i < s.node_count; ++i) {
        // The cursor never passes mesh_offset, because each record is checked against the space
        // left before it is stepped over.
        kr3d_check(s.mesh_offset - cursor >= 80, "truncated node");
        std::uint8_t const variant_count = in.u8(cursor + 76);
        std::uint64_t const record_size = in.u32(cursor);
        // A record is 80 bytes plus two per variant, rounded up to a multiple of four: no variants
        // give 80, one or two give 84, three give 88.
        kr3d_check(record_size == ((2u * variant_count + 83u) & ~3u) && record_size <= s.mesh_offset - cursor,
                   "invalid node size");
        ModelContainer::Node node;
        node.parent = in.i16(cursor + 4);
        // A parent must precede its child, so the first node can only be a root and the hierarchy
        // cannot contain a cycle.
        kr3d_check(node.parent >= -1 && node.parent < static_cast<std::int64_t>(i), "invalid parent order");
        for (std::size_t m = 0; m < 16; ++m)
            node.matrix[m] = q16_to_float(in.i32(cursor + 8 + 4 * m));
        node.id_flags = in.u32(cursor + 72);
        node.variants.reserve(variant_count);
        for (std::size_t k = 0; k < variant_count; ++k) {
            std::uint16_t const mesh = in.u16(cursor + 80 + 2 * k);
            kr3d_check(mesh == 0xFFFF || mesh < s.mesh_count, "invalid mesh reference");
            node.variants.push_back(mesh);
        }
        model.nodes.push_back(std::move(node));
        cursor += record_size;
    }
    kr3d_check(cursor == s.mesh_offset, "unaccounted node bytes");
}

// The mesh records, which fill the mesh section to the texture section.
void read_meshes(ByteReader const& in, Sections const& s, ModelContainer& model)
{
    std::uint64_t cursor = s.mesh_offset;
    model.meshes.reserve(s.mesh_count);
    for (std::size_t i = 0; i < s.mesh_count; ++i) {
        kr3d_check(s.texture_offset - cursor >= 48, "truncated mesh");
        std::uint64_t const record_size = in.u32(cursor + 12);
        std::uint64_t const vertex_count = in.u16(cursor + 16);
        std::uint64_t const face_count = in.u16(cursor + 18);
        // Three vertices and one face need 48 + 96 + 24 = 168 bytes. Checking this before the
        // reserves below ties the memory asked for to bytes the section really has.
        kr3d_check(record_size == 48 + 32 * vertex_count + 24 * face_count &&
                       record_size <= s.texture_offset - cursor,
                   "invalid mesh size");
        ModelContainer::Mesh mesh;
        mesh.name = name_field(in, cursor);
        mesh.vertices.reserve(vertex_count);
        for (std::uint64_t v = 0; v < vertex_count; ++v) {
            std::uint64_t const at = cursor + 48 + 32 * v;
            ModelContainer::Vertex vertex;
            vertex.x = q16_to_float(in.i32(at));
            vertex.y = q16_to_float(in.i32(at + 4));
            vertex.z = q16_to_float(in.i32(at + 8));
            vertex.u = q16_to_float(in.i32(at + 12));
            // Only one whole turn is taken off: 1.25 becomes 0.25, 2.5 becomes 1.5, and exactly
            // 1.0 stays.
            if (vertex.u > 1.0f)
                vertex.u -= 1.0f;
            // Shifted up by one without a condition, so a stored -0.25 becomes 0.75.
            vertex.v = q16_to_float(in.i32(at + 16)) + 1.0f;
            vertex.nx = q16_to_float(in.i32(at + 20));
            vertex.ny = q16_to_float(in.i32(at + 24));
            vertex.nz = q16_to_float(in.i32(at + 28));
            mesh.vertices.push_back(vertex);
        }
        mesh.faces.reserve(face_count);
        for (std::uint64_t f = 0; f < face_count; ++f) {
            // Faces start after the mesh's last vertex. Only bytes 2 to 13 of each 24-byte face
            // are used.
            std::uint64_t const at = cursor + 48 + 32 * vertex_count + 24 * f;
            ModelContainer::Face face;
            for (std::size_t k = 0; k < 3; ++k) {
                face.vertex[k] = in.u16(at + 2 + 2 * k);
                // No index is below zero, so a mesh without vertices cannot have faces.
                kr3d_check(face.vertex[k] < vertex_count, "face vertex out of range");
            }
            face.texture = in.i16(at + 8);
            kr3d_check(face.texture >= -1 && face.texture < static_cast<std::int32_t>(s.texture_count),
                       "face texture out of range");
            // Copied byte by byte, which keeps the stored order whatever the byte order of the
            // machine.
            std::span<std::uint8_t const> const color = in.span(at + 10, 4);
            std::copy(color.begin(), color.end(), face.color.begin());
            mesh.faces.push_back(face);
        }
        model.meshes.push_back(std::move(mesh));
        cursor += record_size;
    }
    kr3d_check(cursor == s.texture_offset, "unaccounted mesh bytes");
}

// The texture records from the texture section on; where they end.
std::uint64_t read_textures(ByteReader const& in, Sections const& s, ModelContainer& model)
{
    std::uint64_t cursor = s.texture_offset;
    model.textures.reserve(s.texture_count);
    for (std::size_t i = 0; i < s.texture_count; ++i) {
        ModelContainer::Texture texture;
        texture.name = name_field(in, cursor);
        // The header gives no end for this section, so each record's extent comes from its own
        // length field.
        std::uint64_t const length = in.u32(cursor + 12);
        std::span<std::uint8_t const> const image = in.span(cursor + 16, length);
        // The length test comes first so that image[0] and image[1] exist when they are read.
        kr3d_check(length >= 54 && image[0] == 'B' && image[1] == 'M', "invalid embedded BMP");
        texture.bytes.assign(image.begin(), image.end());
        model.textures.push_back(std::move(texture));
        cursor += 16 + length;
    }
    return cursor;
}

} // namespace

ModelContainer parse_kr3d(std::span<std::uint8_t const> bytes)
{
    ByteReader const in(bytes, "KR3D: truncated section");
    Sections const sections = read_header(in, bytes);
    ModelContainer model;
    read_nodes(in, sections, model);
    read_meshes(in, sections, model);
    std::uint64_t const cursor = read_textures(in, sections, model);
    if (cursor == bytes.size()) {
        model.trailing_zero = false;
    } else {
        // One extra byte is accepted if it is zero: textures ending at 1000 in a 1001-byte file
        // set trailing_zero, while two extra bytes or a nonzero one fail. The size test also
        // guards the read of bytes[cursor].
        kr3d_check(bytes.size() - cursor == 1 && bytes[cursor] == 0, "unaccounted texture bytes");
        model.trailing_zero = true;
    }
    return model;
}

ModelContainer load_kr3d(std::filesystem::path const& path)
{
    // Opening at the end lets tellg report the size; the seek back to 0 must then precede the
    // read.
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream)
        throw std::runtime_error("Cannot open model: " + display_path(path));
    std::streamoff const size = stream.tellg();
    // A failed tellg gives -1, which has to be caught before the cast to an unsigned size. The
    // upper limit is 256 MiB.
    kr3d_check(size >= 0 && size <= 0x10000000, "invalid file size");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream.seekg(0);
    // A file that has shrunk since it was measured fails here instead of being parsed with zeros
    // at its end.
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), size))
        throw std::runtime_error("Cannot read model: " + display_path(path));
    return parse_kr3d(bytes);
}

} // namespace varn
