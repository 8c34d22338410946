/*
 * Turns the container of a prop family into actors, meshes and placed instances, and animates the
 * cloths of flags. The node section is checked on the raw bytes and patched in a copy for the
 * general model reader; the parents as stored are then used to build the actor table, from which
 * the instances are collected. FlagAnimation works on the finished table and keeps one variant
 * byte per actor. A separate helper re-centres the door meshes of one garage model.
 */
#include "track/prop_resources.hpp"

#include "data/byte_reader.hpp"
#include "data/static_model.hpp"
#include "track/model_node_kind.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace varn::scene {
namespace {

// Indexed by the family kind: cones 30, posts 30, signs 50, flags 40.
constexpr std::array<std::size_t, 4> instance_capacity{30, 30, 50, 40};
// On a root, this bit keeps the root and the children that follow it out of the actor table.
constexpr std::uint32_t static_group_flag = 0x20000000u;
constexpr std::uint32_t cloth_id = 1;

[[noreturn]] void fail(char const* message)
{
    throw std::runtime_error(message);
}

// An empty family is a 36-byte container whose node count and the two fields after it are zero and
// whose offsets point directly behind the header.
bool is_empty_family(ByteReader const& in)
{
    return in.size() == 36 && in.u16(12) == 0 && in.u16(14) == 0 && in.u16(16) == 0 && in.u32(24) == 32 &&
           in.u32(28) == 32;
}

// Checks the node section and returns the parents as stored; the copy gets, for every node whose
// parent does not precede it, the latest root as its parent, so that the model reader accepts it.
std::vector<std::int16_t> walk_nodes(ByteReader const& in, std::vector<std::uint8_t>& copy)
{
    std::uint64_t const mesh_offset = in.u32(24);
    std::uint16_t const count = in.u16(12);
    std::vector<std::int16_t> parents;
    parents.reserve(count);
    std::int16_t latest_root = -1;
    std::uint64_t at = 32;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The first comparison must precede the subtraction, which is unsigned and would wrap if
        // the walk had passed the mesh section.
        if (at > mesh_offset || mesh_offset - at < 80 || in.size() - at < 80) {
            fail("Props: truncated original node section");
        }
        std::uint64_t const size = in.u32(at);
        // A node takes 80 bytes plus two for each unit of the byte at offset 76, rounded up to a
        // multiple of four: 3 gives 89 & ~3 = 88, and 0 gives 80.
        std::uint64_t const expected = (2u * in.u8(at + 76) + 83u) & ~3u;
        if (size != expected || size > mesh_offset - at || size > in.size() - at) {
            fail("Props: invalid original node size");
        }
        std::int16_t const parent = in.i16(at + 4);
        if (parent < -1) {
            fail("Props: parent precedes owned archive actor table");
        }
        if (i == 0 && parent != -1) {
            fail("Props: unresolved parent has no preceding owned root");
        }
        // Recorded before any patching, because build_actors reads this number as an index into
        // the actor table and not into the nodes.
        parents.push_back(parent);
        if (parent == -1) {
            latest_root = static_cast<std::int16_t>(i);
        } else if (parent >= static_cast<std::int32_t>(i)) {
            // The first node is known to be a root, so latest_root is valid here. Its index is
            // written low byte first over the parent field.
            auto const patched = static_cast<std::uint16_t>(latest_root);
            copy[at + 4] = static_cast<std::uint8_t>(patched & 0xFF);
            copy[at + 5] = static_cast<std::uint8_t>(patched >> 8);
        }
        at += size;
    }
    // The nodes must fill the section exactly; a gap before the meshes is refused.
    if (at != mesh_offset) {
        fail("Props: unaccounted original node bytes");
    }
    return parents;
}

