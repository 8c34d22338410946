#pragma once

#include "data/model_container.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/json_value.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varn::test {

struct GlbOptions {
    // Vertex and index views compressed with meshoptimizer into buffer 0, with the declared
    // uncompressed bytes in a fallback buffer 1.
    bool meshopt = false;
    // With meshopt: index views in INDICES mode instead of TRIANGLES.
    bool index_sequence = false;
};

// A glTF document and the bytes of its buffer 0, to be spoiled by a test before packing.
struct GlbDocument {
    JsonValue json;
    Bytes bin;
};

// `model` in the shape the upgraded-model loader accepts: one image (embedded WebP through
// EXT_texture_webp) and one texture per model texture; per mesh, one view and accessor each for
// POSITION, NORMAL, TEXCOORD_0 and, with ghost positions, _VARN_GHOST_POSITION, shared by one
// primitive per run of faces with the same texture, colour and ghost marker (no material for
// untextured white faces); nodes with their matrix, extras varn_id_flags and varn_variants, the
// first variant's mesh and children lists from the parents; one scene of the roots. Every mesh
// needs a face and every texture WebP bytes.
GlbDocument glb_document(ModelContainer const& model, GlbOptions options = {});

// Appends `bytes` to buffer 0 at a 4-byte boundary and adds a plain view of them; returns its index.
std::size_t add_glb_view(GlbDocument& document, std::span<std::uint8_t const> bytes);

// Compresses `count` elements of `stride` bytes with meshoptimizer's encoder for `mode`
// ("ATTRIBUTES", "TRIANGLES" or "INDICES"; index elements are 2 or 4 bytes), appends them to
// buffer 0 and adds a view of the fallback buffer 1 (created when missing) that decodes from them;
// returns the view's index.
std::size_t add_glb_meshopt_view(GlbDocument& document, std::span<std::uint8_t const> bytes,
                                 std::size_t count, std::size_t stride, std::string_view mode);

// The GLB file: 12-byte header, JSON chunk padded with blanks, then (unless `with_bin` is false)
// the BIN chunk padded with zeros; `bin_padding` extra zero bytes are added to the BIN chunk.
Bytes glb_file(std::string_view json, std::span<std::uint8_t const> bin, bool with_bin = true,
               std::size_t bin_padding = 0);
Bytes glb_file(GlbDocument const& document);

} // namespace varn::test
