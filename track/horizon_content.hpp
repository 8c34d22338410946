#pragma once

#include "data/model_container.hpp"
#include "track/scene_selection.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace varn::scene {

// The horizon models of one track and weather, prepared for the runtime horizon.
struct HorizonContent {
    ResolvedSceneSelection selection;  // the selection it was loaded for
    ModelContainer moving_model;       // empty when the track and weather have no moving actors
    ModelContainer rotorcraft_model;   // with its inserted root node 0; empty without a rotorcraft
    std::vector<std::uint8_t> palette; // filled later by the track loader when textures need one
    std::vector<std::uint32_t> moving_controllers; // node indices in moving_model, in node order, <= 3
    std::uint32_t rotorcraft_root = 0xFFFFFFFF;    // 0 with a rotorcraft
    std::uint32_t rotorcraft_child = 0xFFFFFFFF;   // 1 with a rotorcraft
};

// Node identity written into every moving controller and into the rotorcraft's child actor.
inline constexpr std::uint32_t horizon_actor_identity = 756;

// Parses the models that the selection's track and resolved weather call for (members 0 and 1 of
// the horizon archive; bytes of a model not called for are not read). Throws the model reader's
// std::runtime_error unchanged, "Horizon: source moving-controller capacity exceeded" for more than
// three moving controllers and "Horizon: rotorcraft is missing its original child actor" for a
// rotorcraft model without nodes and "Horizon: rotorcraft has too many nodes" for one
// whose parent indices cannot move down under the new root.
HorizonContent load_horizon_content(std::span<std::uint8_t const> moving_bytes,
                                    std::span<std::uint8_t const> rotorcraft_bytes,
                                    ResolvedSceneSelection const& selection);

} // namespace varn::scene
