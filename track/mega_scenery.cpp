/*
 * Replaces scene textures and whole model families with upgraded ones from disk, keeping the
 * game's own geometry where a replacement is missing or refused. A replacement must match the
 * original's nodes, meshes and leading textures, because other data refers to them by index. Where
 * prepared world-space meshes exist, they are rebuilt from the new model. Everything is built and
 * checked aside before the originals are overwritten. A MegaScenePass carries the folder, track,
 * texture cache and counts through all calls.
 */
#include "track/mega_scenery.hpp"

#include "data/glb_model.hpp"
#include "data/image_decode.hpp"
#include "data/utf8_path.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace varn::scene {
namespace {

namespace fs = std::filesystem;

constexpr char const* structure_message =
    "Mega scenery must retain original nodes, transforms, IDs, variants, mesh names and texture prefix";

void require_structure(bool ok)
{
    if (!ok) {
        throw std::runtime_error(structure_message);
    }
}

void check_structure(ModelContainer const& original, ModelContainer const& upgraded)
{
    // The upgrade may add textures, but only after the original ones, whose names and positions
    // are checked below. Existing texture indices therefore keep their meaning.
    require_structure(upgraded.textures.size() >= original.textures.size());
    require_structure(upgraded.nodes.size() == original.nodes.size());
    for (std::size_t i = 0; i < original.nodes.size(); ++i) {
        ModelContainer::Node const& a = original.nodes[i];
        ModelContainer::Node const& b = upgraded.nodes[i];
        // Variants are compared as well because they index the mesh list, which has to keep its
        // size and order.
        require_structure(a.parent == b.parent && a.id_flags == b.id_flags && a.variants == b.variants);
    }
    require_structure(upgraded.meshes.size() == original.meshes.size());
    for (std::size_t i = 0; i < original.meshes.size(); ++i) {
        require_structure(upgraded.meshes[i].name == original.meshes[i].name);
    }
    for (std::size_t i = 0; i < original.textures.size(); ++i) {
        require_structure(upgraded.textures[i].name == original.textures[i].name);
    }
    // Exact equality, so a NaN never matches.
    for (std::size_t i = 0; i < original.nodes.size(); ++i) {
        for (std::size_t e = 0; e < 16; ++e) {
            require_structure(upgraded.nodes[i].matrix[e] == original.nodes[i].matrix[e]);
        }
    }
}

// Limits a texture coordinate to 0.02..0.99, so 0 becomes 0.02 and 1 becomes 0.99.
float clamp_coordinate(float value)
{
    // Written out so that a NaN stays as it is rather than taking a bound.
    if (value < 0.02f) {
        return 0.02f;
    }
    if (value > 0.99f) {
        return 0.99f;
    }
    return value;
}

// The prepared meshes of `old`, made again from the meshes of `upgraded`, each placed by its node's root.
// `node_map` turns a chunk's node into the node of `upgraded` that stands for it (empty: the same
// index); a chunk whose node has no counterpart keeps the game's prepared mesh.
Terrain rebuild_prepared(ModelContainer const& upgraded, Terrain const& old,
                         std::span<std::uint32_t const> node_map)
{
    std::vector<std::size_t> roots(upgraded.nodes.size(), 0);
    std::size_t root = 0;
    // Each node takes the latest parentless node at or before it as its root. This relies on every
    // root standing ahead of its descendants, with no other root between them.
    for (std::size_t i = 0; i < upgraded.nodes.size(); ++i) {
        if (upgraded.nodes[i].parent == -1) {
            root = i;
        }
        roots[i] = root;
    }
    std::vector<TerrainChunk> chunks;
    chunks.reserve(old.chunks.size());
    for (TerrainChunk const& before : old.chunks) {
        std::uint32_t node = before.node;
        if (!node_map.empty()) {
            // Nodes beyond the end of the map are treated like nodes marked no_actor.
            node = before.node < node_map.size() ? node_map[before.node] : PropResources::no_actor;
            if (node == PropResources::no_actor) {
                chunks.push_back(before);
                continue;
            }
        }
        // The tests run from node to variant to mesh, as each index is needed to reach the next.
        // Throwing here makes apply_family keep the original family.
        if (node >= upgraded.nodes.size() || before.variant >= upgraded.nodes[node].variants.size() ||
            upgraded.nodes[node].variants[before.variant] >= upgraded.meshes.size()) {
            throw std::runtime_error("Mega scenery prepared mesh refers to a missing mesh");
        }
        ModelContainer::Mesh const& mesh = upgraded.meshes[upgraded.nodes[node].variants[before.variant]];
        std::array<float, 16> const& m = upgraded.nodes[roots[node]].matrix;
        TerrainChunk chunk;
        // Node, variant and grid position come from the old chunk, so the rebuilt chunk still
        // stands for the same place and the unmapped node index.
        chunk.node = before.node;
        chunk.variant = before.variant;
        chunk.x = before.x;
        chunk.z = before.z;
        chunk.name = mesh.name;
        chunk.faces = mesh.faces;
        chunk.ghost_positions = mesh.ghost_positions;
        // The list needs one entry per face, since light_terrain_chunk rejects a different size.
        // Zero means no face gets the fixed grey.
        chunk.face_flags.assign(mesh.faces.size(), 0);
        chunk.vertices.reserve(mesh.vertices.size());
        for (ModelContainer::Vertex const& v : mesh.vertices) {
            // Points are row vectors times the root's matrix. Positions add the translation in
            // elements 12 to 14, while normals leave it out and are not rescaled to unit length.
            chunk.vertices.push_back(
                {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                 m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14], m[0] * v.nx + m[4] * v.ny + m[8] * v.nz,
                 m[1] * v.nx + m[5] * v.ny + m[9] * v.nz, m[2] * v.nx + m[6] * v.ny + m[10] * v.nz,
                 clamp_coordinate(v.u), clamp_coordinate(v.v)});
        }
        chunks.push_back(std::move(chunk));
    }
    Terrain rebuilt;
    rebuilt.chunks = std::move(chunks);
    rebuilt.textures = upgraded.textures;
    // Each old chunk yields exactly one new chunk in the same order, and the sectors are carried
    // over unchanged.
    rebuilt.sectors = old.sectors;
    return rebuilt;
}

} // namespace

