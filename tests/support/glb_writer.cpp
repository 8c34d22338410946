/*
 * Turns a model container into a glTF document with one binary buffer, and packs such a document
 * into GLB bytes. glb_document writes textures first, then the meshes with their accessors and
 * materials, then the nodes, so that later parts can refer to earlier ones by array index. Vertex
 * and index data pass through Writer, which picks plain or meshopt-compressed buffer views; both
 * kinds append to the shared bin and keep the JSON buffer lengths in step with it. glb_file then
 * frames the JSON and bin as padded chunks.
 */
#include "tests/support/glb_writer.hpp"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <meshoptimizer.h>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace varn::test {
namespace {

// Records a test failure and then throws, so the test still fails if a caller catches the
// exception, and no half-built document is returned.
void expect(bool ok, char const* what)
{
    if (!ok) {
        ADD_FAILURE() << what;
        throw std::invalid_argument(what);
    }
}

// Pads with zeros to the next multiple of four, so 5 bytes become 8 and 8 stay 8.
void align(Bytes& bytes)
{
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
}

// The span borrows the vector's storage, so the vector must outlive it and must not grow
// meanwhile.
template <class T> std::span<std::uint8_t const> as_bytes(std::vector<T> const& values)
{
    return {reinterpret_cast<std::uint8_t const*>(values.data()), values.size() * sizeof(T)};
}

// Returns the new accessor's index. No byteOffset is written, so the accessor starts at the first
// byte of its view and each one needs a view of its own.
std::size_t add_accessor(GlbDocument& document, std::size_t view, int component_type, std::size_t count,
                         char const* type)
{
    JsonValue accessor = JsonValue::object();
    accessor["bufferView"] = view;
    accessor["componentType"] = component_type;
    accessor["count"] = count;
    accessor["type"] = type;
    return document.json["accessors"].push(std::move(accessor));
}

// Holds the document by reference, so the document must outlive the writer; the options are a
// copy.
struct Writer {
    GlbDocument& document;
    GlbOptions options;

    std::size_t vertex_view(std::vector<float> const& values, std::size_t components)
    {
        if (!options.meshopt) {
            return add_glb_view(document, as_bytes(values));
        }
        // Components are 4-byte floats: 6 values with 3 components make 2 elements with a stride
        // of 12.
        return add_glb_meshopt_view(document, as_bytes(values), values.size() / components, components * 4,
                                    "ATTRIBUTES");
    }

    std::size_t index_view(std::vector<std::uint16_t> const& indices)
    {
        if (!options.meshopt) {
            return add_glb_view(document, as_bytes(indices));
        }
        // The triangle codec may rotate the corners within a triangle, while the sequence codec
        // keeps the exact index order. Without meshopt the choice has no effect.
        return add_glb_meshopt_view(document, as_bytes(indices), indices.size(), 2,
                                    options.index_sequence ? "INDICES" : "TRIANGLES");
    }
};

JsonValue material_for(ModelContainer::Face const& face)
{
    JsonValue material = JsonValue::object();
    JsonValue factor = JsonValue::array();
    for (std::uint8_t const c : face.color) {
        // Scales bytes linearly to 0..1: 255 gives 1.0 and 51 gives 0.2.
        factor.push(static_cast<float>(c / 255.0));
    }
    material["pbrMetallicRoughness"]["baseColorFactor"] = std::move(factor);
    if (face.texture >= 0) {
        // The model's texture number serves directly as the glTF texture index, because
        // write_glb_textures keeps the model's order. A negative number means untextured.
        material["pbrMetallicRoughness"]["baseColorTexture"]["index"] = static_cast<int>(face.texture);
    }
    return material;
}

// glTF's codes for accessor component types and the triangle list.
constexpr int gltf_float = 5126;
constexpr int gltf_unsigned_short = 5123;
constexpr int gltf_triangles = 4;

// The material of each texture and colour, shared by the meshes of a document.
using GlbMaterials = std::map<std::tuple<std::int16_t, std::array<std::uint8_t, 4>>, std::size_t>;

// One image (the embedded WebP) and one texture per model texture.
void write_glb_textures(GlbDocument& document, std::vector<ModelContainer::Texture> const& textures)
{
    JsonValue& json = document.json;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        ModelContainer::Texture const& texture = textures[i];
        JsonValue image = JsonValue::object();
        image["name"] = texture.name;
        image["bufferView"] = add_glb_view(document, texture.bytes);
        image["mimeType"] = "image/webp";
        json["images"].push(std::move(image));
        JsonValue gltf_texture = JsonValue::object();
        // Image i and texture i are pushed in the same pass onto arrays that start out empty, so
        // they share an index. The source sits only in the extension, which leaves readers without
        // WebP support no other image.
        gltf_texture["extensions"]["EXT_texture_webp"]["source"] = i;
        json["textures"].push(std::move(gltf_texture));
    }
}

