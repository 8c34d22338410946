/*
 * Serialises model descriptions into KR3D bytes, parses them and compares the resulting model or
 * the exact error text. A Kr3dSpec describes nodes, meshes and textures, and can also override
 * counts, sizes and offsets so that the written file contradicts itself. Valid specs check
 * fixed-point conversion, record sizes and the accepted edge values. Broken ones start from a
 * small valid container and change one thing, so the message identifies the check that fired. The
 * final test goes through load_kr3d with real files in a temporary directory.
 */
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

using test::Bytes;
using test::Kr3dSpec;

// Catches std::runtime_error and returns its text. When parsing succeeds the result is "(no
// exception)", which lets the table of broken inputs hold a valid case too.
std::string parse_error(Bytes const& bytes)
{
    return test::error_text<std::runtime_error>([&] { parse_kr3d(bytes); });
}

// The base has two nodes, two meshes and one texture, so mesh indices end at 1 and texture indices
// at 0. The change runs last and can override anything set before it; an empty change must leave a
// container that parses.
Kr3dSpec spec_with(std::function<void(Kr3dSpec&)> const& change)
{
    Kr3dSpec spec;
    // The child points back to node 0, since parents must come earlier. 0xFFFF is accepted in a
    // variant slot although no such mesh exists.
    spec.nodes = {test::Kr3dNodeSpec{}, {.parent = 0, .variants = {0, 0xFFFF}}};
    spec.meshes = {test::kr3d_triangle("A"), test::kr3d_triangle("B")};
    spec.textures = {{"T", test::kr3d_stub_image()}};
    change(spec);
    return spec;
}

TEST(Kr3d, EmptyContainerAndItsTrailingByte)
{
    Bytes const empty = test::write_kr3d({});
    ASSERT_EQ(empty.size(), 32u);
    ModelContainer const model = parse_kr3d(empty);
    EXPECT_TRUE(model.nodes.empty() && model.meshes.empty() && model.textures.empty());
    EXPECT_FALSE(model.trailing_zero);
    // Exactly one zero byte after the last section is tolerated and reported through the flag. A
    // single nonzero byte, or two zeros, counts as unaccounted data.
    EXPECT_TRUE(parse_kr3d(test::write_kr3d({.trailing = {0}})).trailing_zero);
    EXPECT_EQ(parse_error(test::write_kr3d({.trailing = {1}})), "KR3D: unaccounted texture bytes");
    EXPECT_EQ(parse_error(test::write_kr3d({.trailing = {0, 0}})), "KR3D: unaccounted texture bytes");
}

