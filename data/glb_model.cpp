/*
 * Turns the bytes of a binary glTF 2 file into a ModelContainer that owns copies of its textures,
 * meshes and nodes. cgltf parses the structure through a budgeted allocator; then table counts,
 * buffer views, accessors and geometry totals are checked in that order, each step relying on
 * bounds the earlier ones proved, with compressed views decoded on the way. Conversion follows,
 * and its output keeps the order of the document's tables, so indices into images and meshes stay
 * valid. A failed check throws std::runtime_error, and the parsed document is released as the
 * stack unwinds.
 */
#include "data/glb_model.hpp"

#include "data/little_endian.hpp"
#include "data/utf8_path.hpp"

// cgltf's implementation lives here, with its JSON tokenizer, which also reads the node extras.
#define CGLTF_IMPLEMENTATION
#include <array>
#include <cgltf.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <meshoptimizer.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varn {
namespace {

// The 12-byte GLB header plus the 8-byte header of its first chunk. Meeting this bound is what
// lets parse_glb_model read the first twelve bytes.
constexpr std::size_t min_file_size = 20;
constexpr std::size_t max_file_size = 0x4000000;
constexpr cgltf_size memory_budget = 0x8000000;
constexpr cgltf_size json_token_limit = 0x40000;
constexpr cgltf_size max_nodes = 4096;
constexpr cgltf_size max_meshes = 4096;
constexpr cgltf_size max_images = 1024;
constexpr cgltf_size max_textures = 1024;
constexpr cgltf_size max_table_entries = 16384; // materials, accessors, buffer views
constexpr cgltf_size max_fallback_size = 0x8000000;
constexpr cgltf_size max_decoded_view = 0x8000000;
// The index count of the largest mesh, 65535 triangles of three indices. Vertex accessors pass
// this bound too and meet the tighter max_mesh_vertices in convert_mesh.
constexpr cgltf_size max_accessor_count = 3 * 65535;
constexpr cgltf_size max_primitives = 8192;
constexpr cgltf_size max_total_vertices = 0x200000;
constexpr cgltf_size max_total_triangles = 0x200000;
constexpr cgltf_size max_mesh_primitives = 4096;
// Keeps every vertex index within the 16 bits a face stores: 65535 vertices have the indices 0 to
// 65534.
constexpr cgltf_size max_mesh_vertices = 65535;
constexpr std::size_t max_mesh_faces = 65535;
// Covers the twelve header bytes that convert_image compares, with at least one byte after them.
constexpr cgltf_size min_image_size = 13;
constexpr cgltf_size max_image_size = 0x1000000;
constexpr std::size_t max_name_length = 64;
constexpr std::size_t max_node_metadata = 8192;
constexpr unsigned max_node_metadata_tokens = 1024;
constexpr std::size_t max_variants = 256;
constexpr float max_coordinate = 32768.0f;
constexpr float max_uv = 64.0f;
constexpr char const ghost_attribute[] = "_VARN_GHOST_POSITION";
constexpr char const ghost_marker[] = R"({"varn_ghost_hidden":true})";

// Every block handed to cgltf carries its size in front, so the budget can be given back.
struct Budget {
    // The sum of the sizes of the live blocks, their headers not counted. It stays at or below
    // memory_budget, so the subtraction in glb_budget_alloc cannot wrap.
    cgltf_size used = 0;
};
// Twice the eight bytes the stored size takes, so that the pointer handed out keeps malloc's
// alignment up to 16 bytes.
constexpr std::size_t block_header = 16;

// Allocator callback for cgltf, also used for decoded views; `user` is the Budget. A request past
// the budget gets null, just as a failed malloc does, and leaves the count unchanged.
void* glb_budget_alloc(void* user, cgltf_size size)
{
    auto* const budget = static_cast<Budget*>(user);
    // Compared by subtraction because used + size could overflow. Passing it also bounds size, so
    // adding the header below cannot overflow either.
    if (size > memory_budget - budget->used) {
        return nullptr;
    }
    auto* const block = static_cast<unsigned char*>(std::malloc(size + block_header));
    if (block == nullptr) {
        return nullptr;
    }
    std::uint64_t const stored = size;
    std::memcpy(block, &stored, sizeof stored);
    budget->used += size;
    return block + block_header;
}

// Counterpart of glb_budget_alloc: steps back to the header, returns the stored size to the budget
// and frees the whole block. A pointer from any other allocator would have no header to read.
void glb_budget_free(void* user, void* pointer)
{
    if (pointer == nullptr) {
        return;
    }
    auto* const block = static_cast<unsigned char*>(pointer) - block_header;
    std::uint64_t stored = 0;
    std::memcpy(&stored, block, sizeof stored);
    static_cast<Budget*>(user)->used -= stored;
    std::free(block);
}

// Releases the document with all its tables and decoded views through glb_budget_free, so the
// Budget has to outlive the Document.
struct DocumentRelease {
    void operator()(cgltf_data* data) const { cgltf_free(data); }
};
using Document = std::unique_ptr<cgltf_data, DocumentRelease>;

bool bounded(float const* values, int count, float limit)
{
    for (int i = 0; i < count; ++i) {
        // Finiteness needs its own test: a NaN compares false with the limit and would otherwise
        // pass.
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > limit) {
            return false;
        }
    }
    return true;
}

