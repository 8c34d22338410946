/*
 * Builds GLB documents at and just past the loader's limits and checks which of them
 * parse_glb_model accepts. A test takes a valid document from small_document or big_model, changes
 * its JSON, bytes or source model, and compares the text from glb_error with the expected message.
 * The exact message matters, since one oversized input can break several limits at once. Copied
 * meshes share the accessors of their source, so the counted geometry grows while the file stays
 * small.
 */
#include "data/glb_model.hpp"
#include "tests/data/glb_fixture.hpp"
#include "tests/support/glb_writer.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

using namespace glb_fixture;

constexpr char const* accepted = "(no exception)";
constexpr char const* meshopt_bounds = "GLB: invalid bounded meshopt buffer";
constexpr char const* meshopt_mode = "GLB: unsupported meshopt mode/stride";

// The compression record of a meshopt view (view 1 is mesh 0's positions, view 5 its indices).
JsonValue& compression(GlbDocument& d, std::size_t view)
{
    return d.json["bufferViews"][view]["extensions"]["EXT_meshopt_compression"];
}

// Declares view `view` as `count` elements of `stride` bytes, growing the fallback buffer to fit.
void resize_view(GlbDocument& d, std::size_t view, std::size_t count, std::size_t stride)
{
    // Count, stride and view length change together, and the fallback buffer grows when needed, so
    // that a case reaches the mode and stride check instead of failing a bounds check first. The
    // compressed bytes stay as they were.
    compression(d, view)["count"] = count;
    compression(d, view)["byteStride"] = stride;
    d.json["bufferViews"][view]["byteLength"] = count * stride;
    std::size_t const end = number(d.json["bufferViews"][view]["byteOffset"]) + count * stride;
    if (number(d.json["buffers"][1]["byteLength"]) < end) {
        d.json["buffers"][1]["byteLength"] = end;
    }
}

TEST(GlbLimits, DecodesAndBoundsMeshoptViews)
{
    struct Case {
        char const* what;
        std::function<void(GlbDocument&)> spoil;
        std::string message;
    };
    // Some sizes are picked to keep the view's length: 6 elements of 6 bytes fill the same 36
    // bytes as 3 positions of 12, which leaves the stride as the one thing wrong. Attribute
    // strides must be multiples of 4 up to 256, and triangle index counts multiples of 3.
    for (auto const& [what, spoil, message] : std::vector<Case>{
             {"untouched", [](GlbDocument&) {}, accepted},
             {"compressed bytes past buffer 0",
              [](GlbDocument& d) {
                  // A length equal to the whole of buffer 0 runs past its end from any offset
                  // above zero.
                  compression(d, 1)["byteLength"] = number(d.json["buffers"][0]["byteLength"]);
              },
              meshopt_bounds},
             {"compressed bytes in the fallback", [](GlbDocument& d) { compression(d, 1)["buffer"] = 1; },
              meshopt_bounds},
             {"no compressed bytes", [](GlbDocument& d) { compression(d, 1)["byteLength"] = 0; },
              meshopt_bounds},
             {"count x stride differs from the view", [](GlbDocument& d) { compression(d, 1)["count"] = 2; },
              meshopt_bounds},
             {"view stride differs", [](GlbDocument& d) { d.json["bufferViews"][1]["byteStride"] = 16; },
              meshopt_bounds},
             {"view stride equal", [](GlbDocument& d) { d.json["bufferViews"][1]["byteStride"] = 12; },
              accepted},
             {"filter", [](GlbDocument& d) { compression(d, 1)["filter"] = "OCTAHEDRAL"; }, meshopt_bounds},
             {"attribute stride 6", [](GlbDocument& d) { resize_view(d, 1, 6, 6); }, meshopt_mode},
             {"attribute stride 260", [](GlbDocument& d) { resize_view(d, 1, 1, 260); }, meshopt_mode},
             {"triangle stride 3", [](GlbDocument& d) { resize_view(d, 5, 2, 3); }, meshopt_mode},
             {"four triangle indices", [](GlbDocument& d) { resize_view(d, 5, 4, 2); }, meshopt_mode},
             {"index sequence stride 8",
              [](GlbDocument& d) {
                  // An index sequence holds 2-byte or 4-byte indices, so a single 8-byte element
                  // is refused.
                  compression(d, 5)["mode"] = "INDICES";
                  resize_view(d, 5, 1, 8);
              },
              meshopt_mode},
             {"unknown mode", [](GlbDocument& d) { compression(d, 5)["mode"] = "POINTS"; }, meshopt_mode},
             {"corrupt bitstream", [](GlbDocument& d) { d.bin[number(compression(d, 1)["byteOffset"])] = 0; },
              "GLB: invalid meshopt bitstream"},
             {"128 MiB decoded",
              [](GlbDocument& d) {
                  JsonValue view = d.json["bufferViews"][1];
                  view["byteOffset"] = 0;
                  std::size_t const index = d.json["bufferViews"].push(view);
                  // 0x2000000 elements of 4 bytes are exactly 128 MiB, which comes on top of what
                  // the other views decode to.
                  resize_view(d, index, 0x2000000, 4);
              },
              "GLB: meshopt decoded allocation budget exceeded"},
             {"image in a compressed view", [](GlbDocument& d) { d.json["images"][0]["bufferView"] = 1; },
              "GLB: invalid embedded image bounds"},
         }) {
        GlbDocument document = small_document({.meshopt = true});
        spoil(document);
        EXPECT_EQ(glb_error(document), message) << what;
    }
}

