/*
 * Turns the visible nodes of a model into GPU instances and draw batches appended to a frame, and
 * offers smaller helpers that append loose triangles and lines. add_model_frame takes world
 * matrices and hidden flags from the selection cache, walks the draw order, chooses one mesh per
 * node and hands it to add_node_ranges. There each texture range is first resolved into a
 * RangeLook, from which both the instance flags and the texture binding are derived. One node
 * index addresses the nodes, matrices, hidden flags and mesh choices alike, so those lists must
 * have the same length and order.
 */
#include "scene/draw/model_frame.hpp"

#include "data/fixed_point_float.hpp"
#include "scene/draw/car_damage.hpp"
#include "scene/effects/effect_drawing.hpp"
#include "track/model_node_kind.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace varn::scene {
namespace {

constexpr std::uint32_t flagged_root = 0x20000000u;
constexpr std::uint64_t instance_limit = 4294967294ull;

// Judges by the mesh of the first variant only, so the answer stays the same whichever damage
// variant is drawn. A node without variants, or whose first variant lies outside the mesh list,
// counts as no dashboard.
bool dashboard_node(SceneModel const& model, ModelContainer::Node const& node)
{
    if (node.variants.empty() || node.variants[0] >= model.model.meshes.size()) {
        return false;
    }
    std::string const& name = model.model.meshes[node.variants[0]].name;
    return name.size() > 3 && name.compare(0, 4, "DASH") == 0;
}

} // namespace

SceneVertex transform_scene_vertex(SceneVertex const& v, std::array<float, 16> const& m)
{
    SceneVertex out = v;
    // The vector multiplies from the left, so m[12] to m[14] hold the translation: (1, 2, 3)
    // through an identity moved by (10, 0, 0) gives (11, 2, 3). The fourth column is not read and
    // there is no divide by w, so the matrix must be affine.
    out.x = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
    out.y = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
    out.z = v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14];
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)) {
        throw std::runtime_error("Scene transformed position is not finite");
    }
    // u and v come unchanged from the input, so this checks the caller's vertex and not the
    // matrix.
    if (!std::isfinite(out.u) || !std::isfinite(out.v)) {
        throw std::runtime_error("Scene texture coordinates are not finite");
    }
    return out;
}

gpu::WorldProjection checked_world_projection(CameraView const& view)
{
    view.validate();
    return view.world_projection();
}

void add_scene_triangle(gpu::Frame& frame, SceneVertex const& a, SceneVertex const& b, SceneVertex const& c,
                        gpu::WorldProjection const& projection, gpu::TextureBinding const& binding)
{
    gpu::DynamicVertex const corners[3] = {a.dynamic(), b.dynamic(), c.dynamic()};
    frame.add_world_triangle(corners, projection, binding);
}

void add_blended_world_triangle(gpu::Frame& frame, SDL_GPUTexture* texture,
                                std::span<SceneVertex const> corners, gpu::WorldProjection const& projection,
                                std::size_t i0, std::size_t i1, std::size_t i2)
{
    // Indexing a span does no bounds check of its own, so all three corners are tested before the
    // first is read.
    if (i0 >= corners.size() || i1 >= corners.size() || i2 >= corners.size()) {
        throw std::out_of_range("Scene triangle corner is outside its list");
    }
    gpu::TextureBinding binding;
    binding.texture = texture;
    binding.blend = 1;
    binding.depth_write = 1;
    binding.linear_filter = 1; // the WebP flag
    binding.clamp = 1;         // the colour-key flag
    add_scene_triangle(frame, corners[i0], corners[i1], corners[i2], projection, binding);
}

void add_world_lines(gpu::Frame& frame, std::span<WorldLine const> lines, CameraView const& view)
{
    // Taken once for all lines and before the loop, so an invalid view throws before any line is
    // appended, even for an empty list.
    gpu::WorldProjection const projection = checked_world_projection(view);
    gpu::TextureBinding const binding = world_line_state();
    for (WorldLine const& line : lines) {
        gpu::DynamicVertex ends[2];
        ends[0].x = q16_to_float(line.second[0]);
        ends[0].y = q16_to_float(line.second[1]);
        ends[0].z = q16_to_float(line.second[2]);
        ends[0].colour = gpu::vertex_colour(line.colour);
        ends[1].x = q16_to_float(line.first[0]);
        ends[1].y = q16_to_float(line.first[1]);
        ends[1].z = q16_to_float(line.first[2]);
        // The mask clears the top byte, the alpha, and keeps the rest: 0xFFFFFFFF becomes
        // 0x00FFFFFF. Both ends thus share one colour and only the alpha fades along the line.
        ends[1].colour = gpu::vertex_colour(line.colour & 0x00FFFFFFu);
        frame.add_dynamic_world_line(ends, projection, binding);
    }
}

