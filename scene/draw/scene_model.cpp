/*
 * Turns one loaded model container into what the draw needs: cached meshes and textures, livery
 * and lamp data for cars, and node orders. The SceneModel constructor does the work in one pass,
 * and its two larger helpers fill fields of the object under construction, so they depend on what
 * was set before their call. Texture-indexed vectors run parallel to model.textures and
 * node-indexed ones to model.nodes. Lamps are gathered before textures because they decide which
 * textures also need a red or white glow.
 */
#include "scene/draw/scene_model.hpp"

#include "track/model_node_kind.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::scene {
namespace {

bool is_list_texture(ModelContainer::Texture const& texture)
{
    return texture.name == "ListA" || texture.name == "ListB";
}

// Works in two passes. The first widens a low/high pair over the v of the corners that sample a
// list texture on a list panel, across all variant meshes; the second replaces the result of
// non-WebP textures by the fixed row of the car. A measured range thus survives for WebP textures
// only; for the others it just tells that the texture is in use. list_ranges must already hold one
// entry per texture.
void measure_list_ranges(SceneModel& out, std::uint32_t render_id)
{
    ModelContainer const& model = out.model;
    for (ModelContainer::Node const& node : model.nodes) {
        if (!car_node::is_list_panel(node_kind(node))) {
            continue;
        }
        for (std::uint16_t reference : node.variants) {
            // 0xFFFF marks a variant slot without a mesh and must not reach the lookup below.
            if (reference == 0xFFFF) {
                continue;
            }
            ModelContainer::Mesh const& mesh = model.meshes.at(reference);
            for (ModelContainer::Face const& face : mesh.faces) {
                if (face.texture < 0 ||
                    !is_list_texture(model.textures.at(static_cast<std::size_t>(face.texture)))) {
                    continue;
                }
                ListRange& range = out.list_ranges.at(static_cast<std::size_t>(face.texture));
                for (std::uint16_t corner : face.vertex) {
                    float const v = mesh.vertices.at(corner).v;
                    // The first corner sets both ends. Widening the default 0..0 instead would
                    // drag low down to 0: corners at 0.4 and 0.5 must give 0.4..0.5, not 0..0.5.
                    if (range.valid == 0) {
                        range = {v, v, 1};
                    } else {
                        range.low = std::min(range.low, v);
                        range.high = std::max(range.high, v);
                    }
                }
            }
        }
    }
    // Game textures hold one row of height 1/8 per identity; identity 10 shares the row of 2.
    float const start = render_id == 10 ? 0.25f : static_cast<float>(render_id) * 0.125f;
    // Identity 3 gives 0.375..0.5 and identity 7 gives 0.875..1. The caller keeps 8 and 9 out,
    // whose rows would start at 1 or beyond.
    for (std::size_t i = 0; i < out.list_ranges.size(); ++i) {
        if (out.list_ranges[i].valid != 0 && !model.textures[i].webp) {
            out.list_ranges[i] = {start, start + 0.125f, 1};
        }
    }
}

// Relies on parents standing before their children, which lets the first loop take root and wheel
// flag from the parent's finished entry. The check rejects a node that names itself or a later
// one, so no cycle can reach the walk. Parents -1, 0, 0, 1 give the order 0, 1, 3, 2.
void build_hierarchy(SceneModel& out, bool ghost)
{
    std::vector<ModelContainer::Node> const& nodes = out.model.nodes;
    std::size_t const count = nodes.size();
    out.node_root.resize(count);
    out.root_subtree.resize(count);
    out.wheel_subtree.assign(count, false);
    std::vector<std::vector<std::uint32_t>> children(count);
    for (std::size_t j = 0; j < count; ++j) {
        int const parent = nodes[j].parent;
        if (parent < -1 || parent >= static_cast<int>(j)) {
            throw std::runtime_error("Scene model parent must precede child");
        }
        out.node_root[j] = parent == -1 ? static_cast<std::uint32_t>(j) : out.node_root[parent];
        // A wheel node takes the ghost flag itself and the nodes below inherit it, so without
        // ghost positions nothing is marked.
        out.wheel_subtree[j] =
            car_node::is_wheel(node_kind(nodes[j])) ? ghost : parent != -1 && out.wheel_subtree[parent];
        if (parent >= 0) {
            children[parent].push_back(static_cast<std::uint32_t>(j));
        }
    }
    std::vector<std::uint32_t> stack;
    // Roots are pushed last to first, and children likewise below, so that popping visits them in
    // ascending index order.
    for (std::size_t j = count; j-- > 0;) {
        if (nodes[j].parent == -1) {
            stack.push_back(static_cast<std::uint32_t>(j));
        }
    }
    out.node_order.reserve(count);
    while (!stack.empty()) {
        std::uint32_t const n = stack.back();
        stack.pop_back();
        out.node_order.push_back(n);
        out.root_subtree[out.node_root[n]].push_back(n);
        for (auto child = children[n].rbegin(); child != children[n].rend(); ++child) {
            stack.push_back(*child);
        }
    }
}

} // namespace