// Whether the range of `size` bytes at `offset` lies within `limit`, without forming offset +
// size, which could wrap for a huge size. An empty range at the very end fits.
bool fits(cgltf_size offset, cgltf_size size, cgltf_size limit)
{
    return offset <= limit && size <= limit - offset;
}

std::string glb_resource_name(char const* name)
{
    std::size_t const length = name == nullptr ? 0 : std::strlen(name);
    glb_check(length >= 1 && length <= max_name_length, "missing or oversized resource name");
    return std::string(name, length);
}

// glTF requires a reader to refuse a file whose required extensions it does not know, so a name
// belongs here once the code below handles it. A null name counts as unknown.
bool is_required_extension_supported(char const* name)
{
    return name != nullptr &&
           (std::strcmp(name, "KHR_materials_unlit") == 0 ||
            std::strcmp(name, "EXT_meshopt_compression") == 0 || std::strcmp(name, "EXT_texture_webp") == 0);
}

// Finds the one attribute of this kind and checks its layout. It throws when the attribute is
// absent, so callers use the result without a null test.
cgltf_accessor const* find_vertex_attribute(cgltf_primitive const& primitive, cgltf_attribute_type kind,
                                            cgltf_type type)
{
    cgltf_accessor const* found = nullptr;
    // Kept apart from `found`, so that an attribute with a null accessor still counts as the first
    // one and a second is refused.
    bool seen = false;
    for (cgltf_size i = 0; i < primitive.attributes_count; ++i) {
        cgltf_attribute const& attribute = primitive.attributes[i];
        if (attribute.type != kind) {
            continue;
        }
        // Index 0 is the only set accepted: a TEXCOORD_1 attribute fails here even when it stands
        // alone.
        glb_check(!seen && attribute.index == 0, "duplicate vertex attribute");
        seen = true;
        found = attribute.data;
    }
    glb_check(found != nullptr && found->type == type &&
                  found->component_type == cgltf_component_type_r_32f && !found->normalized &&
                  !found->is_sparse,
              "vertices require nonsparse float32 position/normal/UV attributes");
    return found;
}

bool is_ghost_attribute(cgltf_attribute const& attribute)
{
    return attribute.name != nullptr && std::strcmp(attribute.name, ghost_attribute) == 0;
}

// Unlike the required attributes this one may be absent, and null then means that the primitive
// has no Ghost positions. When present it must have the same float32 vec3 layout as the normal
// positions.
cgltf_accessor const* find_ghost_positions(cgltf_primitive const& primitive)
{
    cgltf_accessor const* found = nullptr;
    bool seen = false;
    for (cgltf_size i = 0; i < primitive.attributes_count; ++i) {
        if (!is_ghost_attribute(primitive.attributes[i])) {
            continue;
        }
        glb_check(!seen, "duplicate Ghost position attribute");
        seen = true;
        found = primitive.attributes[i].data;
    }
    if (found != nullptr) {
        glb_check(found->type == cgltf_type_vec3 && found->component_type == cgltf_component_type_r_32f &&
                      !found->is_sparse && !found->normalized,
                  "Ghost positions require nonsparse float32 vectors");
    }
    return found;
}

// Whether `primitive` uses exactly the first primitive's accessors, each once.
bool shares_vertex_table(cgltf_primitive const& primitive, cgltf_accessor const* position,
                         cgltf_accessor const* normal, cgltf_accessor const* uv, cgltf_accessor const* ghost)
{
    // One bit for each role already matched: 1 position, 2 normal, 4 UV, 8 Ghost. A repeated role
    // finds its bit set and fails, and the final sum must be 7, or 15 with Ghost positions.
    unsigned seen = 0;
    for (cgltf_size i = 0; i < primitive.attributes_count; ++i) {
        cgltf_attribute const& attribute = primitive.attributes[i];
        cgltf_accessor const* expected = nullptr;
        unsigned bit = 0;
        if (attribute.type == cgltf_attribute_type_position && attribute.index == 0) {
            expected = position, bit = 1;
        } else if (attribute.type == cgltf_attribute_type_normal && attribute.index == 0) {
            expected = normal, bit = 2;
        } else if (attribute.type == cgltf_attribute_type_texcoord && attribute.index == 0) {
            expected = uv, bit = 4;
        } else if (ghost != nullptr && is_ghost_attribute(attribute)) {
            expected = ghost, bit = 8;
        } else {
            // Reached by other attributes and further sets, and by Ghost positions on a later
            // primitive when the first has none.
            return false;
        }
        if (attribute.data != expected || (seen & bit) != 0) {
            return false;
        }
        seen |= bit;
    }
    return seen == (ghost != nullptr ? 15u : 7u);
}

