/*
 * Checks how parse_glb_model and load_glb_model turn a binary glTF into a ModelContainer, and with
 * which message they refuse one. The input is built in memory as a GlbDocument, spoiled through
 * its JSON or its binary bytes where a test calls for it, and serialised by test::glb_file just
 * before parsing. Successful loads are compared with an expected model through same_model,
 * refusals by the exact error text. The refusal tests are mostly tables run by expect_cases, which
 * starts from a new small_document for every row. Many rows come in pairs that stand on both sides
 * of a limit.
 */
#include "data/glb_model.hpp"
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"
#include "tests/data/glb_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/model_compare.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

using namespace glb_fixture;

using test::Bytes;
using test::error_text;
using test::GlbDocument;
using test::GlbOptions;
using test::JsonValue;

// A container of the game's, read from KR3D bytes, with its textures given as WebP images
// (what an upgraded model carries in their place).
ModelContainer kr3d_shaped_model()
{
    test::Kr3dSpec spec;
    // The four nodes make a root, a child, a grandchild and a second child of the root, each after
    // its parent. The IDs include the largest 32-bit value. The variant lists cover a missing
    // list, 0xFFFF at the end and 0xFFFF in front of real mesh indices; 0xFFFF passes although the
    // model has just two meshes.
    spec.nodes = {
        {.matrix = test::kr3d_matrix(0x20000, -0x8000, 0x30000),
         .id_flags = 0x2000012Cu,
         .variants = {0, 0xFFFF}},
        {.parent = 0, .matrix = test::kr3d_matrix(0, 0x10000, 0), .id_flags = 7, .variants = {1}},
        {.parent = 1, .id_flags = 0xFFFFFFFFu},
        {.parent = 0, .variants = {0xFFFF, 1, 0}},
    };
    spec.meshes = {test::kr3d_triangle("BODY"), test::kr3d_triangle("WHEEL_FL")};
    // Appended behind the triangle's own vertices, because the faces below also use index 3.
    // Negative coordinates and a negative v check that signs survive the trip.
    spec.meshes[1].vertices.push_back(
        {.x = 0x18000, .y = -0x10000, .z = 3, .u = 0x14000, .v = -0xC000, .nx = 0x8000});
    // Most faces start at a corner that is not their smallest index, so a codec that rotates
    // triangles shows up in a direct comparison. The first two share texture and colour; the third
    // and the fifth share texture -1 but differ in colour, so neither value alone identifies a
    // material.
    spec.meshes[1].faces = {
        {.vertex = {2, 1, 0}, .texture = 1, .color = {1, 2, 3, 4}},
        {.vertex = {3, 1, 0}, .texture = 1, .color = {1, 2, 3, 4}},
        {.vertex = {0, 2, 3}, .texture = -1, .color = {0xFF, 0xFF, 0xFF, 0xFF}},
        {.vertex = {1, 2, 3}, .texture = 0, .color = {0xFF, 0xFF, 0xFF, 0xFF}},
        {.vertex = {3, 2, 1}, .texture = -1, .color = {0x10, 0x80, 0xFF, 0x00}},
    };
    spec.textures = {{"ROAD", test::kr3d_stub_image()}, {"SIGN", test::kr3d_stub_image(60)}};
    ModelContainer model = parse_kr3d(test::write_kr3d(spec));
    // The stub images served to get through parse_kr3d; the GLB loader accepts embedded WebP and
    // nothing else, so real WebP bytes replace them here. The two images differ in size and colour
    // and so cannot be mistaken for each other.
    model.textures[0].bytes = test::encode_webp(2, 2, {1, 2, 3, 255});
    model.textures[1].bytes = test::encode_webp(3, 1, {9, 9, 9, 9});
    for (auto& texture : model.textures) {
        // The flag has to follow the bytes that were just replaced.
        texture.webp = true;
    }
    return model;
}

// Rotates each face so that its smallest index comes first, keeping the winding.
ModelContainer with_canonical_faces(ModelContainer model)
{
    for (auto& mesh : model.meshes) {
        for (auto& face : mesh.faces) {
            // Rotation keeps the cyclic order: {2, 1, 0} becomes {0, 2, 1}, never {0, 1, 2}. Two
            // faces with opposite winding therefore stay different after this step.
            std::rotate(face.vertex.begin(), std::min_element(face.vertex.begin(), face.vertex.end()),
                        face.vertex.end());
        }
    }
    return model;
}