// Numbers the kept nodes as actors and records which actor stands for each node. Suppose node 0 is
// a static root with child 1, and node 2 is an ordinary root followed by node 3 with stored parent
// 0. Nodes 0 and 1 are left out, node 2 becomes actor 0 and node 3 becomes actor 1 below it.
std::vector<ModelContainer::Node> build_actors(std::vector<ModelContainer::Node> const& nodes,
                                               std::vector<std::int16_t> const& parents,
                                               std::vector<std::uint32_t>& node_actors)
{
    std::vector<ModelContainer::Node> actors;
    node_actors.assign(nodes.size(), PropResources::no_actor);
    bool previous_in_actor = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ModelContainer::Node const& node = nodes[i];
        std::int16_t const parent = parents[i];
        if (parent == -1) {
            // The choice made at a root holds for the nodes after it until the next root.
            previous_in_actor = (node.id_flags & static_group_flag) == 0;
            if (previous_in_actor) {
                node_actors[i] = static_cast<std::uint32_t>(actors.size());
                actors.push_back(node);
                actors.back().parent = -1;
            }
            continue;
        }
        if (!previous_in_actor) {
            continue;
        }
        // Accepting only parents already in the table keeps each parent before its children.
        if (static_cast<std::size_t>(parent) < actors.size()) {
            node_actors[i] = static_cast<std::uint32_t>(actors.size());
            actors.push_back(node);
            actors.back().parent = parent;
        } else if (actors.empty()) {
            fail("Props: unresolved parent has no preceding owned actor");
        } else {
            // The child's variants replace the last actor's: the child now stands for it.
            auto const last_index = static_cast<std::uint32_t>(actors.size() - 1);
            // A parent beyond the table adds no actor: with two actors and a stored parent of 5,
            // the node is folded into actor 1. Nodes mapped to that actor must be released first,
            // since their variants no longer match it.
            std::replace(node_actors.begin(), node_actors.end(), last_index, PropResources::no_actor);
            node_actors[i] = last_index;
            ModelContainer::Node& last = actors.back();
            last.matrix = node.matrix;
            last.variants = node.variants;
            // The last actor keeps its parent and its flag byte; only the kind changes.
            last.id_flags = with_node_kind(last.id_flags, node_kind(node));
        }
    }
    return actors;
}

// Places one instance per root that stands for an object, up to the capacity of the kind, and
// finds the cloth of each flag.
std::vector<std::pair<std::uint32_t, std::uint32_t>>
collect_instances(std::vector<ModelContainer::Node> const& actors, std::uint32_t kind)
{
    std::vector<std::vector<std::uint32_t>> children(actors.size());
    std::vector<std::uint32_t> roots;
    for (std::uint32_t a = 0; a < actors.size(); ++a) {
        if (actors[a].parent == -1) {
            roots.push_back(a);
        } else {
            children[static_cast<std::size_t>(actors[a].parent)].push_back(a);
        }
    }
    // The first id-1 actor below `root`, depth first with children in order.
    auto const find_cloth = [&](std::uint32_t root) {
        // Children are pushed in reverse so that the first child is on top of the stack and is
        // visited first.
        std::vector<std::uint32_t> pending(children[root].rbegin(), children[root].rend());
        while (!pending.empty()) {
            std::uint32_t const actor = pending.back();
            pending.pop_back();
            if (node_kind(actors[actor]) == cloth_id) {
                return actor;
            }
            pending.insert(pending.end(), children[actor].rbegin(), children[actor].rend());
        }
        return PropResources::no_actor;
    };

    std::vector<std::pair<std::uint32_t, std::uint32_t>> instances;
    std::size_t const capacity = instance_capacity[kind];
    // Only stored instances count towards the capacity; skipped roots do not.
    for (std::size_t r = 0; r < roots.size() && instances.size() < capacity; ++r) {
        std::uint32_t const root = roots[r];
        std::uint32_t const id = node_kind(actors[root]);
        if (is_unplaced_root(id)) {
            continue;
        }
        if (kind != static_cast<std::uint32_t>(PropKind::flags)) {
            instances.emplace_back(root, PropResources::no_actor);
            continue;
        }
        // A flag root without children ends the list, so roots after it are not placed either.
        if (children[root].empty()) {
            break;
        }
        std::uint32_t cloth = PropResources::no_actor;
        // The search runs on into later roots, so two flags can share a cloth: if the first root
        // has no cloth below it and the second has actor 7, both instances name actor 7.
        for (std::size_t later = r; later < roots.size() && cloth == PropResources::no_actor; ++later) {
            cloth = find_cloth(roots[later]);
        }
        instances.emplace_back(root, cloth);
    }
    return instances;
}

} // namespace