// Parses plain decimal digits. JSON primitives also include true, null, negative numbers and
// fractions, and the digit test turns those away.
std::uint32_t parse_unsigned_field(std::string_view text)
{
    glb_check(!text.empty(), "expected an unsigned original node field");
    std::uint64_t value = 0;
    for (char const c : text) {
        glb_check(c >= '0' && c <= '9', "expected an unsigned original node field");
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value stays below about 2^36 however long the
        // text is. 4294967295 passes, while 4294967296 fails on its last digit.
        glb_check(value <= 0xFFFFFFFFu, "expected an unsigned original node field");
    }
    return static_cast<std::uint32_t>(value);
}

// Reads the ID flags and the variant list from a node's extras JSON into `node`. Both keys must
// occur exactly once, and other keys are skipped with whatever they contain.
void parse_node_metadata(char const* extras, ModelContainer::Node& node, cgltf_size mesh_count)
{
    std::size_t const length = extras == nullptr ? 0 : std::strlen(extras);
    glb_check(extras != nullptr && length <= max_node_metadata,
              "missing or oversized original node metadata");
    std::vector<jsmntok_t> tokens(max_node_metadata_tokens);
    jsmn_parser parser;
    jsmn_init(&parser);
    // The tokens form one flat list in document order. A negative count reports malformed JSON or
    // more than max_node_metadata_tokens tokens, and the check below refuses it along with an
    // empty text.
    int const count = jsmn_parse(&parser, extras, length, tokens.data(), tokens.size());
    glb_check(count > 0 && tokens[0].type == JSMN_OBJECT, "invalid original node metadata");
    auto const text = [&](jsmntok_t const& token) {
        return std::string_view(extras + token.start, static_cast<std::size_t>(token.end - token.start));
    };

    bool have_id = false;
    bool have_variants = false;
    // Token 0 is the object, and `i` stands on a key at the start of each round. For
    // {"varn_id_flags":7,"varn_variants":[3,65535]} there are seven tokens, and i goes 1, 3, 7.
    int i = 1;
    while (i < count) {
        glb_check(tokens[i].type == JSMN_STRING && i + 1 < count, "invalid original node metadata field");
        std::string_view const key = text(tokens[i]);
        jsmntok_t const& value = tokens[i + 1];
        if (key == "varn_id_flags") {
            glb_check(value.type == JSMN_PRIMITIVE && !have_id, "invalid or repeated node ID");
            have_id = true;
            node.id_flags = parse_unsigned_field(text(value));
            i += 2;
        } else if (key == "varn_variants") {
            glb_check(value.type == JSMN_ARRAY && value.size >= 0 &&
                          static_cast<std::size_t>(value.size) <= max_variants && !have_variants,
                      "invalid or repeated damage bindings");
            have_variants = true;
            node.variants.clear();
            for (int k = 0; k < value.size; ++k) {
                // The elements directly follow the array's token. Each must be a primitive, which
                // takes exactly one token, so 2 + k finds the element and 2 + value.size the next
                // key.
                jsmntok_t const& element = tokens[i + 2 + k];
                glb_check(element.type == JSMN_PRIMITIVE, "invalid damage mesh index");
                std::uint32_t const mesh = parse_unsigned_field(text(element));
                // 0xFFFF is let through as the one value that is not a mesh index. Real indices
                // are below max_meshes, so the cast to 16 bits loses nothing.
                glb_check(mesh == 0xFFFF || mesh < mesh_count, "damage mesh index out of range");
                node.variants.push_back(static_cast<std::uint16_t>(mesh));
            }
            i += 2 + value.size;
        } else {
            // Steps over the value with all its nested tokens; a negative result means the token
            // structure is broken.
            i = cgltf_skip_json(tokens.data(), i + 1);
            glb_check(i > 0, "invalid original node metadata field");
        }
    }
    glb_check(have_id && have_variants, "node metadata requires original ID and damage bindings");
}