TEST(GlbLimits, ChecksDecodedIndicesAgainstTheVertices)
{
    // cgltf's own validation cannot see decoded indices; the conversion must.
    ModelContainer model = small_model();
    // The wheel mesh has vertices 0 to 3, so 4 is the first index out of range. With compressed
    // indices the conversion refuses it; with plain ones the earlier bounds check does, under
    // another message.
    model.meshes[1].faces[1].vertex = {1, 4, 2};
    EXPECT_EQ(glb_error(test::glb_document(model, {.meshopt = true, .index_sequence = true})),
              "GLB: triangle vertex index out of range");
    EXPECT_EQ(glb_error(test::glb_document(model)), "GLB: invalid GLB accessor/resource bounds");
}

TEST(GlbLimits, BoundsTheFileAndItsChunks)
{
    GlbDocument document = small_document();
    // Padding the buffer first makes its declared length equal to the BIN chunk, so the last
    // argument alone sets the slack. Up to 3 bytes pass, as GLB allows for alignment, and 4 do
    // not.
    square_bin(document);
    std::string const json = document.json.dump();
    EXPECT_EQ(glb_error(test::glb_file(json, document.bin, true, 3)), accepted);
    EXPECT_EQ(glb_error(test::glb_file(json, document.bin, true, 4)),
              "GLB: model requires one embedded binary buffer and optional meshopt fallback");
    EXPECT_EQ(glb_error(test::glb_file(json, document.bin, false)),
              "GLB: model requires one embedded binary buffer and optional meshopt fallback");

    // A file of exactly 64 MiB, its JSON chunk padded with blanks.
    std::size_t const blanks = 0x4000000 - 28 - document.bin.size() - json.size();
    // The 28 bytes set aside are the 12-byte file header and two 8-byte chunk headers. The binary
    // part is already a multiple of 4, so the padded JSON is one too and needs no further
    // alignment, which would push the file over 64 MiB.
    Bytes const largest = test::glb_file(json + std::string(blanks, ' '), document.bin);
    ASSERT_EQ(largest.size(), 0x4000000u);
    EXPECT_EQ(glb_error(largest), accepted);
}

