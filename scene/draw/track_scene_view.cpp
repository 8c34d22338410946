/*
 * Gives each visibility root a position and mask from the frame's car and prop poses, queries the
 * sector grid, and feeds the outcome to the fleet scene. place_visibility_roots does the first
 * part for whichever Visibility it is handed; update_view runs it on the scene's main one, then
 * reads the root masks back to build one role per rival and ghost. The scratch lists are indexed
 * by root id, so the roots must be registered in the order of placed, with two more after them.
 * The short methods at the end reach the cockpit, the last result and the fleet.
 */
#include "data/fixed_point_float.hpp"
#include "data/graphics_detail.hpp"
#include "scene/draw/track_scene_impl.hpp"

#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

// Matrices here act on row vectors, so the translation is the fourth row, elements 12 to 14.
std::array<float, 3> translation(ModelContainer::Node const& node)
{
    return {node.matrix[12], node.matrix[13], node.matrix[14]};
}

// The node's homogeneous translation row carried by the car's pose.
std::array<float, 3> carried(ModelContainer::Node const& node, std::array<float, 16> const& pose)
{
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        // Element 15 scales the pose's own translation. A node at (0, 1, 0) with weight 1, under
        // an unrotated pose at (10, 0, 5), comes out at (10, 1, 5).
        out[c] = node.matrix[12] * pose[c] + node.matrix[13] * pose[4 + c] + node.matrix[14] * pose[8 + c] +
                 node.matrix[15] * pose[12 + c];
    }
    return out;
}

// A car with no published data gets the four low mask bits.
std::uint8_t presentation_mask(CarPresentation const& car)
{
    return car.published ? car.published->viewport_mask : 15;
}

std::array<float, 3> position_of(CarPresentation const& car)
{
    return {car.pose[12], car.pose[13], car.pose[14]};
}

// An actor of -1 stands for actor 1. Other values outside 1 to 15 throw, 0 included.
std::int32_t ghost_actor(CarPresentation const& ghost)
{
    std::int32_t const actor = ghost.actor == -1 ? 1 : ghost.actor;
    if (actor < 1 || actor > 15) {
        throw std::runtime_error("Ghost scene role requires an independent source actor1..15");
    }
    return actor;
}

} // namespace