// Runs before the other checks because they index buffers[0] and loop over these tables. It bounds
// the tables' sizes, and what the entries hold is tested later.
void check_counts(cgltf_data const& data)
{
    glb_check(data.nodes_count >= 1 && data.nodes_count <= max_nodes && data.meshes_count >= 1 &&
                  data.meshes_count <= max_meshes && data.images_count <= max_images &&
                  data.textures_count <= max_textures && data.materials_count <= max_table_entries &&
                  data.accessors_count <= max_table_entries && data.buffer_views_count <= max_table_entries &&
                  data.animations_count == 0 && data.skins_count == 0,
              "model exceeds native resource bounds or includes animation/skins");
    for (cgltf_size i = 0; i < data.extensions_required_count; ++i) {
        glb_check(is_required_extension_supported(data.extensions_required[i]),
                  "unsupported required GLB extension");
    }
    cgltf_buffer const* const buffers = data.buffers;
    // The count is tested first, so buffers[0] exists when it is read. GLB pads a chunk to a
    // multiple of four bytes, hence up to 3 bytes more than the buffer declares.
    glb_check((data.buffers_count == 1 || data.buffers_count == 2) && buffers[0].uri == nullptr &&
                  data.bin != nullptr && data.bin_size >= buffers[0].size &&
                  data.bin_size - buffers[0].size <= 3,
              "model requires one embedded binary buffer and optional meshopt fallback");
    // The second buffer has a declared size and no bytes here. Compressed views may lie in it,
    // since their data comes from the decoder instead.
    if (data.buffers_count == 2) {
        glb_check(buffers[1].uri == nullptr && buffers[1].size <= max_fallback_size,
                  "invalid meshopt fallback buffer");
    }
}

// Expands one compressed view into its own block and stores it in view.data, which cgltf then
// reads in place of the buffer. The parameters are checked in full before the decoder runs,
// because meshoptimizer asserts its stride and count rules instead of reporting them.
void decode_meshopt_view(cgltf_buffer_view& view, cgltf_buffer const& embedded, Budget& budget)
{
    cgltf_meshopt_compression const& compression = view.meshopt_compression;
    // The order matters: a zero stride is refused before the division, and the division before the
    // product, which then cannot overflow. Count times stride must equal the view's size since
    // that is what gets allocated: 100 elements of 12 bytes need a view of exactly 1200.
    glb_check(compression.buffer == &embedded && fits(compression.offset, compression.size, embedded.size) &&
                  compression.size > 0 && compression.count > 0 && compression.stride > 0 &&
                  compression.count <= max_decoded_view / compression.stride &&
                  compression.count * compression.stride == view.size &&
                  (view.stride == 0 || view.stride == compression.stride) &&
                  compression.filter == cgltf_meshopt_compression_filter_none,
              "invalid bounded meshopt buffer");
    // Both index decoders write 16-bit or 32-bit indices and nothing else.
    bool const index_stride = compression.stride == 2 || compression.stride == 4;
    bool supported = false;
    switch (compression.mode) {
    case cgltf_meshopt_compression_mode_attributes:
        supported = compression.stride <= 256 && compression.stride % 4 == 0;
        break;
    case cgltf_meshopt_compression_mode_triangles:
        supported = index_stride && compression.count % 3 == 0;
        break;
    case cgltf_meshopt_compression_mode_indices:
        supported = index_stride;
        break;
    default:
        break;
    }
    glb_check(supported, "unsupported meshopt mode/stride");

    // Has to come from the budget allocator, because cgltf_free passes view.data to
    // glb_budget_free. Storing it before decoding means that a bad bitstream does not leak the
    // block.
    void* const decoded = glb_budget_alloc(&budget, view.size);
    glb_check(decoded != nullptr, "meshopt decoded allocation budget exceeded");
    view.data = decoded; // released with the document
    auto const* const source = static_cast<unsigned char const*>(embedded.data) + compression.offset;
    int result = 1;
    switch (compression.mode) {
    case cgltf_meshopt_compression_mode_attributes:
        result = meshopt_decodeVertexBuffer(decoded, compression.count, compression.stride, source,
                                            compression.size);
        break;
    case cgltf_meshopt_compression_mode_triangles:
        result = meshopt_decodeIndexBuffer(decoded, compression.count, compression.stride, source,
                                           compression.size);
        break;
    default:
        result = meshopt_decodeIndexSequence(decoded, compression.count, compression.stride, source,
                                             compression.size);
        break;
    }
    glb_check(result == 0, "invalid meshopt bitstream");
}