// A view and accessor for each of the mesh's vertex attributes.
JsonValue glb_attributes(Writer& writer, ModelContainer::Mesh const& mesh)
{
    std::vector<float> positions, normals, uvs, ghosts;
    for (ModelContainer::Vertex const& v : mesh.vertices) {
        positions.insert(positions.end(), {v.x, v.y, v.z});
        normals.insert(normals.end(), {v.nx, v.ny, v.nz});
        uvs.insert(uvs.end(), {v.u, v.v});
    }
    for (auto const& g : mesh.ghost_positions) {
        ghosts.insert(ghosts.end(), g.begin(), g.end());
    }
    GlbDocument& document = writer.document;
    // Every attribute accessor uses the vertex count, so ghost_positions must be empty or hold one
    // entry per vertex.
    std::size_t const count = mesh.vertices.size();
    JsonValue attributes = JsonValue::object();
    attributes["POSITION"] =
        add_accessor(document, writer.vertex_view(positions, 3), gltf_float, count, "VEC3");
    attributes["NORMAL"] = add_accessor(document, writer.vertex_view(normals, 3), gltf_float, count, "VEC3");
    attributes["TEXCOORD_0"] = add_accessor(document, writer.vertex_view(uvs, 2), gltf_float, count, "VEC2");
    if (!mesh.ghost_positions.empty()) {
        attributes["_VARN_GHOST_POSITION"] =
            add_accessor(document, writer.vertex_view(ghosts, 3), gltf_float, count, "VEC3");
    }
    return attributes;
}

// One primitive per run of faces with the same texture, colour and ghost marker; untextured white
// faces have no material.
JsonValue glb_primitives(Writer& writer, ModelContainer::Mesh const& mesh, JsonValue const& attributes,
                         GlbMaterials& materials)
{
    GlbDocument& document = writer.document;
    JsonValue primitives = JsonValue::array();
    // Only neighbouring faces are merged, which preserves face order: faces of kinds A, A, B, A
    // give three primitives. The first face always matches itself, so each pass advances by at
    // least one.
    for (std::size_t first = 0; first < mesh.faces.size();) {
        ModelContainer::Face const& face = mesh.faces[first];
        auto same = [&](ModelContainer::Face const& other) {
            return other.texture == face.texture && other.color == face.color &&
                   other.ghost_hidden == face.ghost_hidden;
        };
        std::size_t last = first;
        std::vector<std::uint16_t> indices;
        while (last < mesh.faces.size() && same(mesh.faces[last])) {
            indices.insert(indices.end(), mesh.faces[last].vertex.begin(), mesh.faces[last].vertex.end());
            ++last;
        }
        JsonValue primitive = JsonValue::object();
        // All primitives of a mesh share the same vertex accessors, so their indices count from
        // the start of the whole mesh and need no rebasing.
        primitive["attributes"] = attributes;
        primitive["indices"] =
            add_accessor(document, writer.index_view(indices), gltf_unsigned_short, indices.size(), "SCALAR");
        primitive["mode"] = gltf_triangles;
        // White without a texture is what glTF's default material gives, so the reference can be
        // left out.
        bool const plain = face.texture < 0 && face.color == std::array<std::uint8_t, 4>{255, 255, 255, 255};
        if (!plain) {
            // The ghost marker is not in the key because it is stored on the primitive; runs that
            // differ only in it share one material.
            auto const key = std::make_tuple(face.texture, face.color);
            auto found = materials.find(key);
            if (found == materials.end()) {
                found = materials.emplace(key, document.json["materials"].push(material_for(face))).first;
            }
            primitive["material"] = found->second;
        }
        if (face.ghost_hidden) {
            primitive["extras"]["varn_ghost_hidden"] = true;
        }
        primitives.push(std::move(primitive));
        first = last;
    }
    return primitives;
}