// The returned reference points into target, so the next query on the same target overwrites what
// the caller holds.
Visibility::Result const& TrackScene::Impl::place_visibility_roots(
    Visibility& target, PlayerView const& view, CarPresentation const& player, PropPoses const& props,
    HorizonPoses const&, CarPresentation const* ghost, std::span<RivalPresentation const> rivals)
{
    // set_initial_positions throws unless this size equals the number of roots registered with
    // target.
    root_positions.resize(placed.size() + 2);
    root_mask_list.resize(placed.size() + 2);
    for (std::size_t id = 0; id < placed.size(); ++id) {
        PlacedRoot const& root = placed[id];
        ModelContainer::Node const& node = root.model->model.nodes[root.node];
        std::array<float, 3> position = translation(node);
        std::uint8_t mask = 15;
        switch (root.kind) {
        case SceneRootKind::cones:
        case SceneRootKind::posts:
        case SceneRootKind::signs: {
            PoseList const& list = prop_poses(props, root.kind);
            // With an empty list the prop stays at its node's own translation with mask 15. A list
            // that is not empty must cover the node in both arrays.
            if (!list.empty()) {
                if (root.node >= list.poses.size() || root.node >= list.shown.size()) {
                    throw std::out_of_range("Scene prop pose list is shorter than its model");
                }
                Pose const& pose = list.poses[root.node];
                position = {q16_to_float(pose[12]), q16_to_float(pose[13]), q16_to_float(pose[14])};
                mask = list.shown[root.node] != 0 ? 15 : 0;
            }
            break;
        }
        case SceneRootKind::player:
            position = carried(node, player.pose);
            mask = presentation_mask(player);
            break;
        case SceneRootKind::ghost:
            // Without a ghost the mask of 0 hides the root, yet it still takes the player's
            // position. The first placement needs it: a root located outside the grid has no
            // sector, and update_root does not give it one later.
            position = carried(node, ghost != nullptr ? ghost->pose : player.pose);
            mask = ghost != nullptr ? presentation_mask(*ghost) : 0;
            break;
        case SceneRootKind::rival: {
            CarPresentation const* car = nullptr;
            // The root's value holds the actor number, so a rival is found whatever its place in
            // the span. One that is absent this frame is handled like a missing ghost.
            for (RivalPresentation const& rival : rivals) {
                if (static_cast<std::int32_t>(rival.actor) == root.value) {
                    car = &rival.car;
                    break;
                }
            }
            position = carried(node, car != nullptr ? car->pose : player.pose);
            mask = car != nullptr ? presentation_mask(*car) : 0;
            break;
        }
        default:
            break;
        }
        root_positions[id] = position;
        root_mask_list[id] = mask;
    }
    // The two roots past the placed ones follow the origin of the car's pose. Their mask stays 15,
    // so update_root keeps moving them even when the car's own mask is 0.
    for (std::size_t i = placed.size(); i < placed.size() + 2; ++i) {
        root_positions[i] = position_of(player);
        root_mask_list[i] = 15;
    }
    // The result has no root masks until the first query, so a new target gets its starting
    // sectors here. This has to come before the updates, which skip roots without a sector.
    if (target.result().root_masks.empty()) {
        target.set_initial_positions(root_positions);
    }
    for (std::size_t id = 0; id < root_positions.size(); ++id) {
        target.update_root(static_cast<std::uint32_t>(id), root_positions[id], root_mask_list[id]);
    }
    // query lists the seed sector even if the view test rejects it. A seed of -1 becomes 65535 in
    // the cast below and matches no sector, as a grid has at most 2048.
    std::int16_t seed = -1;
    if (view.has_camera_position_q16) {
        seed = static_cast<std::int16_t>(
            target.source().sector_at(view.camera_position_q16[0], view.camera_position_q16[2]));
    } else if (view.view == RaceCameraView::cockpit) {
        seed = target.root_sector(position_roots[1]);
    } else if (is_eye_in_body(view.view)) {
        seed = target.root_sector(player_root >= 0 ? static_cast<std::uint32_t>(player_root)
                                                   : position_roots[0]);
    } else {
        seed = target.root_sector(position_roots[0]);
    }
    return target.query(make_visibility_view(view.camera), static_cast<std::uint16_t>(seed));
}