// One model goes through three encodings: plain, meshopt with the index sequence codec, and
// meshopt with the triangle codec.
TEST(GlbModel, KeepsTheStructureOfAKr3dModel)
{
    ModelContainer const expected = kr3d_shaped_model();
    // Neither of these encodings may touch the order of the corners, so the models are compared as
    // they are, without with_canonical_faces.
    for (GlbOptions const options : {GlbOptions{}, GlbOptions{.meshopt = true, .index_sequence = true}}) {
        ModelContainer const model = parse_glb_model(test::glb_file(test::glb_document(expected, options)));
        EXPECT_TRUE(test::same_model(model, expected)) << "meshopt " << options.meshopt;
    }
    // The triangle codec may start a triangle at another corner; the winding is kept.
    ModelContainer const triangles = parse_glb_model(
        test::glb_file(test::glb_document(expected, {.meshopt = true, .index_sequence = false})));
    // Both sides are rotated, since the expected faces do not start at their smallest index
    // either. The order of the faces is still compared.
    EXPECT_TRUE(test::same_model(with_canonical_faces(triangles), with_canonical_faces(expected)));
}

// small_model is the expected result for small_document, so the two fixtures have to change
// together. The two further checks spell out values that a reader would otherwise have to look up
// there.
TEST(GlbModel, ConvertsGhostPositionsMaterialsAndNodeValues)
{
    ModelContainer const model = parse_glb_model(test::glb_file(small_document()));
    EXPECT_TRUE(test::same_model(model, small_model()));
    // In the file the marker sits in the extras of a primitive; in the model it is a flag of each
    // face from that primitive.
    EXPECT_EQ(model.meshes[0].faces[0].ghost_hidden, 1);
    // Factors between 0 and 1 in the material end up as one byte per channel, in the order red,
    // green, blue, alpha.
    EXPECT_EQ(model.meshes[1].faces[1].color, (std::array<std::uint8_t, 4>{0x80, 0x40, 0x20, 0xFF}));
}

TEST(GlbModel, RoundsBaseColourFactorsHalfAwayFromZero)
{
    GlbDocument document = small_document();
    // 0.5 * 255 is 127.5, which must become 128, or 0x80; cutting off the fraction would give
    // 0x7F. The factors 1.0 and 0.0 pin the ends of the range at 0xFF and 0x00.
    document.json["materials"][1]["pbrMetallicRoughness"]["baseColorFactor"] =
        JsonValue::array({1.0, 0.5, 0.0, 1.0});
    ModelContainer const model = parse_glb_model(test::glb_file(document));
    EXPECT_EQ(model.meshes[1].faces[1].color, (std::array<std::uint8_t, 4>{0xFF, 0x80, 0x00, 0xFF}));
}

// Covers what load_glb_model adds to the parser: opening the file, and bounding its size.
TEST(GlbModel, LoadsFiles)
{
    test::TempDir temp;
    test::write_bytes(temp / "car.glb", test::glb_file(small_document()));
    EXPECT_TRUE(test::same_model(load_glb_model(temp / "car.glb"), small_model()));

    // A GLB needs a 12-byte header and an 8-byte chunk header, so 19 bytes are one too few.
    test::write_bytes(temp / "short.glb", Bytes(19, 0));
    std::filesystem::path const missing = temp / "missing.glb";
    // A file that cannot be opened is reported with its path, unlike one that opens but has a
    // wrong size.
    EXPECT_EQ(error_text([&] { load_glb_model(missing); }),
              "GLB: cannot open model " + display_path(missing));
    EXPECT_EQ(error_text([&] { load_glb_model(temp / "short.glb"); }), "GLB: invalid bounded GLB file size");
    Bytes oversized = test::glb_file(small_document());
    // 0x4000001 is 64 MiB plus one byte. The front of the file is still a good GLB, but its length
    // field no longer fits either; the expected message shows that the size is judged before the
    // header.
    oversized.resize(0x4000001);
    test::write_bytes(temp / "big.glb", oversized);
    EXPECT_EQ(error_text([&] { load_glb_model(temp / "big.glb"); }), "GLB: invalid bounded GLB file size");
}