// Checks each view against the buffer it names and decodes the compressed ones. Uncompressed views
// must lie in the embedded buffer, the only one with bytes behind it.
void check_buffer_views(cgltf_data& data, Budget& budget)
{
    cgltf_buffer const& embedded = data.buffers[0];
    for (cgltf_size i = 0; i < data.buffer_views_count; ++i) {
        cgltf_buffer_view& view = data.buffer_views[i];
        glb_check(view.buffer != nullptr && fits(view.offset, view.size, view.buffer->size),
                  "invalid binary buffer view");
        if (view.has_meshopt_compression) {
            decode_meshopt_view(view, embedded, budget);
        } else {
            glb_check(view.buffer == &embedded, "uncompressed view requires embedded bytes");
        }
    }
}

// Proves that each accessor's elements lie inside its view and are aligned for their component
// type, so later reads need no bounds tests of their own.
void check_accessors(cgltf_data const& data, std::span<std::uint8_t const> file)
{
    // cgltf leaves `bin` pointing into the bytes it was given, so this difference is the binary
    // chunk's offset in the file.
    auto const bin_offset = static_cast<cgltf_size>(static_cast<std::uint8_t const*>(data.bin) - file.data());
    for (cgltf_size i = 0; i < data.accessors_count; ++i) {
        cgltf_accessor const& accessor = data.accessors[i];
        glb_check(accessor.buffer_view != nullptr && !accessor.is_sparse && accessor.count >= 1 &&
                      accessor.count <= max_accessor_count &&
                      accessor.component_type != cgltf_component_type_invalid &&
                      accessor.type != cgltf_type_invalid,
                  "invalid bounded nonsparse accessor");
        cgltf_buffer_view const& view = *accessor.buffer_view;
        cgltf_size const element = cgltf_calc_size(accessor.type, accessor.component_type);
        // Asks how many strides fit after the first element, which avoids multiplying count by
        // stride. With a 36-byte view, offset 0 and elements and stride of 12, (36 - 0 - 12) / 12
        // = 2, so at most three elements pass. The earlier test for count >= 1 keeps count - 1
        // from wrapping.
        glb_check(element > 0 && element <= accessor.stride && accessor.stride <= 256 &&
                      fits(accessor.offset, element, view.size) &&
                      (view.size - accessor.offset - element) / accessor.stride >= accessor.count - 1,
                  "accessor exceeds its embedded buffer view");
        cgltf_size const component = cgltf_component_size(accessor.component_type);
        // A decoded view starts its own aligned block, so the accessor's offset alone decides.
        // Otherwise the position is counted from the start of the file.
        cgltf_size const address =
            view.has_meshopt_compression ? accessor.offset : bin_offset + view.offset + accessor.offset;
        glb_check(component > 0 && address % component == 0 && accessor.stride % component == 0,
                  "misaligned vertex/index accessor");
    }
}

// Bounds the whole output before a mesh is built. Meshes may share accessors, so a small file can
// describe far more geometry than it holds, and the file size alone is no limit.
void check_geometry_totals(cgltf_data const& data)
{
    cgltf_size primitives = 0;
    cgltf_size vertices = 0;
    cgltf_size triangles = 0;
    for (cgltf_size m = 0; m < data.meshes_count; ++m) {
        cgltf_mesh const& mesh = data.meshes[m];
        glb_check(mesh.primitives_count >= 1 && mesh.primitives_count <= max_mesh_primitives,
                  "invalid mesh primitive count");
        // Counted once for each mesh, from its first primitive: convert_mesh insists that the
        // other primitives use the same vertex table.
        vertices +=
            find_vertex_attribute(mesh.primitives[0], cgltf_attribute_type_position, cgltf_type_vec3)->count;
        for (cgltf_size p = 0; p < mesh.primitives_count; ++p) {
            cgltf_primitive const& primitive = mesh.primitives[p];
            bool const ghost = find_ghost_positions(primitive) != nullptr;
            glb_check(primitive.indices != nullptr && primitive.targets_count == 0 &&
                          primitive.attributes_count == (ghost ? 4u : 3u),
                      "missing triangle indices or unsupported attributes");
            // The later lookups go by name and type, so an attribute without an accessor is
            // refused here, whatever its kind.
            for (cgltf_size a = 0; a < primitive.attributes_count; ++a) {
                glb_check(primitive.attributes[a].data != nullptr, "missing vertex accessor");
            }
            triangles += primitive.indices->count / 3;
            ++primitives;
        }
    }
    glb_check(primitives <= max_primitives && vertices <= max_total_vertices &&
                  triangles <= max_total_triangles,
              "decoded geometry exceeds native allocation bounds");
}