gpu::ModelInstance lit_instance(Lighting const& lighting)
{
    gpu::ModelInstance instance;
    // Only a starting value: range_instance replaces the transform for each model range.
    instance.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    instance.lighting = {lighting.direction[0], lighting.direction[1], lighting.direction[2],
                         lighting.intensity};
    instance.levels = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2]};
    // The first two words are the start and the width of a range, here 0 and 1; range_instance
    // overwrites them for a name panel.
    instance.extra = {0.0f, 1.0f, 0.0f, 0.0f};
    return instance;
}

void add_instance_draw(gpu::Frame& frame, gpu::ModelInstance const& instance,
                       gpu::TextureBinding const& binding, ResidentRange const& range,
                       std::shared_ptr<gpu::WorldMesh> const& mesh, std::uint32_t projection)
{
    // The instance goes in before the draw is built, because the draw refers to it by the last
    // index: with 5 instances already present the new one gets index 5.
    frame.instances.push_back(instance);
    gpu::DrawBatch draw;
    draw.binding = binding;
    draw.first = range.first;
    draw.count = range.count;
    draw.mesh = mesh;
    draw.projection = projection;
    draw.first_instance = static_cast<std::int32_t>(frame.instances.size() - 1);
    draw.instance_count = 1;
    frame.draws.push_back(std::move(draw));
}