TEST(GlbModel, RefusesBrokenFiles)
{
    Bytes const good = test::glb_file(small_document());
    // Overwrites four bytes in a copy, so good stays intact for the next row. The offsets follow
    // the GLB layout: 4 is the version, 8 the total length, and 16 the type of the first chunk,
    // behind the 12-byte header and that chunk's length. The caller must keep at + 4 within the
    // file.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    Bytes lower_magic = good;
    // The magic is "glTF" with a small g, so a change of case is enough to be refused.
    lower_magic[0] = 'G';
    // The container around this text is well formed. It passes the header checks, and the error
    // comes from the JSON that stops after the colon.
    Bytes broken_json = test::glb_file("{\"asset\":", {});
    struct Case {
        char const* what;
        Bytes bytes;
        std::string message;
    };
    // The rows follow the order of the checks: size first, then magic, version and length, then
    // the chunks and their JSON. The length field must match the real size exactly, so both one
    // more and one less are refused. The patched chunk type is the value for "JSON" plus one.
    for (auto const& [what, bytes, message] : std::vector<Case>{
             {"19 bytes", Bytes(19, 0), "GLB: invalid bounded GLB file size"},
             {"over 64 MiB", Bytes(0x4000001, 0), "GLB: invalid bounded GLB file size"},
             {"length one more", patched(8, static_cast<std::uint32_t>(good.size() + 1)),
              "GLB: expected complete GLB version2"},
             {"length one less", patched(8, static_cast<std::uint32_t>(good.size() - 1)),
              "GLB: expected complete GLB version2"},
             {"version 1", patched(4, 1), "GLB: expected complete GLB version2"},
             {"magic", lower_magic, "GLB: expected complete GLB version2"},
             {"chunk type", patched(16, 0x4E4F534Bu), "GLB: cannot parse GLB2 structure"},
             {"truncated JSON", broken_json, "GLB: cannot parse GLB2 structure"},
         }) {
        EXPECT_EQ(glb_error(bytes), message) << what;
    }
}

using Spoil = std::function<void(GlbDocument&)>;

// One row of a table: spoil changes a good document in place before it is serialised, and what
// labels the row in a failure message.
struct Case {
    char const* what;
    Spoil spoil;
    std::string message; // without "GLB: "; empty when the spoiled model must still load
};

void expect_cases(std::vector<Case> const& cases, GlbOptions options = {})
{
    for (Case const& c : cases) {
        // Each row gets its own document, so the changes of one row never reach the next.
        GlbDocument document = small_document(options);
        c.spoil(document);
        // glb_error reports a successful load as "(no exception)", which lets accepted and refused
        // rows share one comparison. EXPECT_EQ does not stop the loop, so one run shows every row
        // that fails.
        EXPECT_EQ(glb_error(document), c.message.empty() ? "(no exception)" : "GLB: " + c.message) << c.what;
    }
}

// A scene names its root nodes by index. Rows that empty the node list, or turn a root into a
// child, drop the scenes too, so that a stale scene entry cannot be the reason for the refusal.
// "scene" goes as well, because it is an index into "scenes".
void drop_scenes(GlbDocument& d)
{
    d.json.erase("scenes");
    d.json.erase("scene");
}

// Messages that several rows expect. They leave out the "GLB: " prefix, which expect_cases adds,
// and must match the loader's text to the letter, including its missing blanks.
constexpr char const* counts = "model exceeds native resource bounds or includes animation/skins";
constexpr char const* buffers = "model requires one embedded binary buffer and optional meshopt fallback";
constexpr char const* nonsparse = "invalid bounded nonsparse accessor";
constexpr char const* extent = "accessor exceeds its embedded buffer view";
constexpr char const* attributes = "missing triangle indices or unsupported attributes";
constexpr char const* validation = "invalid GLB accessor/resource bounds";
constexpr char const* float32 = "vertices require nonsparse float32 position/normal/UV attributes";
constexpr char const* name = "missing or oversized resource name";
constexpr char const* triangles =
    "native meshes require position/normal/UV triangles with optional Ghost positions";
constexpr char const* index_table = "invalid original16-bit triangle index table";
constexpr char const* webp_textures = "native textures require embedded EXT_texture_webp images";