// Copies one embedded WebP file, still compressed, into a texture. The view's range was proved by
// check_buffer_views, so the copy stays inside the embedded buffer.
ModelContainer::Texture convert_image(cgltf_image const& image, cgltf_buffer const& embedded)
{
    glb_check(image.uri == nullptr && image.buffer_view != nullptr && image.mime_type != nullptr &&
                  std::strcmp(image.mime_type, "image/webp") == 0,
              "images must be embedded WebP");
    cgltf_buffer_view const& view = *image.buffer_view;
    glb_check(view.size >= min_image_size && view.size <= max_image_size && view.buffer == &embedded &&
                  !view.has_meshopt_compression,
              "invalid embedded image bounds");
    auto const* const bytes = static_cast<std::uint8_t const*>(cgltf_buffer_view_data(&view));
    // A WebP file is a RIFF container: its tag, four bytes of length, then the form type at offset
    // 8. The length itself is not compared with the view.
    glb_check(std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0,
              "invalid embedded WebP image");
    ModelContainer::Texture texture;
    texture.name = glb_resource_name(image.name);
    texture.bytes.assign(bytes, bytes + view.size);
    texture.webp = true;
    return texture;
}

// The face template of a primitive: its texture and colour.
ModelContainer::Face material_face(cgltf_primitive const& primitive, cgltf_data const& data)
{
    ModelContainer::Face face;
    // Minus one stands for no texture, and opaque white is the colour of a primitive without a
    // material.
    face.texture = -1;
    face.color = {0xFF, 0xFF, 0xFF, 0xFF};
    if (primitive.material == nullptr) {
        return face;
    }
    cgltf_material const& material = *primitive.material;
    glb_check(material.has_pbr_metallic_roughness != 0, "material requires a base color");
    cgltf_pbr_metallic_roughness const& pbr = material.pbr_metallic_roughness;
    for (int c = 0; c < 4; ++c) {
        float const factor = pbr.base_color_factor[c];
        glb_check(std::isfinite(factor) && factor >= 0.0f && factor <= 1.0f, "invalid material color");
        // Rounds to the nearest byte, halves upward: 0.5 gives 127.5 and so 128, 1.0 gives 255.
        // The range test above keeps the result within a byte.
        face.color[c] = static_cast<std::uint8_t>(std::lround(factor * 255.0));
    }
    cgltf_texture_view const& view = pbr.base_color_texture;
    if (view.texture != nullptr) {
        glb_check(view.texcoord == 0 && !view.has_transform, "texture UV transforms are unsupported");
        cgltf_texture const& texture = *view.texture;
        // The WebP image must be the texture's only source; a texture that also names an ordinary
        // fallback image is refused.
        glb_check(texture.image == nullptr && !texture.has_basisu && texture.basisu_image == nullptr &&
                      texture.has_webp && texture.webp_image != nullptr,
                  "native textures require embedded EXT_texture_webp images");
        // The index into the image table also fits model.textures, which is filled in the same
        // order. max_images keeps it within 16 signed bits.
        face.texture = static_cast<std::int16_t>(texture.webp_image - data.images);
    }
    return face;
}

// Compares the extras as text, not as JSON, so the marker must match byte for byte: an added space
// or a second key makes it unsupported. Absent or empty extras mean not hidden.
bool primitive_ghost_hidden(char const* extras)
{
    if (extras == nullptr || *extras == '\0') {
        return false;
    }
    glb_check(std::strcmp(extras, ghost_marker) == 0, "unsupported mesh primitive metadata");
    return true;
}

