#pragma once

#include "scene/draw/car_presentation.hpp"
#include "scene/draw/pose_list.hpp"
#include "scene/draw/scene_model.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn::scene {

// The world matrix of every node of a model and the nodes not to draw, for one driver (a transform,
// a car presentation or a pose list).
struct NodeSelection {
    SceneModel const* model = nullptr;
    std::array<float, 16> transform{};
    CarPresentation const* car = nullptr;
    PoseList const* poses = nullptr;
    std::uint32_t detail_family = 0;
    bool view4 = false;
    std::vector<std::array<float, 16>> matrices;
    std::vector<bool> hidden;
};

// A per-draw memo of node selections: the same model drawn again with the same inputs in one draw
// is not computed twice. Entries keep their storage from draw to draw. Main thread only.
class NodeSelectionCache {
  public:
    // The entry for these inputs (the car and the pose list compared by address, the transform float
    // by float), computed when no entry of this draw matches; valid until the next call. With a pose
    // list the nodes are posed by it, else with a car by the presentation, else by the transform;
    // view4 hides the front wheels (kinds 1 and 2). Throws std::runtime_error "Published car node
    // selection must cover the selected canonical family" and the node matrices' errors, leaving
    // the count of this draw's entries unchanged.
    NodeSelection const& select(SceneModel const& model, std::array<float, 16> const& transform,
                                CarPresentation const* car, PoseList const* poses,
                                std::uint32_t detail_family, bool view4);
    // Starts a new draw: every entry becomes stale.
    void reset() noexcept { used_ = 0; }
    std::uint64_t used() const noexcept { return used_; }
    std::size_t size() const noexcept { return entries_.size(); }

  private:
    std::vector<NodeSelection> entries_;
    std::uint64_t used_ = 0;
};

} // namespace varn::scene