// Covers the rules for the document as a whole: resource counts, extensions, buffers and buffer
// views.
TEST(GlbModel, RefusesDocumentsOutsideTheSubset)
{
    // KHR_texture_transform may be listed as used but not as required, while KHR_materials_unlit
    // may be required. The fallback buffer may have exactly 128 MiB, 134217728 bytes; one byte
    // more is refused.
    expect_cases({
        {"no nodes",
         [](GlbDocument& d) {
             d.json["nodes"] = JsonValue::array();
             drop_scenes(d);
         },
         counts},
        {"no meshes",
         [](GlbDocument& d) {
             d.json["meshes"] = JsonValue::array();
             // Both nodes refer to a mesh. Without these two lines they would point into an empty
             // list, and the row would no longer test the count alone.
             d.json["nodes"][0].erase("mesh");
             d.json["nodes"][1].erase("mesh");
         },
         counts},
        {"animation",
         [](GlbDocument& d) {
             // The animation has no channels and would move nothing; its presence alone is
             // refused.
             d.json["animations"].push(JsonValue::raw(R"({"channels":[],"samplers":[]})"));
         },
         counts},
        {"skin", [](GlbDocument& d) { d.json["skins"].push(JsonValue::raw(R"({"joints":[1]})")); }, counts},
        {"required transform",
         [](GlbDocument& d) { d.json["extensionsRequired"].push("KHR_texture_transform"); },
         "unsupported required GLB extension"},
        {"used transform", [](GlbDocument& d) { d.json["extensionsUsed"].push("KHR_texture_transform"); },
         ""},
        {"required unlit", [](GlbDocument& d) { d.json["extensionsRequired"].push("KHR_materials_unlit"); },
         ""},
        {"three buffers",
         [](GlbDocument& d) {
             // One extra buffer is allowed as the meshopt fallback, so it takes two to break the
             // limit. They are empty, which keeps the fallback's size limit out of the matter.
             d.json["buffers"].push(JsonValue::raw(R"({"byteLength":0})"));
             d.json["buffers"].push(JsonValue::raw(R"({"byteLength":0})"));
         },
         buffers},
        {"buffer 0 with a URI", [](GlbDocument& d) { d.json["buffers"][0]["uri"] = "model.bin"; }, buffers},
        {"buffer 0 beyond the chunk",
         [](GlbDocument& d) {
             square_bin(d);
             // Read after square_bin, so that the declared length is one more than the size that
             // call leaves behind.
             d.json["buffers"][0]["byteLength"] = d.bin.size() + 1;
         },
         buffers},
        {"fallback with a URI",
         [](GlbDocument& d) { d.json["buffers"].push(JsonValue::raw(R"({"byteLength":4,"uri":"x.bin"})")); },
         "invalid meshopt fallback buffer"},
        {"fallback of 128 MiB",
         [](GlbDocument& d) { d.json["buffers"].push(JsonValue::raw(R"({"byteLength":134217728})")); }, ""},
        {"fallback over 128 MiB",
         [](GlbDocument& d) { d.json["buffers"].push(JsonValue::raw(R"({"byteLength":134217729})")); },
         "invalid meshopt fallback buffer"},
        {"view past its buffer",
         [](GlbDocument& d) { d.json["bufferViews"][1]["byteLength"] = d.bin.size() + 4; },
         "invalid binary buffer view"},
        {"plain view of the fallback",
         [](GlbDocument& d) {
             // The fallback buffer itself is acceptable here. What is refused is an uncompressed
             // view into it, since that buffer has no bytes in the file to read from.
             d.json["buffers"].push(JsonValue::raw(R"({"byteLength":4096})"));
             d.json["bufferViews"][1]["buffer"] = 1;
         },
         "uncompressed view requires embedded bytes"},
    });
}

// Covers accessors and the views they read: range, stride, alignment, and indices against the
// vertex table.
TEST(GlbModel, RefusesAccessorsOutsideTheirViews)
{
    // The rows aim at one check at a time. A stride of 260 is a multiple of 4, so it fails for its
    // size and not for alignment; a stride of 8 is less than the 12 bytes of a float vector.
    // 196606 is 3 * 65535 + 1. The square mesh has four vertices, 0 to 3, so index 4 is the first
    // one past them.
    expect_cases({
        {"sparse",
         [](GlbDocument& d) {
             // The accessor keeps its ordinary view, yet the sparse entry alone is enough to
             // refuse it.
             d.json["accessors"][0]["sparse"] = JsonValue::raw(
                 R"({"count":1,"indices":{"bufferView":5,"componentType":5123},"values":{"bufferView":1}})");
         },
         nonsparse},
        {"no view", [](GlbDocument& d) { d.json["accessors"][0].erase("bufferView"); }, nonsparse},
        {"count 0", [](GlbDocument& d) { d.json["accessors"][4]["count"] = 0; }, nonsparse},
        {"count 196606", [](GlbDocument& d) { d.json["accessors"][4]["count"] = 196606; }, nonsparse},
        {"unknown type", [](GlbDocument& d) { d.json["accessors"][0]["type"] = "VEC5"; }, nonsparse},
        {"element past the view", [](GlbDocument& d) { d.json["accessors"][0]["byteOffset"] = 28; }, extent},
        {"last element past the view", [](GlbDocument& d) { d.json["accessors"][0]["count"] = 4; }, extent},
        {"stride over 256", [](GlbDocument& d) { d.json["bufferViews"][1]["byteStride"] = 260; }, extent},
        {"stride below the element", [](GlbDocument& d) { d.json["bufferViews"][1]["byteStride"] = 8; },
         extent},
        {"odd index offset",
         [](GlbDocument& d) {
             // Two 16-bit indices from byte 1 end at byte 5, within the 6 bytes of a triangle.
             // With the count left at three they would end at byte 7, and the range check would
             // answer first.
             d.json["accessors"][4]["byteOffset"] = 1;
             d.json["accessors"][4]["count"] = 2;
         },
         "misaligned vertex/index accessor"},
        {"stride of 14 for floats",
         [](GlbDocument& d) {
             // 14 is above the 12 bytes of an element and below 256, so the stride passes the
             // range check, but it is no multiple of 4. Two elements end at 14 + 12 = 26 bytes,
             // less than the 36 that three packed vectors take.
             d.json["bufferViews"][1]["byteStride"] = 14;
             d.json["accessors"][0]["count"] = 2;
         },
         "misaligned vertex/index accessor"},
        {"index past the vertices", [](GlbDocument& d) { put_index(d, 8, 0, 4); }, validation},
        {"vertex counts differ", [](GlbDocument& d) { d.json["accessors"][6]["count"] = 3; }, validation},
    });
}