PropResources::PropResources(std::span<std::uint8_t const> bytes, std::uint32_t kind)
{
    // Must come first, as the kind later indexes instance_capacity.
    if (kind > 3) {
        fail("Props: unknown original controller kind");
    }
    ByteReader const in(bytes, "Props: truncated original field");
    if (std::memcmp(in.span(0, 4).data(), "KR3D", 4) != 0 || in.u32(4) != 100 || in.u32(8) != 32 ||
        in.u32(20) != 32) {
        fail("Props: expected original version100 KR3D container");
    }
    if (is_empty_family(in)) {
        return;
    }
    // walk_nodes rewrites parents, and the caller's bytes are read-only.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    std::vector<std::int16_t> const parents = walk_nodes(in, copy);
    StaticModel model = read_static_model(copy);
    actors = build_actors(model.model.nodes, parents, node_actors);
    meshes = std::move(model.model.meshes);
    textures = std::move(model.model.textures);
    trailing_zero = model.model.trailing_zero;
    prepared = std::move(model.geometry);
    instances = collect_instances(actors, kind);
}

FlagAnimation::FlagAnimation(PropResources const& flags, SourceRandom& random)
    : node_variants_(flags.actors.size(), 0)
{
    // All cloths are checked before the first draw, so a throw leaves the random sequence where it
    // was.
    for (auto const& [root, cloth] : flags.instances) {
        if (cloth != PropResources::no_actor &&
            (cloth >= flags.actors.size() || flags.actors[cloth].variants.size() < 3)) {
            fail("Flag animation requires the original three mesh variants");
        }
    }
    flags_.reserve(flags.instances.size());
    for (auto const& [root, cloth] : flags.instances) {
        // A flag without a cloth draws as well, so the number of draws depends only on the number
        // of instances.
        auto const variant = static_cast<std::uint8_t>(random.next() % 3);
        flags_.push_back({cloth, variant, 3});
        if (cloth != PropResources::no_actor) {
            node_variants_[cloth] = variant;
        }
    }
}

void FlagAnimation::step()
{
    ++step_count_;
    // Each flag starts with a hold of 3, spends three steps counting down and changes on the
    // fourth. Going from last to first leaves the variant of the earliest flag in place where
    // several share a cloth.
    for (auto flag = flags_.rbegin(); flag != flags_.rend(); ++flag) {
        if (flag->hold > 0) {
            --flag->hold;
            continue;
        }
        flag->hold = 3;
        flag->variant = static_cast<std::uint8_t>((flag->variant + 1) % 3);
        if (flag->cloth != PropResources::no_actor) {
            node_variants_[flag->cloth] = flag->variant;
        }
    }
}

ModelContainer center_garage_door(ModelContainer model, std::uint32_t track)
{
    if (track != 9 || model.textures.size() != 2 || model.textures[0].name != "GARG01" ||
        model.textures[1].name != "GARG02") {
        return model;
    }
    for (ModelContainer::Mesh& mesh : model.meshes) {
        if (mesh.name != "GARCON_1" || mesh.vertices.empty()) {
            continue;
        }
        auto const [lowest, highest] =
            std::minmax_element(mesh.vertices.begin(), mesh.vertices.end(),
                                [](auto const& a, auto const& b) { return a.y < b.y; });
        // Computed before the loop, because lowest and highest are iterators to vertices that the
        // loop changes. Heights from 0 to 6 have the middle 3 and become -3 to 3.
        float const middle = (lowest->y + highest->y) / 2;
        for (ModelContainer::Vertex& vertex : mesh.vertices) {
            vertex.y -= middle;
        }
    }
    return model;
}

} // namespace varn::scene
