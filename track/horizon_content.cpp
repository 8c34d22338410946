/*
 * Decides from track and resolved weather which horizon models to parse, and rewrites their nodes
 * for use at runtime. Moving actors keep their node order and have their placed roots listed and
 * tagged as controllers. The rotorcraft gets a new identity root above its whole tree, so every
 * parent index moves up by one. Each model is stored in the result only after its checks have
 * passed.
 */
#include "track/horizon_content.hpp"

#include "data/kr3d.hpp"
#include "track/model_node_kind.hpp"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace varn::scene {
namespace {

bool wet_or_cloudy(std::uint32_t weather)
{
    return weather == 1 || weather == 2;
}

// Tracks 0 and 5 have moving actors in every weather, while 1, 2, 6 and 8 have them only in
// weather 1 or 2.
bool has_moving_actors(std::uint32_t track, std::uint32_t weather)
{
    switch (track) {
    case 0:
    case 5:
        return true;
    case 1:
    case 8:
    case 2:
    case 6:
        return wet_or_cloudy(weather);
    default:
        return false;
    }
}

// Tracks 1 and 8 also appear in has_moving_actors, so in weather 1 or 2 they load both models.
bool has_rotorcraft(std::uint32_t track, std::uint32_t weather)
{
    switch (track) {
    case 1:
    case 8:
    case 3:
    case 4:
    case 7:
        return wet_or_cloudy(weather);
    default:
        return false;
    }
}

} // namespace

HorizonContent load_horizon_content(std::span<std::uint8_t const> moving_bytes,
                                    std::span<std::uint8_t const> rotorcraft_bytes,
                                    ResolvedSceneSelection const& selection)
{
    HorizonContent content;
    content.selection = selection;
    std::uint32_t const track = selection.track;
    std::uint32_t const weather = selection.resolved_weather;

    if (has_moving_actors(track, weather)) {
        ModelContainer model = parse_kr3d(moving_bytes);
        std::vector<std::uint32_t> controllers;
        for (std::size_t i = 0; i < model.nodes.size(); ++i) {
            auto& node = model.nodes[i];
            // The kind is tested before it is overwritten, and child nodes never become
            // controllers.
            if (node.parent < 0 && !is_unplaced_root(node_kind(node))) {
                controllers.push_back(static_cast<std::uint32_t>(i));
                node.id_flags = with_node_kind(node.id_flags, horizon_actor_identity);
            }
        }
        if (controllers.size() > 3) {
            throw std::runtime_error("Horizon: source moving-controller capacity exceeded");
        }
        content.moving_model = std::move(model);
        content.moving_controllers = std::move(controllers);
    }

    if (has_rotorcraft(track, weather)) {
        ModelContainer model = parse_kr3d(rotorcraft_bytes);
        if (model.nodes.empty()) {
            throw std::runtime_error("Horizon: rotorcraft is missing its original child actor");
        }
        // A parent index at the 16-bit limit cannot move down one place under the new root.
        for (auto const& node : model.nodes) {
            if (node.parent == INT16_MAX) {
                throw std::runtime_error("Horizon: rotorcraft has too many nodes");
            }
        }
        for (auto& node : model.nodes) {
            // Old roots go from -1 to 0 and so become children of the new root, while a parent of
            // 0 becomes 1. This must cover all old nodes before the insertion shifts them.
            node.parent = static_cast<std::int16_t>(node.parent + 1);
        }
        ModelContainer::Node root;
        root.parent = -1;
        root.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        root.id_flags = 0;
        model.nodes.insert(model.nodes.begin(), std::move(root));
        // The model's former node 0 now sits at index 1, which is why the child index below is 1.
        model.nodes[1].id_flags = with_node_kind(model.nodes[1].id_flags, horizon_actor_identity);
        content.rotorcraft_model = std::move(model);
        content.rotorcraft_root = 0;
        content.rotorcraft_child = 1;
    }
    return content;
}

} // namespace varn::scene