TEST(GlbModel, RefusesImagesThatAreNotEmbeddedWebp)
{
    // Points at the first byte of the image inside the binary chunk. The pointer holds until d.bin
    // is resized, so the rows write through it at once.
    auto view_start = [](GlbDocument& d) {
        return d.bin.data() + number(d.json["bufferViews"][0]["byteOffset"]);
    };
    // A WebP file starts with "RIFF", four bytes of size and "WEBP", 12 bytes in all; the rows
    // spoil byte 0 and byte 11, the first and the last letter of these marks. At least one byte
    // must follow them, so 12 is refused and 13 accepted. A 13-byte image cannot be decoded, so
    // its loading shows that the parser looks no further than the header.
    expect_cases({
        {"URI", [](GlbDocument& d) { d.json["images"][0]["uri"] = "skin.webp"; },
         "images must be embedded WebP"},
        {"PNG", [](GlbDocument& d) { d.json["images"][0]["mimeType"] = "image/png"; },
         "images must be embedded WebP"},
        {"no MIME type", [](GlbDocument& d) { d.json["images"][0].erase("mimeType"); },
         "images must be embedded WebP"},
        {"12 bytes", [](GlbDocument& d) { d.json["bufferViews"][0]["byteLength"] = 12; },
         "invalid embedded image bounds"},
        {"13 bytes", [](GlbDocument& d) { d.json["bufferViews"][0]["byteLength"] = 13; }, ""},
        {"not RIFF", [&](GlbDocument& d) { view_start(d)[0] = 'X'; }, "invalid embedded WebP image"},
        {"not WEBP", [&](GlbDocument& d) { view_start(d)[11] = 'Q'; }, "invalid embedded WebP image"},
        {"unnamed", [](GlbDocument& d) { d.json["images"][0].erase("name"); }, name},
        {"name of 64", [](GlbDocument& d) { d.json["images"][0]["name"] = std::string(64, 'n'); }, ""},
        {"name of 65", [](GlbDocument& d) { d.json["images"][0]["name"] = std::string(65, 'n'); }, name},
    });
}

