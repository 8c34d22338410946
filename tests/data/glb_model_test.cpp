#include "data/glb_model.hpp"
#include "data/kr3d.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/model_compare.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace varn {
namespace {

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
    spec.nodes = {
        {.matrix = test::kr3d_matrix(0x20000, -0x8000, 0x30000),
         .id_flags = 0x2000012Cu,
         .variants = {0, 0xFFFF}},
        {.parent = 0, .matrix = test::kr3d_matrix(0, 0x10000, 0), .id_flags = 7, .variants = {1}},
        {.parent = 1, .id_flags = 0xFFFFFFFFu},
        {.parent = 0, .variants = {0xFFFF, 1, 0}},
    };
    spec.meshes = {test::kr3d_triangle("BODY"), test::kr3d_triangle("WHEEL_FL")};
    spec.meshes[1].vertices.push_back(
        {.x = 0x18000, .y = -0x10000, .z = 3, .u = 0x14000, .v = -0xC000, .nx = 0x8000});
    spec.meshes[1].faces = {
        {.vertex = {2, 1, 0}, .texture = 1, .color = {1, 2, 3, 4}},
        {.vertex = {3, 1, 0}, .texture = 1, .color = {1, 2, 3, 4}},
        {.vertex = {0, 2, 3}, .texture = -1, .color = {0xFF, 0xFF, 0xFF, 0xFF}},
        {.vertex = {1, 2, 3}, .texture = 0, .color = {0xFF, 0xFF, 0xFF, 0xFF}},
        {.vertex = {3, 2, 1}, .texture = -1, .color = {0x10, 0x80, 0xFF, 0x00}},
    };
    spec.textures = {{"ROAD", test::kr3d_stub_image()}, {"SIGN", test::kr3d_stub_image(60)}};
    ModelContainer model = parse_kr3d(test::write_kr3d(spec));
    model.textures[0].bytes = test::encode_webp(2, 2, {1, 2, 3, 255});
    model.textures[1].bytes = test::encode_webp(3, 1, {9, 9, 9, 9});
    for (auto& texture : model.textures) {
        texture.webp = true;
    }
    return model;
}

// Rotates each face so that its smallest index comes first, keeping the winding.
ModelContainer with_canonical_faces(ModelContainer model)
{
    for (auto& mesh : model.meshes) {
        for (auto& face : mesh.faces) {
            std::rotate(face.vertex.begin(), std::min_element(face.vertex.begin(), face.vertex.end()),
                        face.vertex.end());
        }
    }
    return model;
}

TEST(GlbModel, KeepsTheStructureOfAKr3dModel)
{
    ModelContainer const expected = kr3d_shaped_model();
    for (GlbOptions const options : {GlbOptions{}, GlbOptions{.meshopt = true, .index_sequence = true}}) {
        ModelContainer const model = parse_glb_model(test::glb_file(test::glb_document(expected, options)));
        EXPECT_TRUE(test::same_model(model, expected)) << "meshopt " << options.meshopt;
    }
    // The triangle codec may start a triangle at another corner; the winding is kept.
    ModelContainer const triangles = parse_glb_model(
        test::glb_file(test::glb_document(expected, {.meshopt = true, .index_sequence = false})));
    EXPECT_TRUE(test::same_model(with_canonical_faces(triangles), with_canonical_faces(expected)));
}

} // namespace
} // namespace varn
