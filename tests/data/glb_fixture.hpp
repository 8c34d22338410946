#pragma once

// The model and helpers shared by the GLB loader's tests.
#include "data/glb_model.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/webp_writer.hpp"

#include <cstring>
#include <string>

namespace varn::glb_fixture {

using test::Bytes;
using test::GlbDocument;
using test::GlbOptions;
using test::JsonValue;

inline std::size_t number(JsonValue const& value)
{
    return std::stoull(value.dump());
}

inline std::string glb_error(Bytes const& bytes)
{
    return test::error_text([&] { parse_glb_model(bytes); });
}

inline std::string glb_error(GlbDocument const& document)
{
    return glb_error(test::glb_file(document));
}

// The model the refusal cases spoil. Accessors: mesh 0 (ghosted) 0 POSITION, 1 NORMAL,
// 2 TEXCOORD_0, 3 ghost, 4 indices; mesh 1: 5, 6, 7, then indices 8 (untextured white
// faces) and 9 (coloured). Material 0 textures with image 0, material 1 is a plain colour.
inline ModelContainer small_model()
{
    ModelContainer model;
    model.textures = {{"skin", test::encode_webp(2, 2, {200, 100, 50, 255}), true}};
    ModelContainer::Mesh body{
        "body", {{0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0, 0, 1}}, {}, {}};
    body.faces = {{{0, 1, 2}, 0, {255, 255, 255, 255}, 1}};
    body.ghost_positions = {{0, 0.5f, 0}, {1, 0.5f, 0}, {0, 0.5f, 1}};
    ModelContainer::Mesh wheel{"wheel", body.vertices, {}, {}};
    wheel.vertices.push_back({1, 0, 1, 0, 1, 0, 1, 1});
    wheel.faces = {{{0, 1, 2}, -1, {255, 255, 255, 255}, 0}, {{1, 3, 2}, -1, {0x80, 0x40, 0x20, 0xFF}, 0}};
    model.meshes = {body, wheel};
    model.nodes = {{-1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}, 0x20000000u, {0, 0xFFFF}},
                   {0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 7, {1}}};
    return model;
}

inline GlbDocument small_document(GlbOptions options = {})
{
    return test::glb_document(small_model(), options);
}

// The bytes of element `element` of a plain (uncompressed) accessor.
inline std::uint8_t* element_bytes(GlbDocument& document, std::size_t accessor, std::size_t element,
                                   std::size_t element_size)
{
    JsonValue& view =
        document.json["bufferViews"][number(document.json["accessors"][accessor]["bufferView"])];
    return document.bin.data() + number(view["byteOffset"]) + element * element_size;
}

inline void put_float(GlbDocument& document, std::size_t accessor, std::size_t element, std::size_t component,
                      std::size_t components, float value)
{
    std::memcpy(element_bytes(document, accessor, element, components * 4) + component * 4, &value, 4);
}

inline void put_index(GlbDocument& document, std::size_t accessor, std::size_t element, std::uint16_t value)
{
    std::memcpy(element_bytes(document, accessor, element, 2), &value, 2);
}

inline JsonValue& primitive(GlbDocument& document, std::size_t mesh, std::size_t index)
{
    return document.json["meshes"][mesh]["primitives"][index];
}

// Pads buffer 0 to a multiple of four bytes, so that its declared size is the whole BIN chunk.
inline void square_bin(GlbDocument& document)
{
    while (document.bin.size() % 4 != 0) {
        document.bin.push_back(0);
    }
    document.json["buffers"][0]["byteLength"] = document.bin.size();
}

} // namespace varn::glb_fixture