// Builds one mesh from primitives that share a vertex table. The vertices are read once, from the
// first primitive's accessors, and each primitive then adds its triangles with its own texture,
// colour and Ghost flag. Two primitives with 6 and 3 indices give three faces over the same
// vertices.
ModelContainer::Mesh convert_mesh(cgltf_mesh const& mesh, cgltf_data const& data)
{
    ModelContainer::Mesh out;
    out.name = glb_resource_name(mesh.name);
    glb_check(mesh.primitives_count >= 1 && mesh.primitives_count <= max_mesh_primitives &&
                  mesh.weights_count == 0,
              "invalid mesh primitive count or morph weights");
    cgltf_primitive const& first = mesh.primitives[0];
    cgltf_accessor const* const position =
        find_vertex_attribute(first, cgltf_attribute_type_position, cgltf_type_vec3);
    cgltf_accessor const* const normal =
        find_vertex_attribute(first, cgltf_attribute_type_normal, cgltf_type_vec3);
    cgltf_accessor const* const uv =
        find_vertex_attribute(first, cgltf_attribute_type_texcoord, cgltf_type_vec2);
    cgltf_accessor const* const ghost = find_ghost_positions(first);

    cgltf_size const count = position->count;
    glb_check(count >= 1 && count <= max_mesh_vertices && normal->count == count && uv->count == count,
              "invalid original16-bit mesh vertex count");
    // ghost_positions runs parallel to vertices, so a face's vertex index serves both. It stays
    // empty when the mesh has no Ghost positions.
    glb_check(ghost == nullptr || ghost->count == count,
              "Ghost positions must match the original vertex count");

    out.vertices.reserve(count);
    if (ghost != nullptr) {
        out.ghost_positions.reserve(count);
    }
    for (cgltf_size v = 0; v < count; ++v) {
        float p[3], n[3], t[2];
        glb_check(cgltf_accessor_read_float(position, v, p, 3) &&
                      cgltf_accessor_read_float(normal, v, n, 3) && cgltf_accessor_read_float(uv, v, t, 2),
                  "cannot read vertex attributes");
        glb_check(bounded(p, 3, max_coordinate), "invalid vertex position");
        // Normals are limited in size but need not have unit length; they are stored as read.
        glb_check(bounded(n, 3, max_coordinate), "invalid vertex normal");
        glb_check(bounded(t, 2, max_uv), "invalid vertex UV");
        out.vertices.push_back({p[0], p[1], p[2], n[0], n[1], n[2], t[0], t[1]});
        if (ghost != nullptr) {
            std::array<float, 3> g{};
            glb_check(cgltf_accessor_read_float(ghost, v, g.data(), 3), "cannot read Ghost positions");
            glb_check(bounded(g.data(), 3, max_coordinate), "invalid Ghost position");
            out.ghost_positions.push_back(g);
        }
    }

    for (cgltf_size p = 0; p < mesh.primitives_count; ++p) {
        cgltf_primitive const& primitive = mesh.primitives[p];
        glb_check(primitive.type == cgltf_primitive_type_triangles && primitive.targets_count == 0 &&
                      !primitive.has_draco_mesh_compression &&
                      primitive.attributes_count == (ghost ? 4u : 3u),
                  "native meshes require position/normal/UV triangles with optional Ghost positions");
        // Covers the first primitive as well, which must not carry attributes beyond the expected
        // ones.
        glb_check(shares_vertex_table(primitive, position, normal, uv, ghost),
                  "mesh primitives must share the original vertex table");
        cgltf_accessor const& indices = *primitive.indices;
        // The face total is tested against the faces already gathered, so the limit applies to the
        // whole mesh and not to each primitive.
        glb_check(indices.component_type == cgltf_component_type_r_16u && indices.type == cgltf_type_scalar &&
                      !indices.is_sparse && indices.count % 3 == 0 &&
                      out.faces.size() + indices.count / 3 <= max_mesh_faces,
                  "invalid original16-bit triangle index table");
        // A template for the primitive: the loop below fills in just the three vertex indices and
        // appends a copy for each triangle.
        ModelContainer::Face face = material_face(primitive, data);
        face.ghost_hidden = primitive_ghost_hidden(primitive.extras.data) ? 1 : 0;
        glb_check(!face.ghost_hidden || ghost != nullptr,
                  "Ghost interior faces require body-attached Ghost positions");
        for (cgltf_size k = 0; k < indices.count; k += 3) {
            for (cgltf_size c = 0; c < 3; ++c) {
                cgltf_size const index = cgltf_accessor_read_index(&indices, k + c);
                // The accessor check proved where the indices lie, not what they hold, so each
                // value is compared with the vertex count before it is narrowed to 16 bits.
                glb_check(index < count, "triangle vertex index out of range");
                face.vertex[c] = static_cast<std::uint16_t>(index);
            }
            out.faces.push_back(face);
        }
    }
    return out;
}

// Converts the node at `index`, keeping its place in the table. The transform must be given as a
// matrix, since separate translation, rotation and scale are not combined here.
ModelContainer::Node convert_node(cgltf_data const& data, cgltf_size index)
{
    cgltf_node const& node = data.nodes[index];
    glb_check(node.has_matrix && !node.has_translation && !node.has_rotation && !node.has_scale &&
                  node.skin == nullptr && node.weights_count == 0 && !node.has_mesh_gpu_instancing,
              "native nodes require original matrices without animation/instancing");
    ModelContainer::Node out;
    std::ptrdiff_t const parent = node.parent == nullptr ? -1 : node.parent - data.nodes;
    // A parent with a smaller index rules out cycles and self-parenting, and lets one forward pass
    // meet each parent before its children. A root has -1, which passes for index 0 too.
    glb_check(parent < static_cast<std::ptrdiff_t>(index), "node parent must precede child");
    out.parent = static_cast<std::int16_t>(parent);
    glb_check(bounded(node.matrix, 16, max_coordinate), "invalid original node matrix");
    std::copy(std::begin(node.matrix), std::end(node.matrix), out.matrix.begin());
    // Must come before the mesh test below, which reads the variants it fills in.
    parse_node_metadata(node.extras.data, out, data.meshes_count);
    if (node.mesh != nullptr) {
        auto const mesh = static_cast<std::uint16_t>(node.mesh - data.meshes);
        // The node's own mesh repeats variant 0, and the two must agree. A node without a mesh may
        // still list variants.
        glb_check(!out.variants.empty() && out.variants[0] == mesh,
                  "node mesh does not match its first damage binding");
    }
    return out;
}

} // namespace