// The nodes with their matrix, extras and first variant's mesh, children under their parents, and
// one scene of the roots.
void write_glb_nodes(JsonValue& json, std::vector<ModelContainer::Node> const& model_nodes)
{
    std::vector<JsonValue> nodes;
    JsonValue roots = JsonValue::array();
    for (std::size_t i = 0; i < model_nodes.size(); ++i) {
        ModelContainer::Node const& node = model_nodes[i];
        JsonValue gltf_node = JsonValue::object();
        JsonValue matrix = JsonValue::array();
        for (float const m : node.matrix) {
            matrix.push(m);
        }
        gltf_node["matrix"] = std::move(matrix);
        // A first variant of 0xFFFF leaves the node without a mesh, yet the full variant list
        // still goes into the extras.
        if (!node.variants.empty() && node.variants[0] != 0xFFFF) {
            gltf_node["mesh"] = static_cast<int>(node.variants[0]);
        }
        gltf_node["extras"]["varn_id_flags"] = static_cast<std::size_t>(node.id_flags);
        JsonValue variants = JsonValue::array();
        for (std::uint16_t const v : node.variants) {
            variants.push(static_cast<int>(v));
        }
        gltf_node["extras"]["varn_variants"] = std::move(variants);
        if (node.parent < 0) {
            roots.push(i);
        } else {
            // The parent's JSON is looked up in the nodes built so far, so node 2 may have parent
            // 0 or 1, but not 2 or 3.
            expect(static_cast<std::size_t>(node.parent) < i, "glb_document: parents must precede children");
            nodes[static_cast<std::size_t>(node.parent)]["children"].push(i);
        }
        nodes.push_back(std::move(gltf_node));
    }
    // Moved in only after the loop, since later children still add themselves to earlier nodes.
    json["nodes"] = JsonValue::array(std::move(nodes));
    json["scenes"] = JsonValue::array({JsonValue::object()});
    json["scenes"][0]["nodes"] = std::move(roots);
    json["scene"] = 0;
}

} // namespace

std::size_t add_glb_view(GlbDocument& document, std::span<std::uint8_t const> bytes)
{
    // Padding comes before the offset is read: a 10-byte bin grows to 12 and the view starts at
    // 12. The padding belongs to no view.
    align(document.bin);
    JsonValue view = JsonValue::object();
    view["buffer"] = 0;
    view["byteOffset"] = document.bin.size();
    view["byteLength"] = bytes.size();
    document.bin.insert(document.bin.end(), bytes.begin(), bytes.end());
    document.json["buffers"][0]["byteLength"] = document.bin.size();
    return document.json["bufferViews"].push(std::move(view));
}

// Stores the compressed bytes in buffer 0, while the view itself describes the decoded size and
// position in a fallback buffer 1. Modes other than ATTRIBUTES and TRIANGLES are encoded as an
// index sequence.
std::size_t add_glb_meshopt_view(GlbDocument& document, std::span<std::uint8_t const> bytes,
                                 std::size_t count, std::size_t stride, std::string_view mode)
{
    expect(bytes.size() == count * stride, "add_glb_meshopt_view: size is not count x stride");
    Bytes compressed;
    if (mode == "ATTRIBUTES") {
        // Sized to the encoder's worst case first, then cut to the length it returns. A return of
        // 0 signals failure and leaves the vector empty, which the check after the branches
        // catches.
        compressed.resize(meshopt_encodeVertexBufferBound(count, stride));
        compressed.resize(
            meshopt_encodeVertexBuffer(compressed.data(), compressed.size(), bytes.data(), count, stride));
    } else {
        std::vector<unsigned> indices(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The encoders take 32-bit indices. Copying a 2-byte index into a zeroed value widens
            // it on a little-endian machine; the stride must not exceed 4.
            std::uint32_t value = 0;
            std::memcpy(&value, bytes.data() + i * stride, stride);
            indices[i] = value;
        }
        // The bound needs a vertex count, taken as the highest index plus one: indices 0, 1, 2, 2,
        // 1, 3 give 4.
        std::size_t const vertices =
            indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end()) + 1;
        if (mode == "TRIANGLES") {
            compressed.resize(meshopt_encodeIndexBufferBound(count, vertices));
            compressed.resize(
                meshopt_encodeIndexBuffer(compressed.data(), compressed.size(), indices.data(), count));
        } else {
            compressed.resize(meshopt_encodeIndexSequenceBound(count, vertices));
            compressed.resize(
                meshopt_encodeIndexSequence(compressed.data(), compressed.size(), indices.data(), count));
        }
    }
    expect(!compressed.empty(), "add_glb_meshopt_view: meshoptimizer could not encode");

    align(document.bin);
    std::size_t const offset = document.bin.size();
    document.bin.insert(document.bin.end(), compressed.begin(), compressed.end());
    document.json["buffers"][0]["byteLength"] = document.bin.size();

    JsonValue& buffers = document.json["buffers"];
    // The fallback buffer is created once, by the first compressed view, and shared by later ones.
    // It has a length but no bytes in the bin.
    if (buffers.size() < 2) {
        JsonValue fallback = JsonValue::object();
        fallback["byteLength"] = 0;
        fallback["extensions"]["EXT_meshopt_compression"]["fallback"] = true;
        buffers.push(std::move(fallback));
    }
    // Rounds the current length up to a multiple of four, so 10 becomes 12 and 12 stays 12.
    std::size_t const fallback_offset = (std::stoull(buffers[1]["byteLength"].dump()) + 3) & ~std::size_t{3};
    buffers[1]["byteLength"] = fallback_offset + bytes.size();

    JsonValue view = JsonValue::object();
    view["buffer"] = 1;
    view["byteOffset"] = fallback_offset;
    view["byteLength"] = bytes.size();
    JsonValue& compression = view["extensions"]["EXT_meshopt_compression"];
    compression["buffer"] = 0;
    compression["byteOffset"] = offset;
    compression["byteLength"] = compressed.size();
    compression["byteStride"] = stride;
    compression["count"] = count;
    compression["mode"] = std::string(mode);
    return document.json["bufferViews"].push(std::move(view));
}