// Covers attributes, value ranges, index tables, materials, textures and the Ghost marker of mesh
// primitives.
TEST(GlbModel, RefusesMeshesOutsideTheSubset)
{
    // A NaN compares false with any limit, so a check of the form "value > limit" would let it
    // pass. The rows with it make sure that such values are refused.
    float const nan = std::nanf("");
    // Limits apply to the magnitude and include the limit itself: -32768 is a good position and
    // 32768.5 is not, and -64 is a good UV and 64.5 is not. The last arguments of put_float are
    // the component, the components per element (3 for vectors, 2 for UVs) and the value.
    expect_cases({
        {"no primitives", [](GlbDocument& d) { d.json["meshes"][1]["primitives"] = JsonValue::array(); },
         "invalid mesh primitive count"},
        {"TEXCOORD_1 as well", [](GlbDocument& d) { primitive(d, 1, 0)["attributes"]["TEXCOORD_1"] = 7; },
         attributes},
        {"no indices", [](GlbDocument& d) { primitive(d, 1, 0).erase("indices"); }, attributes},
        {"morph target",
         [](GlbDocument& d) { primitive(d, 1, 0)["targets"] = JsonValue::raw(R"([{"POSITION":5}])"); },
         attributes},
        {"TEXCOORD_1 instead",
         [](GlbDocument& d) {
             // A fourth attribute next to the usual three gets a different message. Here the
             // number stays at three, so the row reaches the check of the names.
             primitive(d, 1, 0)["attributes"] = JsonValue::raw(R"({"POSITION":5,"NORMAL":6,"TEXCOORD_1":7})");
         },
         "duplicate vertex attribute"},
        {"two positions",
         [](GlbDocument& d) {
             // Raw text is needed to get one key into an object twice; assigning by key would
             // replace the first value.
             primitive(d, 1, 0)["attributes"] =
                 JsonValue::raw(R"({"POSITION":5,"POSITION":5,"TEXCOORD_0":7})");
         },
         "duplicate vertex attribute"},
        {"two ghosts",
         [](GlbDocument& d) {
             // The second Ghost entry takes the place of NORMAL, which keeps the number of
             // attributes at four.
             primitive(d, 0, 0)["attributes"] = JsonValue::raw(
                 R"({"POSITION":0,"_VARN_GHOST_POSITION":3,"TEXCOORD_0":2,"_VARN_GHOST_POSITION":3})");
         },
         "duplicate Ghost position attribute"},
        {"flat ghosts", [](GlbDocument& d) { d.json["accessors"][3]["type"] = "VEC2"; },
         "Ghost positions require nonsparse float32 vectors"},
        {"unnamed", [](GlbDocument& d) { d.json["meshes"][1].erase("name"); }, name},
        {"name of 65", [](GlbDocument& d) { d.json["meshes"][1]["name"] = std::string(65, 'm'); }, name},
        {"name of 64", [](GlbDocument& d) { d.json["meshes"][1]["name"] = std::string(64, 'm'); }, ""},
        {"flat positions", [](GlbDocument& d) { d.json["accessors"][5]["type"] = "VEC2"; }, float32},
        {"normalized normals", [](GlbDocument& d) { d.json["accessors"][6]["normalized"] = true; }, float32},
        {"integer UVs", [](GlbDocument& d) { d.json["accessors"][7]["componentType"] = 5123; }, float32},
        {"position 32768", [](GlbDocument& d) { put_float(d, 5, 1, 0, 3, -32768.0f); }, ""},
        {"position 32768.5", [](GlbDocument& d) { put_float(d, 5, 1, 0, 3, 32768.5f); },
         "invalid vertex position"},
        {"position NaN", [&](GlbDocument& d) { put_float(d, 5, 3, 2, 3, nan); }, "invalid vertex position"},
        {"normal 32769", [](GlbDocument& d) { put_float(d, 6, 0, 1, 3, 32769.0f); }, "invalid vertex normal"},
        {"normal infinite", [](GlbDocument& d) { put_float(d, 6, 0, 1, 3, -INFINITY); },
         "invalid vertex normal"},
        {"UV 64", [](GlbDocument& d) { put_float(d, 7, 2, 1, 2, -64.0f); }, ""},
        {"UV 64.5", [](GlbDocument& d) { put_float(d, 7, 2, 1, 2, 64.5f); }, "invalid vertex UV"},
        {"ghost NaN", [&](GlbDocument& d) { put_float(d, 3, 2, 0, 3, nan); }, "invalid Ghost position"},
        {"lines", [](GlbDocument& d) { primitive(d, 1, 1)["mode"] = 1; }, triangles},
        {"draco",
         [](GlbDocument& d) {
             // The primitive keeps its ordinary accessors, so it could be read without Draco; the
             // extension is refused all the same.
             primitive(d, 1, 1)["extensions"]["KHR_draco_mesh_compression"] =
                 JsonValue::raw(R"({"bufferView":9,"attributes":{"POSITION":0}})");
         },
         triangles},
        {"own positions in the second primitive",
         [](GlbDocument& d) {
             // The new accessor is a copy of number 5 and reads the very same bytes. It is still
             // refused, so sharing is decided by the accessor's index and not by its content.
             primitive(d, 1, 1)["attributes"]["POSITION"] = d.json["accessors"].push(d.json["accessors"][5]);
         },
         "mesh primitives must share the original vertex table"},
        {"byte indices", [](GlbDocument& d) { d.json["accessors"][8]["componentType"] = 5121; }, index_table},
        {"two indices", [](GlbDocument& d) { d.json["accessors"][9]["count"] = 2; }, index_table},
        {"material without a base colour",
         [](GlbDocument& d) { d.json["materials"][1] = JsonValue::object(); },
         "material requires a base color"},
        {"colour 1.5",
         [](GlbDocument& d) {
             // Factors must lie between 0 and 1. This row exceeds the range in green, the next one
             // falls below it in alpha, so alpha is checked like the colours.
             d.json["materials"][1]["pbrMetallicRoughness"]["baseColorFactor"] =
                 JsonValue::array({1.0, 1.5, 0.0, 1.0});
         },
         "invalid material color"},
        {"colour -0.25",
         [](GlbDocument& d) {
             d.json["materials"][1]["pbrMetallicRoughness"]["baseColorFactor"] =
                 JsonValue::array({1.0, 1.0, 1.0, -0.25});
         },
         "invalid material color"},
        {"second UV set",
         [](GlbDocument& d) {
             // Model vertices carry a single UV pair, so a texture that asks for set 1 is refused.
             d.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["texCoord"] = 1;
         },
         "texture UV transforms are unsupported"},
        {"texture transform",
         [](GlbDocument& d) {
             // Listing the extension as used is accepted elsewhere; applying it to a texture is
             // not, because it would change the UVs.
             d.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"]
                   ["KHR_texture_transform"] = JsonValue::raw(R"({"scale":[2,2]})");
         },
         "texture UV transforms are unsupported"},
        {"core image too", [](GlbDocument& d) { d.json["textures"][0]["source"] = 0; }, webp_textures},
        {"core image only", [](GlbDocument& d) { d.json["textures"][0] = JsonValue::raw(R"({"source":0})"); },
         webp_textures},
        {"marker with a blank",
         [](GlbDocument& d) {
             // As JSON this equals the accepted marker. The blank after the colon is enough to
             // refuse it, so the extras are compared as text, and raw keeps the blank in the file.
             primitive(d, 0, 0)["extras"] = JsonValue::raw(R"({"varn_ghost_hidden": true})");
         },
         "unsupported mesh primitive metadata"},
        {"empty object", [](GlbDocument& d) { primitive(d, 0, 0)["extras"] = JsonValue::object(); },
         "unsupported mesh primitive metadata"},
        {"marker without ghosts",
         [](GlbDocument& d) { primitive(d, 1, 0)["extras"]["varn_ghost_hidden"] = true; },
         "Ghost interior faces require body-attached Ghost positions"},
    });
}

