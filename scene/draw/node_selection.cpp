/*
 * Keeps the node matrices and hidden flags computed during one draw, so that repeated requests
 * with the same inputs reuse them. The first used_ entries are live; those behind them only lend
 * their storage. select searches the live ones, otherwise fills the next slot and counts it in as
 * its last step, so a throw halfway leaves that slot unused.
 */
#include "scene/draw/node_selection.hpp"

#include "scene/draw/model_transforms.hpp"
#include "track/model_node_kind.hpp"

#include <stdexcept>

namespace varn::scene {
namespace {

bool same_transform(std::array<float, 16> const& a, std::array<float, 16> const& b) noexcept
{
    for (std::size_t i = 0; i < 16; ++i) {
        // A NaN matches nothing, so such a transform is computed anew each time; 0 and -0 match.
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

NodeSelection const& NodeSelectionCache::select(SceneModel const& model,
                                                std::array<float, 16> const& transform,
                                                CarPresentation const* car, PoseList const* poses,
                                                std::uint32_t detail_family, bool view4)
{
    for (std::uint64_t i = 0; i < used_; ++i) {
        NodeSelection const& entry = entries_[i];
        // Compares addresses, so a model, car or pose list changed in place still gets the old
        // result until reset.
        if (entry.model == &model && entry.car == car && entry.poses == poses &&
            entry.detail_family == detail_family && entry.view4 == view4 &&
            same_transform(entry.transform, transform)) {
            return entry;
        }
    }
    if (entries_.size() == used_) {
        // Growing the vector may move the entries, which ends the validity of references returned
        // earlier.
        entries_.emplace_back();
    }
    NodeSelection& slot = entries_[used_];
    std::vector<ModelContainer::Node> const& nodes = model.model.nodes;
    if (poses != nullptr) {
        compute_scene_actor_transforms(slot.matrices, nodes, poses->poses, poses->shown);
    } else if (car != nullptr) {
        compute_car_model_transforms(slot.matrices, nodes, *car, detail_family);
    } else {
        compute_scene_model_transforms(slot.matrices, nodes, transform);
    }
    slot.hidden.assign(nodes.size(), false);
    bool const published = car != nullptr && car->published.has_value();
    if (published) {
        CarDrawOverride const& override = *car->published;
        // An empty list means no override; a filled one is indexed by node without further checks.
        if ((!override.node_flags.empty() && override.node_flags.size() != nodes.size()) ||
            (!override.node_meshes.empty() && override.node_meshes.size() != nodes.size())) {
            throw std::runtime_error("Published car node selection must cover the selected canonical family");
        }
    }
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        bool hide = view4 && car_node::is_front_wheel(node_kind(nodes[j]));
        hide = hide || (poses != nullptr && j < poses->shown.size() && poses->shown[j] == 0);
        hide = hide || (published && !car->published->node_flags.empty() &&
                        (car->published->node_flags[j] & 1u) == 0);
        // Hiding passes down the tree. The parent's flag is already final, because the matrix pass
        // above rejects a parent that does not precede its child.
        hide = hide || (nodes[j].parent >= 0 && slot.hidden[static_cast<std::size_t>(nodes[j].parent)]);
        slot.hidden[j] = hide;
    }
    slot.model = &model;
    slot.transform = transform;
    slot.car = car;
    slot.poses = poses;
    slot.detail_family = detail_family;
    slot.view4 = view4;
    ++used_;
    return slot;
}

} // namespace varn::scene