// Its condition is evaluated before the call, so tests that guard one another have to be joined by
// && within one argument, or made in an earlier call. The message is assembled just on failure.
void glb_check(bool ok, char const* message)
{
    if (!ok) {
        throw std::runtime_error(std::string("GLB: ") + message);
    }
}

// The bytes have to stay in place during the call, as the document points into them. The returned
// model holds copies and does not depend on them afterwards.
ModelContainer parse_glb_model(std::span<std::uint8_t const> bytes)
{
    glb_check(bytes.size() >= min_file_size && bytes.size() <= max_file_size,
              "invalid bounded GLB file size");
    // The length in the header must equal the span's size, so both a truncated file and one with
    // bytes after its end are refused.
    glb_check(std::memcmp(bytes.data(), "glTF", 4) == 0 && load_u32(bytes.data() + 4) == 2 &&
                  load_u32(bytes.data() + 8) == bytes.size(),
              "expected complete GLB version2");

    // Declared before the document so that it is destroyed after it: releasing the document still
    // writes to the budget.
    Budget budget;
    cgltf_options options{};
    options.type = cgltf_file_type_glb;
    // A fixed size for the token array, which cgltf would otherwise find by a first pass over the
    // JSON. A file with more tokens fails to parse.
    options.json_token_count = json_token_limit;
    options.memory.alloc_func = glb_budget_alloc;
    options.memory.free_func = glb_budget_free;
    options.memory.user_data = &budget;
    cgltf_data* parsed = nullptr;
    cgltf_result const result = cgltf_parse(&options, bytes.data(), bytes.size(), &parsed);
    // Takes ownership on success alone; a failed parse leaves no document to free.
    Document const document{result == cgltf_result_success ? parsed : nullptr};
    glb_check(document != nullptr, "cannot parse GLB2 structure");
    cgltf_data& data = *document;

    check_counts(data);
    // Points the embedded buffer at the caller's bytes without a copy. This has to precede
    // check_buffer_views, which decodes from it, and the conversions that read through it. The
    // const_cast just suits cgltf's field type, as nothing here writes there.
    data.buffers[0].data = const_cast<void*>(data.bin);
    // Tells cgltf_free to leave these bytes alone, since they belong to the caller.
    data.buffers[0].data_free_method = cgltf_data_free_method_none;
    // Decoding comes before the accessor checks, so a bad bitstream is reported first and
    // validation finds the decoded indices in place.
    check_buffer_views(data, budget);
    check_accessors(data, bytes);
    check_geometry_totals(data);
    glb_check(cgltf_validate(&data) == cgltf_result_success, "invalid GLB accessor/resource bounds");

    ModelContainer model;
    // Images, meshes and nodes are each converted in table order with none left out, because faces
    // refer to textures, and nodes to meshes and parents, by index.
    for (cgltf_size i = 0; i < data.images_count; ++i) {
        model.textures.push_back(convert_image(data.images[i], data.buffers[0]));
    }
    for (cgltf_size i = 0; i < data.meshes_count; ++i) {
        model.meshes.push_back(convert_mesh(data.meshes[i], data));
    }
    for (cgltf_size i = 0; i < data.nodes_count; ++i) {
        model.nodes.push_back(convert_node(data, i));
    }
    model.trailing_zero = false;
    return model;
}

// Reads the whole file into memory and parses it. Failure to open is the one error that names the
// path; the others carry just the GLB message.
ModelContainer load_glb_model(std::filesystem::path const& path)
{
    // Opened at the end so that tellg gives the size.
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) {
        throw std::runtime_error("GLB: cannot open model " + display_path(path));
    }
    std::streamoff const size = stream.tellg();
    // Tested before the allocation. A failed tellg gives -1 and is refused, while an empty file
    // gets past this and fails the minimum size in parse_glb_model.
    glb_check(size >= 0 && static_cast<std::uint64_t>(size) <= max_file_size,
              "invalid bounded GLB file size");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(bytes.data()), size);
    // A file that became shorter after its size was taken gives a short read and is refused here.
    glb_check(stream && stream.gcount() == size, "cannot read GLB model");
    return parse_glb_model(bytes);
}

} // namespace varn