TEST(Kr3d, ConvertsNodesMeshesAndTextures)
{
    Kr3dSpec spec;
    // Values are 16.16 fixed point, so dividing by 65536 gives the float: 0x20000 is 2.0, -0x8000
    // is -0.5 and 0x30000 is 3.0. They arrive in elements 12 to 14.
    test::Kr3dNodeSpec root{.matrix = test::kr3d_matrix(0x20000, -0x8000, 0x30000), .id_flags = 0x2000012Cu};
    root.matrix[3] = 7; // carried unchanged
    spec.nodes = {root, {.parent = 0, .variants = {1, 0xFFFF, 0}}, {.parent = 0}};
    spec.meshes = {test::kr3d_triangle("ABCDEFGHIJKLMN"), test::kr3d_triangle("AB")};
    // The three vertices probe the texture coordinates: u is 1.25, 1.0 and 2.5, and v is -0.75, 0
    // and 1.0.
    spec.meshes[1].vertices = {{.x = 0x18000,
                                .y = -0x10000,
                                .z = 3,
                                .u = 0x14000,
                                .v = -0xC000,
                                .nx = 0x8000,
                                .ny = 0,
                                .nz = -0x10000},
                               {.u = 0x10000, .v = 0},
                               {.u = 0x28000, .v = 0x10000}};
    spec.meshes[1].faces = {{.vertex = {2, 1, 0}, .texture = 1, .color = {1, 2, 3, 4}, .flag = 9},
                            {.texture = -1}};
    // The marker sits in the last byte, beyond the 54 bytes of BMP headers, so an image cut short
    // or copied without its tail fails the comparison below.
    Bytes const image = [] {
        Bytes b = test::kr3d_stub_image(60);
        b[59] = 0xAB;
        return b;
    }();
    spec.textures = {{"TEX0", test::kr3d_stub_image()}, {"123456789012", image}};

    ModelContainer const model = parse_kr3d(test::write_kr3d(spec));
    ASSERT_EQ(model.nodes.size(), 3u);
    EXPECT_EQ(model.nodes[0].parent, -1);
    // Exact comparison works because these small multiples of 1/65536 are all representable as
    // floats.
    EXPECT_EQ(model.nodes[0].matrix[0], 1.0f);
    EXPECT_EQ(model.nodes[0].matrix[3], 7.0f / 65536.0f);
    EXPECT_EQ(model.nodes[0].matrix[12], 2.0f);
    EXPECT_EQ(model.nodes[0].matrix[13], -0.5f);
    EXPECT_EQ(model.nodes[0].matrix[14], 3.0f);
    EXPECT_EQ(model.nodes[0].id_flags, 0x2000012Cu);
    EXPECT_TRUE(model.nodes[0].variants.empty());
    EXPECT_EQ(model.nodes[1].parent, 0);
    // Variants keep their order, including the 0xFFFF in the middle, so a slot's position is
    // preserved and not just its mesh.
    EXPECT_EQ(model.nodes[1].variants, (std::vector<std::uint16_t>{1, 0xFFFF, 0}));

    ASSERT_EQ(model.meshes.size(), 2u);
    // Fourteen characters were given and the first twelve come back. The twelve-character texture
    // name further down survives whole.
    EXPECT_EQ(model.meshes[0].name, "ABCDEFGHIJKL");
    ModelContainer::Mesh const& mesh = model.meshes[1];
    EXPECT_EQ(mesh.name, "AB");
    EXPECT_TRUE(mesh.ghost_positions.empty());
    ASSERT_EQ(mesh.vertices.size(), 3u);
    ModelContainer::Vertex const& v = mesh.vertices[0];
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -1.0f);
    EXPECT_EQ(v.z, 3.0f / 65536.0f);
    EXPECT_EQ(v.u, 0.25f); // 1.25 wraps once
    EXPECT_EQ(v.v, 0.25f); // -0.75 + 1
    EXPECT_EQ(v.nx, 0.5f);
    EXPECT_EQ(v.ny, 0.0f);
    EXPECT_EQ(v.nz, -1.0f);
    EXPECT_EQ(mesh.vertices[1].u, 1.0f); // exactly 1.0 stays
    EXPECT_EQ(mesh.vertices[1].v, 1.0f);
    EXPECT_EQ(mesh.vertices[2].u, 1.5f); // 2.5 wraps only once
    // v gains one and is not wrapped afterwards: -0.75, 0 and 1.0 become 0.25, 1.0 and 2.0. u
    // instead loses one, a single time, when it is above 1.0.
    EXPECT_EQ(mesh.vertices[2].v, 2.0f);
    ASSERT_EQ(mesh.faces.size(), 2u);
    EXPECT_EQ(mesh.faces[0].vertex, (std::array<std::uint16_t, 3>{2, 1, 0}));
    EXPECT_EQ(mesh.faces[0].texture, 1);
    EXPECT_EQ(mesh.faces[0].color, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // The face was written with flag 9, yet this is 0, so the stored flag does not feed
    // ghost_hidden.
    EXPECT_EQ(mesh.faces[0].ghost_hidden, 0);
    // -1 is accepted as a face's texture index, while -2 is refused in the table of broken
    // containers.
    EXPECT_EQ(mesh.faces[1].texture, -1);

    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[0].name, "TEX0");
    EXPECT_EQ(model.textures[1].name, "123456789012");
    EXPECT_EQ(model.textures[1].bytes, image);
    EXPECT_FALSE(model.textures[1].webp);
    EXPECT_FALSE(model.trailing_zero);
}

TEST(Kr3d, NodeRecordSizeFollowsTheVariantCount)
{
    for (std::size_t count : {0u, 1u, 2u, 3u, 255u}) {
        Kr3dSpec spec;
        spec.nodes = {{.variants = std::vector<std::uint16_t>(count, 0xFFFF)}};
        Bytes const bytes = test::write_kr3d(spec);
        // A node takes 80 bytes plus two per variant, rounded up to a multiple of four: one
        // variant gives 82, stored as 84, and 255 give 590, stored as 592. Subtracting the 32-byte
        // header leaves just this node.
        EXPECT_EQ(bytes.size() - 32, (80 + 2 * count + 3) & ~std::size_t{3}) << count;
        EXPECT_EQ(parse_kr3d(bytes).nodes[0].variants.size(), count);
    }
}