void TrackScene::update_view(PlayerView const& view, CarPresentation const& player,
                             HorizonPoses const& horizon, PropPoses const& props,
                             CarPresentation const* ghost, std::span<RivalPresentation const> rivals)
{
    Impl& s = *impl_;
    if (view.view == RaceCameraView::cockpit && s.cockpit) {
        s.cockpit->update(player.steering_angle);
    }
    // The player root's position must be read before place_visibility_roots overwrites the list.
    // It stays empty on the first call and when there is no player root.
    std::optional<std::array<float, 3>> kept;
    if (s.player_root >= 0 && static_cast<std::size_t>(s.player_root) < s.root_positions.size()) {
        kept = s.root_positions[static_cast<std::size_t>(s.player_root)];
    }
    Visibility::Result const& result =
        s.place_visibility_roots(s.visibility, view, player, props, horizon, ghost, rivals);

    SceneRole local;
    local.position = position_of(player);
    local.active = s.player_root >= 0 ? 1 : 0;
    local.viewport_mask =
        s.player_root >= 0 ? result.root_mask(static_cast<std::uint32_t>(s.player_root)) : 0;

    // The role array has sixteen slots, so the count is checked before the loop writes to it.
    if (rivals.size() > 16) {
        throw std::runtime_error("Scene visibility exceeds sixteen rival roles");
    }
    // A car can own several roots, one per node, so their masks are joined with OR. The masks come
    // from the query, where a root in an unseen sector has 0.
    auto const mask_of = [&](SceneRootKind kind, std::int32_t value, bool any_value) {
        std::uint8_t mask = 0;
        for (std::size_t id = 0; id < s.placed.size(); ++id) {
            if (s.placed[id].kind == kind && (any_value || s.placed[id].value == value)) {
                mask = static_cast<std::uint8_t>(mask | result.root_mask(static_cast<std::uint32_t>(id)));
            }
        }
        return mask;
    };
    std::array<SceneRole, 16> roles{};
    std::size_t count = 0;
    for (RivalPresentation const& rival : rivals) {
        SceneRole& role = roles[count++];
        role.actor = static_cast<std::int32_t>(rival.actor);
        role.position = position_of(rival.car);
        role.viewport_mask = mask_of(SceneRootKind::rival, role.actor, false);
        role.last = 0;
    }
    if (ghost != nullptr) {
        // A ghost needs a slot of its own: sixteen rivals fit without one, fifteen with one.
        if (rivals.size() >= 16) {
            throw std::runtime_error("Ghost and rivals exceed sixteen scene roles");
        }
        std::int32_t const actor = ghost_actor(*ghost);
        // A ghost actor of -1 has already become 1 here, so it clashes with a local player
        // numbered 1.
        if (player.actor != -1 && player.actor == actor) {
            throw std::runtime_error("Ghost scene role duplicates the local player");
        }
        SceneRole& role = roles[count++];
        role.actor = actor;
        role.position = position_of(*ghost);
        role.viewport_mask = mask_of(SceneRootKind::ghost, 0, true);
        role.last = 0;
    }
    std::uint32_t const detail = s.content->selection.detail;
    // The body observer is used for named car views without a fixed-point camera position, below
    // mega detail. Otherwise the camera's position serves as the observer.
    bool const applies = view.use_fleet_observer != 0 && is_car_view(view.view) && is_named_view(view.view) &&
                         !view.has_camera_position_q16 && !is_mega(detail);
    std::array<float, 3> const camera =
        view.has_camera_position ? view.camera_position : make_visibility_view(view.camera).position;
    FleetObserver observer;
    observer.position = camera;
    if (applies) {
        // The first row of the pose is converted to 16.16, so 0.5 becomes 32768. NaN and values
        // that do not fit are refused before the cast, whose result would be undefined.
        std::array<std::int32_t, 3> forward{};
        for (std::size_t i = 0; i < 3; ++i) {
            double const value = std::nearbyint(static_cast<double>(player.pose[i]) * 65536.0);
            if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) {
                throw std::runtime_error("Source scene body forward is outside fixed coordinates");
            }
            forward[i] = static_cast<std::int32_t>(value);
        }
        observer.position = fleet_body_observer(view.view, camera, position_of(player), forward, kept);
    }
    observer.detail = detail;
    observer.own_car = view.hide_own_car == 0 && is_outside_view(view.view) ? 1 : 0;
    observer.observer = applies ? 1 : 0;
    // Just the filled slots are passed, as the rest of the array holds default roles.
    s.fleet.update(s.visibility.source(), result, observer, local, applies, std::span(roles).first(count));
}

void TrackScene::start_cockpit_shift()
{
    if (impl_->cockpit) {
        impl_->cockpit->start_gear_shift();
    }
}

// Returns 0 without a cockpit too; has_cockpit tells the two cases apart.
int TrackScene::cockpit_shift_phase() const noexcept
{
    return impl_->cockpit ? impl_->cockpit->gear_shift_phase() : 0;
}

bool TrackScene::has_cockpit() const noexcept
{
    return impl_->cockpit.has_value();
}

// This is the result update_view works on, not that of working.
Visibility::Result const& TrackScene::visibility_result() const noexcept
{
    return impl_->visibility.result();
}

FleetView TrackScene::fleet_scene(unsigned local_actor) const
{
    return impl_->fleet.view_for(local_actor);
}

FleetScene const& TrackScene::fleet() const noexcept
{
    return impl_->fleet;
}

void TrackScene::clear_fleet_roles() noexcept
{
    impl_->fleet.clear_roles();
}

} // namespace varn::scene