MegaScenePass start_mega_scene_pass(fs::path const& mega_root, std::uint32_t track)
{
    MegaScenePass pass;
    pass.folder = mega_root / "scene";
    pass.cache.folder = pass.folder;
    pass.track = track;
    return pass;
}

namespace {

// Upgrades one family: first the textures in place, then the model if a usable file exists.
// Texture upgrade errors arise outside the try block and reach the caller, whereas a
// std::runtime_error from the model file is logged and the original geometry stays.
void apply_family(MegaScenePass& pass, ModelContainer& model, Terrain* prepared, std::string_view family,
                  std::span<std::uint8_t const> palette, std::span<std::uint32_t const> node_map)
{
    apply_mega_textures(pass.cache, model, palette);
    // The prepared meshes hold their own texture list, which must be upgraded separately in case
    // the model is not replaced.
    if (prepared != nullptr) {
        apply_mega_textures(pass.cache, *prepared, {});
    }
    if (model.nodes.empty()) {
        return;
    }
    fs::path const path = pass.folder / utf8_path("track-" + std::to_string(pass.track)) /
                          utf8_path(std::string(family) + ".glb");
    try {
        // A family without a file is normal and passes silently; the texture upgrades already made
        // are kept.
        if (!fs::exists(path)) {
            return;
        }
        ModelContainer upgraded = load_glb_model(path);
        check_structure(model, upgraded);
        for (ModelContainer::Texture const& texture : upgraded.textures) {
            // The decoded image is discarded. Decoding here lets a std::runtime_error from a bad
            // image refuse the family before anything is replaced.
            decode_model_texture(texture, {});
        }
        // An image named by CRC-32 wins over the file's own image at the same position.
        for (std::size_t j = 0; j < model.textures.size(); ++j) {
            if (model.textures[j].webp) {
                upgraded.textures[j] = model.textures[j];
            }
        }
        if (prepared != nullptr) {
            // Rebuilding can throw, so it finishes before either the prepared meshes or the model
            // is overwritten. The two are therefore replaced together or not at all.
            Terrain rebuilt = rebuild_prepared(upgraded, *prepared, node_map);
            *prepared = std::move(rebuilt);
        }
        model = std::move(upgraded);
        ++pass.families;
    } catch (std::runtime_error const& refused) {
        std::clog << "Mega scenery unavailable: " << display_path(path) << ": " << refused.what()
                  << "; using original geometry\n";
    }
}

} // namespace

void apply_mega_scenery_family(MegaScenePass& pass, ModelContainer& model, Terrain* prepared,
                               std::string_view family, std::span<std::uint8_t const> palette)
{
    apply_family(pass, model, prepared, family, palette, {});
}

void apply_mega_prop_family(MegaScenePass& pass, PropResources& props, std::string_view family)
{
    // Props keep their nodes, meshes and textures as separate fields, so they are moved into a
    // temporary model that apply_family can handle. Until put_back runs, those fields of `props`
    // are moved-from and must not be read.
    ModelContainer model;
    model.nodes = std::move(props.actors);
    model.meshes = std::move(props.meshes);
    model.textures = std::move(props.textures);
    model.trailing_zero = props.trailing_zero;
    auto put_back = [&] {
        props.actors = std::move(model.nodes);
        props.meshes = std::move(model.meshes);
        props.textures = std::move(model.textures);
        props.trailing_zero = model.trailing_zero;
    };
    try {
        // The prepared chunks name nodes in their own numbering, and node_actors maps these to the
        // actors that serve as the model's nodes.
        apply_family(pass, model, &props.prepared, family, {}, props.node_actors);
    } catch (...) {
        // Texture errors pass through here, and the props must get their data back before the
        // exception leaves.
        put_back();
        throw;
    }
    put_back();
}

void apply_mega_horizon_families(MegaScenePass& pass, HorizonContent& horizon)
{
    // Both families share horizon.palette, which stays empty unless complete_horizon_palette has
    // filled it beforehand.
    apply_mega_scenery_family(pass, horizon.moving_model, nullptr, "moving", horizon.palette);
    apply_mega_scenery_family(pass, horizon.rotorcraft_model, nullptr, "rotorcraft", horizon.palette);
}

void write_mega_scene_summary(MegaScenePass const& pass)
{
    // Nothing is written when the pass neither replaced a family nor loaded a texture.
    if (pass.families != 0 || pass.cache.loaded != 0) {
        std::clog << "Mega scene: " << pass.families << " model families, " << pass.cache.loaded
                  << " shared WebP textures\n";
    }
}

} // namespace varn::scene