// Covers node matrices, the order of parents and children, and the ID and variants kept in the
// extras.
TEST(GlbModel, RefusesNodesOutsideTheSubset)
{
    // Makes a change that replaces the whole extras of node 1 by the given text. The closure keeps
    // just the pointer, so the text must outlive the table, as string literals do.
    auto extras = [](char const* text) {
        return [text](GlbDocument& d) { d.json["nodes"][1]["extras"] = JsonValue::raw(text); };
    };
    std::string const unsigned_field = "expected an unsigned original node field";
    std::string const bindings = "invalid or repeated damage bindings";
    // Numbers must be refused before they are narrowed: 65536 cut to 16 bits would be 0, a good
    // mesh index, and 2^32 cut to 32 bits would be ID 0. With two meshes, index 2 is the first one
    // out of range. Node 1 draws mesh 1, so its list has to start with 1; an empty list or 65535
    // in front does not match.
    expect_cases({
        {"translation",
         [](GlbDocument& d) {
             // glTF does not allow a matrix together with a translation, so the matrix goes first
             // and the translation stands alone.
             d.json["nodes"][1].erase("matrix");
             d.json["nodes"][1]["translation"] = JsonValue::array({1, 2, 3});
         },
         "native nodes require original matrices without animation/instancing"},
        {"matrix and scale",
         [](GlbDocument& d) {
             d.json["nodes"][1]["scale"] = JsonValue::array({1, 2, 3});
         },
         "native nodes require original matrices without animation/instancing"},
        {"parent after its child",
         [](GlbDocument& d) {
             // Node 0 must lose its children before it becomes a child of node 1, or the two would
             // form a cycle. The tree that is left is sound, but its parent has the higher index.
             d.json["nodes"][0].erase("children");
             d.json["nodes"][1]["children"] = JsonValue::array({0});
             drop_scenes(d);
         },
         "node parent must precede child"},
        {"matrix 32768", [](GlbDocument& d) { d.json["nodes"][1]["matrix"][12] = -32768.0; }, ""},
        {"matrix 32768.5", [](GlbDocument& d) { d.json["nodes"][1]["matrix"][13] = 32768.5; },
         "invalid original node matrix"},
        {"no extras", [](GlbDocument& d) { d.json["nodes"][1].erase("extras"); },
         "missing or oversized original node metadata"},
        {"extras array", extras("[1]"), "invalid original node metadata"},
        {"ID as a string", extras(R"({"varn_id_flags":"7","varn_variants":[1]})"),
         "invalid or repeated node ID"},
        {"ID twice", extras(R"({"varn_id_flags":7,"varn_variants":[1],"varn_id_flags":7})"),
         "invalid or repeated node ID"},
        {"ID -1", extras(R"({"varn_id_flags":-1,"varn_variants":[1]})"), unsigned_field},
        {"ID 1.5", extras(R"({"varn_id_flags":1.5,"varn_variants":[1]})"), unsigned_field},
        {"ID true", extras(R"({"varn_id_flags":true,"varn_variants":[1]})"), unsigned_field},
        {"ID 2^32", extras(R"({"varn_id_flags":4294967296,"varn_variants":[1]})"), unsigned_field},
        {"ID 2^32-1", extras(R"({"varn_id_flags":4294967295,"varn_variants":[1]})"), ""},
        {"variants object", extras(R"({"varn_id_flags":7,"varn_variants":{"a":1}})"), bindings},
        {"variants twice", extras(R"({"varn_variants":[1],"varn_id_flags":7,"varn_variants":[1]})"),
         bindings},
        {"variant string", extras(R"({"varn_id_flags":7,"varn_variants":[1,"0"]})"),
         "invalid damage mesh index"},
        {"variant array", extras(R"({"varn_id_flags":7,"varn_variants":[1,[0]]})"),
         "invalid damage mesh index"},
        {"variant 2 of 2 meshes", extras(R"({"varn_id_flags":7,"varn_variants":[1,2]})"),
         "damage mesh index out of range"},
        {"variant 65536", extras(R"({"varn_id_flags":7,"varn_variants":[1,65536]})"),
         "damage mesh index out of range"},
        {"no variants", extras(R"({"varn_id_flags":7})"),
         "node metadata requires original ID and damage bindings"},
        {"no ID", extras(R"({"varn_variants":[1]})"),
         "node metadata requires original ID and damage bindings"},
        {"mesh without a variant", extras(R"({"varn_id_flags":7,"varn_variants":[]})"),
         "node mesh does not match its first damage binding"},
        {"mesh against 65535", extras(R"({"varn_id_flags":7,"varn_variants":[65535,1]})"),
         "node mesh does not match its first damage binding"},
    });
}