TEST(GlbLimits, BoundsJsonTokensAndParserMemory)
{
    auto with_tokens = [](std::size_t tokens) {
        GlbDocument d = small_document();
        // The array has to exist before the count is taken, because it uses tokens itself. After
        // that each 0 adds one token, so the loop ends on exactly the number asked for.
        d.json["asset"]["extras"] = JsonValue::array();
        std::size_t const base = d.json.token_count();
        for (std::size_t i = base; i < tokens; ++i) {
            d.json["asset"]["extras"].push(0);
        }
        return d;
    };
    EXPECT_EQ(glb_error(with_tokens(0x40000)), accepted);
    EXPECT_EQ(glb_error(with_tokens(0x40001)), "GLB: cannot parse GLB2 structure");

    // Each empty material costs cgltf over a kilobyte: 110000 of them pass 128 MiB.
    GlbDocument materials = small_document();
    // These objects add 110000 tokens, well under the 0x40000 allowed, so it is the parser's
    // memory that runs out. The message also shows that parsing stops before the limit of 16384
    // materials is looked at.
    for (int i = 0; i < 110000; ++i) {
        materials.json["materials"].push(JsonValue::object());
    }
    EXPECT_EQ(glb_error(materials), "GLB: cannot parse GLB2 structure");
}

// Appends copies of entry `source` of the top-level array `table` until it holds `size` entries.
void grow(GlbDocument& d, char const* table, std::size_t source, std::size_t size,
          std::function<void(JsonValue&, std::size_t)> const& rename = {})
{
    // Asking for a size already reached does nothing, so growing to a limit and then to limit + 1
    // adds a single entry the second time. rename may be empty and is tested first, as calling an
    // empty std::function throws.
    JsonValue const entry = d.json[table][source];
    while (d.json[table].size() < size) {
        std::size_t const index = d.json[table].push(entry);
        if (rename) {
            rename(d.json[table][index], index);
        }
    }
}

TEST(GlbLimits, BoundsTableSizes)
{
    // Gives each copy a name of its own, such as "m2" for the third mesh.
    auto named = [](char const* prefix) {
        return
            [prefix](JsonValue& entry, std::size_t index) { entry["name"] = prefix + std::to_string(index); };
    };
    struct Case {
        char const* table;
        std::size_t source;
        std::size_t limit;
        std::function<void(JsonValue&, std::size_t)> rename;
    };
    // Nodes are copied from entry 1 because it has no children. Copies of node 0 would give its
    // child several parents, which glTF forbids.
    for (auto const& [table, source, limit, rename] : std::vector<Case>{
             {"nodes", 1, 4096, {}},
             {"meshes", 0, 4096, named("m")}, // one primitive each, within the 8192 in all
             {"images", 0, 1024, named("i")},
             {"textures", 0, 1024, {}},
             {"materials", 0, 16384, {}},
             {"accessors", 0, 16384, {}},
             {"bufferViews", 1, 16384, {}},
         }) {
        GlbDocument document = small_document();
        grow(document, table, source, limit, rename);
        EXPECT_EQ(glb_error(document), accepted) << table << " " << limit;
        grow(document, table, source, limit + 1, rename);
        EXPECT_EQ(glb_error(document),
                  "GLB: model exceeds native resource bounds or includes animation/skins")
            << table << " " << limit + 1;
    }
}

// One node showing one mesh of `vertices` vertices and `faces` faces, plus `extra` faces of
// another colour (so in a second primitive).
ModelContainer big_model(std::size_t vertices, std::size_t faces, std::size_t extra = 0)
{
    ModelContainer model;
    ModelContainer::Mesh mesh;
    mesh.name = "big";
    for (std::size_t i = 0; i < vertices; ++i) {
        // Vertices are laid out in rows of 256: vertex 300 lands at x 44, y 1.
        float const x = static_cast<float>(i % 256);
        mesh.vertices.push_back({x, static_cast<float>(i / 256), 0, 0, 1, 0, x / 256, 0});
    }
    for (std::size_t k = 0; k < faces + extra; ++k) {
        // Corner numbers wrap around, so three vertices can serve many faces: face 1 gets corners
        // 1, 2 and 0.
        auto const corner = [&](std::size_t c) { return static_cast<std::uint16_t>((k + c) % vertices); };
        std::array<std::uint8_t, 4> const color{255, static_cast<std::uint8_t>(k < faces ? 255 : 0), 255,
                                                255};
        mesh.faces.push_back({{corner(0), corner(1), corner(2)}, -1, color, 0});
    }
    model.meshes = {std::move(mesh)};
    model.nodes = {{-1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0, {0}}};
    return model;
}