namespace {

// The model instance flags the world vertex program reads.
constexpr std::uint32_t instance_background = 1;
constexpr std::uint32_t instance_ghost = 2;
// Set only together with instance_ghost, so a ghost's wheel node carries 2 | 4 = 6.
constexpr std::uint32_t instance_ghost_wheel = 4;
constexpr std::uint32_t instance_name_panel = 8;
constexpr std::uint32_t instance_untextured_legacy = 32;

// The nodes drawn in order: the model's, or one root's tree; null for a root outside the model.
std::vector<std::uint32_t> const* drawn_order(SceneModel const& model, ModelFrameOptions const& options)
{
    if (!options.subtree) {
        return &model.node_order;
    }
    // An unknown root yields null, which makes add_model_frame append nothing instead of throwing.
    // Otherwise the result points into the model and is not a copy.
    if (*options.subtree >= model.root_subtree.size()) {
        return nullptr;
    }
    return &model.root_subtree[*options.subtree];
}

CameraView seen_view(CameraView const& view, bool background)
{
    CameraView seen = view;
    if (background) {
        // The depth mapping follows the far plane to infinity too (far / (far - near) -> 1,
        // -near * far / (far - near) -> -near): with the view's own factors the depth clip would
        // still cut the horizon at the view's far distance.
        seen.projection.far = std::numeric_limits<float>::max();
        // The resulting depth is 1 - near / z: with near 1, z = 1 maps to 0 and z = 1000 to 0.999,
        // so it approaches 1 without reaching it at any finite distance.
        seen.projection.depth_scale = 1.0f;
        seen.projection.depth_offset = -seen.projection.near;
    }
    return seen;
}

bool node_skipped(SceneModel const& model, NodeSelection const& selection, std::uint32_t n,
                  ModelFrameOptions const& options)
{
    std::vector<ModelContainer::Node> const& nodes = model.model.nodes;
    // The flag is read from the root of the node's tree, so one flagged root drops the whole tree
    // while a flag on an inner node has no effect here. The test for empty variants must stay
    // ahead of the mesh lookup, whose variants.at would throw for such a node.
    return selection.hidden[n] || (options.single_node && *options.single_node != n) ||
           (options.skip_flagged_roots && (nodes[model.node_root[n]].id_flags & flagged_root) != 0) ||
           nodes[n].variants.empty();
}

// The node's mesh variant: the published one, the car's damage level, or the given selection;
// none where the published choice says the node is not drawn.
std::optional<std::size_t> mesh_slot(ModelContainer::Node const& node, std::uint32_t n,
                                     ModelFrameOptions const& options)
{
    // The sources are tried in order of precedence: published meshes, then car damage, then the
    // caller's selection, then variant 0. With a car present the caller's selection is therefore
    // not consulted.
    CarPresentation const* car = options.car;
    if (car != nullptr && car->published && !car->published->node_meshes.empty()) {
        // Indexed without a check: this relies on NodeSelectionCache::select, which throws when a
        // non-empty published list does not have one entry per node.
        std::uint16_t const entry = car->published->node_meshes[n];
        // The entry is a signed 16-bit number held unsigned: 0xFFFF stands for -1 and hides the
        // node, while 2 picks its third variant.
        if (entry >= 0x8000) {
            return std::nullopt; // negative: not drawn
        }
        return entry;
    }
    if (car != nullptr) {
        // The buffer holds 17 levels, so the car's damage list must not be longer.
        std::uint8_t levels[17];
        std::copy(car->damage.begin(), car->damage.end(), levels);
        return car_mesh_damage_variant(static_cast<int>(node.id_flags), levels);
    }
    if (!options.mesh_selection.empty()) {
        // add_model_frame has compared the size with the node count before any node gets here.
        return options.mesh_selection[n];
    }
    return 0;
}

// What one texture range of a node draws with.
struct RangeLook {
    std::int16_t own = -1;  // the range's own texture, -1 for none
    // Decides which texture is bound, whereas the list range and the untextured flag go by the
    // range's own index.
    std::int16_t used = -1; // after the texture variants
    ListRange list;
    bool name_panel = false;
    SDL_GPUTexture* texture = nullptr;
    bool webp = false;
    bool mipmapped = false;
    bool indexed = false;
};

RangeLook range_look(SceneModel const& model, ModelContainer::Node const& node, ResidentRange const& range,
                     ModelFrameOptions const& options)
{
    RangeLook look;
    look.own = range.texture == 0xFFFF ? std::int16_t{-1} : static_cast<std::int16_t>(range.texture);
    // Without a car the texture variants count as enabled; a car can switch them off.
    bool const enabled = options.car == nullptr || options.car->mesh_variants_enabled != 0;
    look.used = model.texture_variants.select(node.id_flags, look.own, options.variant_state != 0, enabled);
    if (look.own >= 0 && static_cast<std::size_t>(look.own) < model.list_ranges.size()) {
        look.list = model.list_ranges[static_cast<std::size_t>(look.own)];
    }
    // Requiring high above low keeps the width computed in range_instance positive. A range that
    // fails any of these tests is drawn with its ordinary texture.
    look.name_panel = options.name_texture != nullptr && car_node::is_list_panel(node_kind(node)) &&
                      look.list.valid != 0 && look.list.high > look.list.low;
    if (look.name_panel) {
        // The name texture replaces the model's, and the webp, mipmapped and indexed marks stay
        // false because they describe the model's textures.
        look.texture = options.name_texture;
    } else if (look.used >= 0) {
        // One index reads four lists, so they must run parallel.
        auto const t = static_cast<std::size_t>(look.used);
        look.texture = model.textures.at(t).get();
        look.webp = model.model.textures.at(t).webp;
        look.mipmapped = model.mipmapped.at(t);
        look.indexed = model.indexed.at(t);
    }
    return look;
}

gpu::ModelInstance range_instance(gpu::ModelInstance const& lit, std::array<float, 16> const& transform,
                                  SceneModel const& model, std::uint32_t n, RangeLook const& look,
                                  ModelFrameOptions const& options)
{
    // Works on a copy, so flags and extra words set for one range do not carry over to the next.
    gpu::ModelInstance instance = lit;
    instance.transform = transform;
    std::uint32_t flags = 0;
    if (options.background) {
        flags |= instance_background;
    }
    if (options.ghost) {
        flags |= instance_ghost;
        // The wheel list may be shorter than the node list; nodes past its end count as no wheel.
        if (n < model.wheel_subtree.size() && model.wheel_subtree[n]) {
            flags |= instance_ghost_wheel;
        }
    }
    if (look.name_panel) {
        flags |= instance_name_panel;
        // Start and width, not start and end: a list range from 0.25 to 0.75 is stored as 0.25 and
        // 0.5.
        instance.extra = {look.list.low, look.list.high - look.list.low, 0.0f, 0.0f};
    }
    // Tests the range's own texture, so the flag stays set even when a texture variant supplies
    // one to draw.
    if (look.own < 0 && model.legacy) {
        flags |= instance_untextured_legacy;
    }
    instance.flags = flags;
    return instance;
}

// Derives the whole draw state from the look, the options and the dashboard mark. On an ordinary
// node outside the background, a WebP texture gets linear filtering, no clamp and a fragment value
// of 0.5, while any other texture gets no linear filtering, clamping and 0.
gpu::TextureBinding range_binding(RangeLook const& look, ModelFrameOptions const& options, bool dashboard)
{
    bool const present = look.texture != nullptr;
    // A name panel at detail4 is the one look that is blended without being a ghost.
    bool const panel4 = look.name_panel && options.detail4;
    bool const webp = look.webp;
    bool const name_panel = look.name_panel;
    gpu::TextureBinding binding;
    binding.texture = look.texture;
    // The sky is drawn at the far end of the depth range, where nothing else was drawn.
    binding.depth_test = !dashboard ? 1 : 0;
    binding.depth_far = options.background ? 1 : 0;
    binding.blend = options.ghost || panel4 ? 1 : 0;
    binding.alpha_test = present && !options.background ? 1 : 0;
    // Dashboards and the background leave the stored depth as it was, so they do not block what is
    // drawn after them.
    binding.depth_write = dashboard || options.background ? 0 : 1;
    binding.linear_filter = panel4 || (!name_panel && webp) ? 1 : 0;
    binding.clamp = panel4 ? 1 : (present && !webp && !panel4 ? 1 : 0);
    binding.fragment_value = webp && !panel4 && !options.background && !name_panel ? 0.5f : 0.0f;
    // Looks at the texture after the variants; a name panel gets neither mipmaps nor anisotropy.
    binding.mipmapped = !name_panel && look.used >= 0 && look.mipmapped ? 1 : 0;
    binding.anisotropy = binding.mipmapped;
    binding.indexed_point = !name_panel && look.used >= 0 && look.indexed ? 1 : 0;
    // The counterpart of panel4: a name panel uses either this or linear_filter, depending on
    // detail4.
    binding.indexed_linear = name_panel && !options.detail4 ? 1 : 0;
    return binding;
}

// One instance and one draw per texture range of the node's mesh.
void add_node_ranges(gpu::Frame& frame, SceneModel const& model, std::uint32_t n,
                     ResidentMesh const& resident, std::uint32_t projection,
                     std::array<float, 16> const& transform, gpu::ModelInstance const& lit,
                     ModelFrameOptions const& options)
{
    ModelContainer::Node const& node = model.model.nodes[n];
    bool const dashboard = dashboard_node(model, node);
    for (ResidentRange const& range : resident.ranges) {
        RangeLook const look = range_look(model, node, range, options);
        gpu::ModelInstance const instance = range_instance(lit, transform, model, n, look, options);
        if (frame.instances.size() >= instance_limit) {
            throw std::runtime_error("Model frame exceeds GPU instance capacity");
        }
        add_instance_draw(frame, instance, range_binding(look, options, dashboard), range, resident.mesh,
                          projection);
    }
}

} // namespace