TEST(GlbModel, ReadsNodeValuesAndSkipsOtherExtras)
{
    GlbDocument document = small_document();
    // The unknown key stands between the two known ones and holds nested lists and objects. A
    // reader that skips too little or too much of it would miss varn_variants.
    document.json["nodes"][1]["extras"] = JsonValue::raw(
        R"({"varn_id_flags":7,"author":{"list":[1,{"deep":[2,3]}],"x":"y"},"varn_variants":[1,65535]})");
    ModelContainer const model = parse_glb_model(test::glb_file(document));
    EXPECT_EQ(model.nodes[1].id_flags, 7u);
    EXPECT_EQ(model.nodes[1].variants, (std::vector<std::uint16_t>{1, 65535}));
}

// Three limits apply to the extras, each including its last value: 8192 characters, 1024 tokens
// and 256 variants.
TEST(GlbModel, BoundsNodeMetadata)
{
    // Extras padded with a skipped key to an exact length in characters or tokens.
    auto with_text_length = [](std::size_t length) {
        GlbDocument d = small_document();
        JsonValue& extras = d.json["nodes"][1]["extras"];
        // The empty entry comes first so that the measured text already includes the key, the
        // quotes and the comma. The string then adds one character per 'p' and fills the gap
        // exactly. The length must not be below that measured size, or the subtraction would wrap
        // around.
        extras["pad"] = "";
        extras["pad"] = std::string(length - extras.dump().size(), 'p');
        return d;
    };
    auto with_tokens = [](std::size_t tokens) {
        GlbDocument d = small_document();
        JsonValue& extras = d.json["nodes"][1]["extras"];
        extras["pad"] = JsonValue::array();
        // Each pushed 0 adds one token, so the loop stops exactly at the wanted number, as long as
        // it starts below it. At about two characters per entry the text stays far from the 8192
        // limit.
        while (extras.token_count() < tokens) {
            extras["pad"].push(0);
        }
        return d;
    };
    EXPECT_EQ(glb_error(with_text_length(8192)), "(no exception)");
    EXPECT_EQ(glb_error(with_text_length(8193)), "GLB: missing or oversized original node metadata");
    EXPECT_EQ(glb_error(with_tokens(1024)), "(no exception)");
    EXPECT_EQ(glb_error(with_tokens(1025)), "GLB: invalid original node metadata");

    GlbDocument variants = small_document();
    JsonValue list = JsonValue::array({1});
    // The list starts with the node's own mesh, 1, to satisfy the match with the first variant.
    // The rest is 65535, which needs no mesh behind it. 256 entries remain well within the token
    // and text limits.
    while (list.size() < 256) {
        list.push(65535);
    }
    variants.json["nodes"][1]["extras"]["varn_variants"] = list;
    EXPECT_EQ(parse_glb_model(test::glb_file(variants)).nodes[1].variants.size(), 256u);
    // Entry 257 is as valid as the ones before it, so the refusal comes from the number of
    // entries.
    variants.json["nodes"][1]["extras"]["varn_variants"].push(65535);
    EXPECT_EQ(glb_error(variants), "GLB: invalid or repeated damage bindings");
}

} // namespace
} // namespace varn