TEST(Kr3d, RefusesBrokenContainers)
{
    struct Case {
        char const* what;
        Bytes bytes;
        std::string message;
    };
    auto broken = [](std::function<void(Kr3dSpec&)> const& change) {
        return test::write_kr3d(spec_with(change));
    };
    Bytes const valid = broken([](Kr3dSpec&) {});
    // Keeps the first size bytes; size must not exceed the valid container's length.
    auto truncated = [&](std::size_t size) { return Bytes(valid.begin(), valid.begin() + size); };
    Bytes v101 = truncated(8);
    // Byte 4 is the low byte of the version. Because only eight bytes remain, getting the version
    // error instead of the truncation error shows that the version is judged before later header
    // fields are read.
    v101[4] = 101;
    // The parser reports the first problem it meets, so these messages also pin the order of its
    // checks. The unmodified first entry shows that the later failures come from the change and
    // not from the base.
    std::vector<Case> const cases = {
        {"valid", valid, "(no exception)"},
        {"3 bytes", truncated(3), "KR3D: truncated section"},
        {"lower-case magic", broken([](Kr3dSpec& s) { s.magic = "kr3d"; }), "KR3D: bad magic"},
        {"version 101 in 8 bytes", v101, "KR3D: unsupported header/version"},
        {"version only", truncated(8), "KR3D: truncated section"},
        {"header size 31", broken([](Kr3dSpec& s) { s.header_size = 31; }),
         "KR3D: unsupported header/version"},
        {"header cut", truncated(30), "KR3D: truncated section"},
        {"node offset 33", broken([](Kr3dSpec& s) { s.node_offset = 33; }), "KR3D: invalid section offsets"},
        {"mesh before nodes", broken([](Kr3dSpec& s) { s.mesh_offset = 31; }),
         "KR3D: invalid section offsets"},
        {"textures before meshes", broken([](Kr3dSpec& s) { s.texture_offset = 100; }),
         "KR3D: invalid section offsets"},
        {"textures past input", broken([](Kr3dSpec& s) { s.texture_offset = 100000; }),
         "KR3D: invalid section offsets"},
        {"extra node counted", broken([](Kr3dSpec& s) { s.node_count = 3; }), "KR3D: truncated node"},
        {"node record 82", broken([](Kr3dSpec& s) { s.nodes[1].record_size = 82; }),
         "KR3D: invalid node size"},
        {"node record past section", broken([](Kr3dSpec& s) {
             // With the child gone, the root claims 200 variants and a size of 483 & ~3 = 480,
             // which is 80 + 2 * 200. Size and count agree, so it is the end of the node section
             // that must stop it.
             s.nodes.pop_back();
             s.nodes[0].variant_count = 200;
             s.nodes[0].record_size = (2 * 200 + 83) & ~3;
         }),
         "KR3D: invalid node size"},
        {"node 0 parent 0", broken([](Kr3dSpec& s) { s.nodes[0].parent = 0; }), "KR3D: invalid parent order"},
        {"node 1 parent 1", broken([](Kr3dSpec& s) { s.nodes[1].parent = 1; }), "KR3D: invalid parent order"},
        {"node 1 parent -2", broken([](Kr3dSpec& s) { s.nodes[1].parent = -2; }),
         "KR3D: invalid parent order"},
        {"variant = mesh count", broken([](Kr3dSpec& s) { s.nodes[1].variants[1] = 2; }),
         "KR3D: invalid mesh reference"},
        {"node bytes left", broken([](Kr3dSpec& s) { s.node_count = 1; }), "KR3D: unaccounted node bytes"},
        {"extra mesh counted", broken([](Kr3dSpec& s) { s.mesh_count = 3; }), "KR3D: truncated mesh"},
        {"mesh size off", broken([](Kr3dSpec& s) { s.meshes[1].record_size = 48 + 96 + 23; }),
         "KR3D: invalid mesh size"},
        {"face vertex = V", broken([](Kr3dSpec& s) {
             // The triangle has three vertices, so 3 is the first index out of range.
             s.meshes[0].faces[0].vertex = {0, 1, 3};
         }),
         "KR3D: face vertex out of range"},
        {"face texture = count", broken([](Kr3dSpec& s) { s.meshes[0].faces[0].texture = 1; }),
         "KR3D: face texture out of range"},
        {"face texture -2", broken([](Kr3dSpec& s) { s.meshes[0].faces[0].texture = -2; }),
         "KR3D: face texture out of range"},
        {"mesh bytes left", broken([](Kr3dSpec& s) { s.mesh_count = 1; }), "KR3D: unaccounted mesh bytes"},
        {"texture of 53", broken([](Kr3dSpec& s) { s.textures[0].image = test::kr3d_stub_image(53); }),
         "KR3D: invalid embedded BMP"},
        {"texture MB", broken([](Kr3dSpec& s) { std::swap(s.textures[0].image[0], s.textures[0].image[1]); }),
         "KR3D: invalid embedded BMP"},
        {"texture past input", broken([](Kr3dSpec& s) { s.textures[0].length = 55; }),
         "KR3D: truncated section"},
        {"extra texture counted", broken([](Kr3dSpec& s) { s.texture_count = 2; }),
         "KR3D: truncated section"},
        {"cut inside a texture", truncated(valid.size() - 1), "KR3D: truncated section"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(parse_error(c.bytes), c.message) << c.what;
}

TEST(Kr3d, MeshRecordMustEndBeforeTheTextures)
{
    // A mesh whose declared size is right but reaches past the texture section's offset.
    Kr3dSpec spec = spec_with([](Kr3dSpec&) {});
    Bytes bytes = test::write_kr3d(spec);
    // The texture section's offset is the last header field, stored little-endian in bytes 28 to
    // 31. It is patched in the finished bytes, which leaves the rest of the container as written.
    std::uint32_t const texture_offset = bytes[28] | bytes[29] << 8 | bytes[30] << 16 | bytes[31] << 24;
    // Header, nodes and meshes take 32 + 80 + 84 + 2 * 168 = 532 bytes, so the offset drops to 528
    // and the second mesh ends four bytes inside the texture section.
    std::uint32_t const lowered = texture_offset - 4;
    for (int i = 0; i < 4; ++i)
        bytes[28 + i] = static_cast<std::uint8_t>(lowered >> (8 * i));
    EXPECT_EQ(parse_error(bytes), "KR3D: invalid mesh size");
}

TEST(Kr3d, AcceptsUnreferencedVariantWithoutMeshes)
{
    Kr3dSpec spec;
    spec.nodes = {{.variants = {0xFFFF}}};
    EXPECT_EQ(parse_kr3d(test::write_kr3d(spec)).nodes[0].variants[0], 0xFFFF);
    // 54 bytes, the size of the two BMP headers, is the smallest image accepted; 53 is refused
    // above. No face needs to refer to the texture.
    spec.textures = {{"X", test::kr3d_stub_image(54)}};
    EXPECT_EQ(parse_kr3d(test::write_kr3d(spec)).textures[0].bytes.size(), 54u);
}

TEST(Kr3d, LoadsLooseFiles)
{
    test::TempDir temp;
    Bytes const bytes = test::write_kr3d(spec_with([](Kr3dSpec&) {}));
    test::write_bytes(temp / "model.kr3d", bytes);
    EXPECT_EQ(load_kr3d(temp / "model.kr3d").meshes.size(), 2u);
    // The same string serves as the path to open and as the expected end of the message, so both
    // are spelled alike.
    std::string const missing = display_path(temp / "missing.kr3d");
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { load_kr3d(missing); }),
              "Cannot open model: " + missing);
    std::filesystem::path const huge = temp / "huge.kr3d";
    test::write_file(huge, "");
    // One byte over 256 MiB. The contents would read as zeros and fail on the magic, so the size
    // message shows that the length is checked first.
    std::filesystem::resize_file(huge, 0x10000001); // sparse: nothing is written
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { load_kr3d(huge); }), "KR3D: invalid file size");
    // Three bytes end before the magic is complete. Only the exception type is checked, enough to
    // show that the parser's failure leaves load_kr3d.
    test::write_file(temp / "bad.kr3d", "KR3");
    EXPECT_THROW(load_kr3d(temp / "bad.kr3d"), std::runtime_error);
}

} // namespace
} // namespace varn