void add_model_frame(gpu::Frame& frame, NodeSelectionCache& selections, SceneModel const& model,
                     std::array<float, 16> const& transform, CameraView const& view, Lighting const& lighting,
                     ModelFrameOptions const& options)
{
    std::vector<ModelContainer::Node> const& nodes = model.model.nodes;
    // Checked before anything is appended, because mesh_slot later indexes the list by node
    // without a test.
    if (!options.mesh_selection.empty() && options.mesh_selection.size() != nodes.size()) {
        throw std::runtime_error("Scene mesh selection must match its model nodes");
    }
    // The reference points into the cache and is valid until the next select call, so nothing in
    // the loop below may call select.
    NodeSelection const& selection =
        selections.select(model, transform, options.car, options.poses, options.detail_family, options.view4);
    std::vector<std::uint32_t> const* const order = drawn_order(model, options);
    if (order == nullptr) {
        return;
    }
    CameraView const seen = seen_view(view, options.background);
    gpu::ModelInstance const lit = lit_instance(lighting);
    for (std::uint32_t n : *order) {
        if (node_skipped(model, selection, n, options)) {
            continue;
        }
        std::optional<std::size_t> const slot = mesh_slot(nodes[n], n, options);
        if (!slot) {
            continue;
        }
        // at() turns a damage level, published entry or selected index beyond the node's variants
        // into std::out_of_range.
        std::uint16_t const mesh_id = nodes[n].variants.at(*slot);
        // 0xFFFF marks a variant without a mesh. The node is left out before it takes a projection
        // or reaches the mesh lookup.
        if (mesh_id == 0xFFFF) {
            continue;
        }
        ResidentMesh const& resident = model.meshes.at(mesh_id);
        // Every drawn node takes a projection, even one of a mesh without ranges.
        std::uint32_t const projection = frame.add_world_projection(seen.world_projection());
        add_node_ranges(frame, model, n, resident, projection, selection.matrices[n], lit, options);
    }
}

} // namespace varn::scene