SceneModel::SceneModel(ModelTextures& texture_cache, ModelMeshes& mesh_cache, ModelSource source,
                       std::span<std::uint8_t const> palette, std::uint32_t render_id, bool car,
                       bool with_lamps, bool on_demand_names)
    : model(std::move(source))
{
    meshes.reserve(model.meshes.size());
    for (ModelContainer::Mesh const& mesh : model.meshes) {
        meshes.push_back(make_resident_mesh(mesh, mesh_cache));
    }
    // Ghost positions count for cars only; in another model they neither mark wheels nor clear
    // legacy.
    bool const ghost =
        car && std::any_of(model.meshes.begin(), model.meshes.end(),
                           [](ModelContainer::Mesh const& m) { return !m.ghost_positions.empty(); });
    legacy = !ghost && std::none_of(model.textures.begin(), model.textures.end(),
                                    [](ModelContainer::Texture const& t) { return t.webp; });
    if (car) {
        texture_variants = find_livery_texture(model, render_id);
        if (with_lamps) {
            lamps = build_car_lamp_models(model, render_id);
        }
    }

    std::size_t const texture_count = model.textures.size();
    list_ranges.assign(texture_count, ListRange{});
    if (car && (render_id <= 7 || render_id == 10)) {
        measure_list_ranges(*this, render_id);
    }

    std::vector<bool> red_marks(texture_count, false);
    std::vector<bool> white_marks(texture_count, false);
    if (!lamps.empty()) {
        red_emission.resize(texture_count);
        white_emission.resize(texture_count);
        for (CarLampModelTriangle const& piece : lamps) {
            // Both lamp states are resolved because each may select a different texture, and the
            // glow has to be acquired now for either. A negative result means that there is no
            // texture to mark.
            for (bool state : {false, true}) {
                std::int16_t const t = texture_variants.select(piece.node_value, piece.texture, state, true);
                if (t < 0) {
                    continue;
                }
                if (static_cast<std::size_t>(t) >= texture_count) {
                    throw std::out_of_range("Car lamp piece names a texture the model lacks");
                }
                (piece.lamp_set == 0 ? red_marks : white_marks)[static_cast<std::size_t>(t)] = true;
            }
        }
    }

    ModelTextures::Names const names =
        on_demand_names ? ModelTextures::Names::on_demand : ModelTextures::Names::scene;
    textures.reserve(texture_count);
    for (std::size_t i = 0; i < texture_count; ++i) {
        ModelContainer::Texture const& texture = model.textures[i];
        bool const red = red_marks[i];
        bool const white = white_marks[i];
        ModelTexture record;
        // Only named game textures go through the name table; WebP and unnamed ones are acquired
        // directly.
        if (texture.webp || texture.name.empty()) {
            record = texture_cache.acquire(texture, palette, texture.webp, red, white);
        } else {
            record = texture_cache.acquire_by_name(names, texture, palette, red, white);
            // A name learnt without lamp forms still lends a lamp its glow from this model's bytes.
            if ((red && record.red_emission == nullptr) || (white && record.white_emission == nullptr)) {
                ModelTexture const lit = texture_cache.acquire(texture, palette, false, red, white);
                record.red_emission = record.red_emission != nullptr ? record.red_emission : lit.red_emission;
                record.white_emission =
                    record.white_emission != nullptr ? record.white_emission : lit.white_emission;
            }
        }
        textures.push_back(record.texture);
        mipmapped.push_back(record.levels > 1);
        indexed.push_back(record.indexed);
        // A mark exists only when there are lamps, and then both emission vectors have been sized,
        // so these writes stay in range. Unmarked entries stay null.
        if (red) {
            red_emission[i] = record.red_emission;
        }
        if (white) {
            white_emission[i] = record.white_emission;
        }
    }

    if (!model.nodes.empty()) {
        build_hierarchy(*this, ghost);
    }
}

} // namespace varn::scene