TEST(GlbLimits, BoundsEachMesh)
{
    ModelContainer const widest = parse_glb_model(test::glb_file(test::glb_document(big_model(65535, 1))));
    EXPECT_EQ(widest.meshes[0].vertices.size(), 65535u);
    EXPECT_EQ(glb_error(test::glb_document(big_model(65536, 1))),
              "GLB: invalid original16-bit mesh vertex count");

    // 65535 triangles are 196605 indices, the most an accessor may hold.
    ModelContainer const fullest = parse_glb_model(test::glb_file(test::glb_document(big_model(3, 65535))));
    EXPECT_EQ(fullest.meshes[0].faces.size(), 65535u);
    // The extra face has another colour and so an index accessor of its own. Neither accessor is
    // too long, but the mesh's total of 65536 triangles is.
    EXPECT_EQ(glb_error(test::glb_document(big_model(3, 65535, 1))),
              "GLB: invalid original16-bit triangle index table");

    GlbDocument primitives = small_document();
    JsonValue& list = primitives.json["meshes"][1]["primitives"];
    JsonValue const copy = list[0];
    // A mesh with 4096 primitives passes in the test of all meshes below, so 4097 is the first
    // count refused.
    while (list.size() < 4097) {
        list.push(copy);
    }
    EXPECT_EQ(glb_error(primitives), "GLB: invalid mesh primitive count");
}

// Copies mesh 0 under new names until the document holds `count` meshes.
void copy_mesh(GlbDocument& d, std::size_t count)
{
    grow(d, "meshes", 0, count,
         [](JsonValue& mesh, std::size_t index) { mesh["name"] = "copy" + std::to_string(index); });
}

TEST(GlbLimits, BoundsTheGeometryOfAllMeshes)
{
    std::string const totals = "GLB: decoded geometry exceeds native allocation bounds";

    GlbDocument primitives = small_document();
    for (std::size_t mesh : {0u, 1u}) {
        JsonValue& list = primitives.json["meshes"][mesh]["primitives"];
        JsonValue const copy = list[0];
        while (list.size() < 4096) {
            list.push(copy);
        }
    }
    EXPECT_EQ(glb_error(primitives), accepted); // 8192 primitives
    // The third mesh brings the total to 12288 primitives. No node shows it, yet it still counts.
    copy_mesh(primitives, 3);
    EXPECT_EQ(glb_error(primitives), totals);

    // Meshes sharing one vertex table of 65535: 32 of them stay within 2097152 vertices, 33 pass it.
    GlbDocument vertices = test::glb_document(big_model(65535, 1));
    copy_mesh(vertices, 32);
    EXPECT_EQ(glb_error(vertices), accepted);
    copy_mesh(vertices, 33);
    EXPECT_EQ(glb_error(vertices), totals);

    GlbDocument triangles = test::glb_document(big_model(3, 65535));
    // With 3 vertices a mesh, 33 meshes come to 99 vertices, far below the vertex limit, so it is
    // their 2162655 triangles that are refused.
    copy_mesh(triangles, 33);
    EXPECT_EQ(glb_error(triangles), totals);
}

TEST(GlbLimits, BoundsEmbeddedImages)
{
    for (auto const& [size, message] : std::vector<std::pair<std::size_t, std::string>>{
             {0x1000000, accepted},
             {0x1000001, "GLB: invalid embedded image bounds"},
         }) {
        // At one byte over 16 MiB of image the file is still far below 64 MiB, so the image's own
        // limit is what refuses it.
        ModelContainer model = small_model();
        model.textures[0].bytes.resize(size); // a WebP header followed by zeros; not decoded here
        EXPECT_EQ(glb_error(test::glb_document(model)), message) << size;
    }
}

} // namespace
} // namespace varn