GlbDocument glb_document(ModelContainer const& model, GlbOptions options)
{
    GlbDocument document;
    JsonValue& json = document.json;
    json["asset"]["version"] = "2.0";
    // Buffer 0 must exist before any view is added, because the view writers update its length in
    // place.
    json["buffers"] = JsonValue::array({JsonValue::object()});
    json["buffers"][0]["byteLength"] = 0;
    Writer writer{document, options};

    write_glb_textures(document, model.textures);
    GlbMaterials materials;
    for (ModelContainer::Mesh const& mesh : model.meshes) {
        // glTF requires at least one primitive per mesh, and a mesh without faces would yield
        // none.
        expect(!mesh.faces.empty(), "glb_document: a mesh without faces cannot be written");
        JsonValue gltf_mesh = JsonValue::object();
        gltf_mesh["name"] = mesh.name;
        // The attributes are an argument, so their views enter the bin before the mesh's index
        // views.
        gltf_mesh["primitives"] = glb_primitives(writer, mesh, glb_attributes(writer, mesh), materials);
        json["meshes"].push(std::move(gltf_mesh));
    }
    write_glb_nodes(json, model.nodes);

    JsonValue used = JsonValue::array();
    if (!model.textures.empty()) {
        used.push("EXT_texture_webp");
    }
    if (options.meshopt) {
        used.push("EXT_meshopt_compression");
    }
    if (used.size() != 0) {
        json["extensionsUsed"] = used;
        // The extensions are also listed as required because neither the textures nor the
        // compressed views offer usable data to a reader that ignores them.
        json["extensionsRequired"] = used;
    }
    return document;
}

Bytes glb_file(std::string_view json, std::span<std::uint8_t const> bin, bool with_bin,
               std::size_t bin_padding)
{
    std::string text(json);
    // JSON is padded with spaces, which parsers skip, whereas the binary chunk is padded with
    // zeros.
    while (text.size() % 4 != 0) {
        text += ' ';
    }
    Bytes chunk(bin.begin(), bin.end());
    align(chunk);
    // The extra zeros follow the alignment padding and count in both the chunk length and the file
    // length.
    chunk.resize(chunk.size() + bin_padding);
    // The file header takes 12 bytes and each chunk header 8: 10 bytes of JSON padded to 12, with
    // no binary chunk, total 32.
    std::size_t const total = 12 + 8 + text.size() + (with_bin ? 8 + chunk.size() : 0);
    ByteWriter out;
    out.text("glTF").u32(2).u32(static_cast<std::uint32_t>(total));
    out.u32(static_cast<std::uint32_t>(text.size())).text("JSON").text(text);
    if (with_bin) {
        out.u32(static_cast<std::uint32_t>(chunk.size())).text("BIN").u8(0).raw(chunk);
    }
    return out.bytes;
}

Bytes glb_file(GlbDocument const& document)
{
    return glb_file(document.json.dump(), document.bin);
}

} // namespace varn::test
