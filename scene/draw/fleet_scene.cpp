/*
 * Ranks the other cars by ground distance from an observer point, gives them model levels 0 to 2,
 * and refreshes their viewport, role and sector state for one view. The free functions derive an
 * observer point from the view, camera and car in 16.16; the scene takes its observer as floats.
 * An update assigns levels first, since that step also checks the actor numbers that later index
 * the records, then refreshes the local car and finally the listed roles. Levels, holds and
 * sectors carry over, so a result depends on earlier updates.
 */
#include "scene/draw/fleet_scene.hpp"

#include "data/fixed_point_float.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

// near and far are squared ground distances in 16.16: 0x190000 is 25, so 5 units, and 0x1900000 is
// 400, so 20 units. The caps bound how many cars one call may rate level 0 and level 1.
struct Limits {
    std::int64_t near;
    std::int64_t far;
    std::uint32_t level0_cap;
    std::uint32_t level1_cap;
};

// Indexed by the observer's detail, 0 to 4. The zero cap in the first two rows rules out level 0
// there at whatever distance.
constexpr std::array<Limits, 5> limits{{{0x190000, 0x1900000, 0, 5},
                                        {0x190000, 0x1900000, 0, 5},
                                        {0xC40000, 0x3100000, 1, 5},
                                        {0x1900000, 0x6400000, 4, 5},
                                        {0x6400000, 0x19000000, 16, 16}}};

bool finite(std::array<float, 3> const& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Throws the given message when the rounded value does not fit a signed 32-bit integer, NaN and
// infinity included. The 64-bit result leaves callers room to subtract and weight it.
std::int64_t rounded_fixed(double value, char const* message)
{
    double const r = std::nearbyint(value);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) {
        throw std::runtime_error(message);
    }
    return static_cast<std::int64_t>(r);
}

// Holds the 16.16 difference to 80 units either way. This cannot alter a level: 80 squared is
// 6400, or 0x19000000, the largest far limit, and the comparison is strict, so a clamped car is
// level 2 regardless.
std::int64_t clamped_offset(float role, float observer)
{
    float const scaled = std::nearbyint((role - observer) * 65536.0f);
    // Clamped before the conversion, which an infinite difference would not survive.
    return static_cast<std::int64_t>(std::clamp(scaled, -5242880.0f, 5242880.0f));
}

// Sectors, level and sector_visible stay, so a car that returns resumes from them.
void clear_role(FleetRecord& record)
{
    record.viewport_mask = 0;
    record.full_detail = 0;
    record.role_flags = {};
}

} // namespace

// Scales the step from the car to a target point: 2.0 for the cockpit, 20.0 for near, 10.0 for
// rear, and 0 to stay at the car.
std::int32_t fleet_observer_weight(RaceCameraView view)
{
    switch (view) {
    case RaceCameraView::cockpit:
        return 0x20000;
    case RaceCameraView::follow:
    case RaceCameraView::far_chase:
        return 0;
    case RaceCameraView::near:
        return 0x140000;
    case RaceCameraView::rear:
        return 0xA0000;
    case RaceCameraView::camera0:
        break;
    }
    throw std::runtime_error("Ordinary fleet observer requires camera view1..5");
}

std::array<std::int32_t, 3> fleet_observer(RaceCameraView view, std::array<float, 3> const& camera,
                                           std::array<std::int32_t, 3> const& car,
                                           std::array<std::int32_t, 3> const& forward,
                                           std::optional<std::array<float, 3>> const& root)
{
    std::int64_t const w = fleet_observer_weight(view);
    if (w == 0) {
        return car;
    }
    char const* const message = "Fleet observer exceeds original fixed coordinates";
    std::array<std::int32_t, 3> out = car;
    // Only x and z move; the height remains the car's.
    for (std::size_t axis : {std::size_t{0}, std::size_t{2}}) {
        std::int64_t target = 0;
        if (view == RaceCameraView::cockpit) {
            // Without a root the car's coordinate still passes through float, which keeps 24
            // significant bits: 16777217 becomes 16777216. The target is two forward vectors from
            // this reference and the weight below doubles that again, so a forward of 65536 lands
            // about 4 units ahead.
            double const reference = root ? static_cast<double>((*root)[axis]) * 65536.0
                                          : static_cast<double>(static_cast<float>(car[axis]));
            target = rounded_fixed(reference, message) + ((w * forward[axis]) >> 16);
        } else {
            target = rounded_fixed(static_cast<double>(camera[axis]) * 65536.0, message);
        }
        // Weights above one go past the target: in the near view, a camera half a unit from the
        // car along x puts the observer 10 units away.
        out[axis] = static_cast<std::int32_t>(car[axis] + ((w * (target - car[axis])) >> 16));
    }
    return out;
}

std::array<float, 3> fleet_body_observer(RaceCameraView view, std::array<float, 3> const& camera,
                                         std::array<float, 3> const& car,
                                         std::array<std::int32_t, 3> const& forward,
                                         std::optional<std::array<float, 3>> const& root)
{
    if (!is_car_view(view) || !is_named_view(view)) {
        return camera;
    }
    std::array<std::int32_t, 3> fixed{};
    for (std::size_t i = 0; i < 3; ++i) {
        fixed[i] = static_cast<std::int32_t>(rounded_fixed(
            static_cast<double>(car[i]) * 65536.0, "Fleet body observer exceeds original fixed coordinates"));
    }
    std::array<std::int32_t, 3> const observer = fleet_observer(view, camera, fixed, forward, root);
    return q16_to_float(observer);
}

void FleetScene::assign_levels(FleetObserver const& observer, std::span<SceneRole const> roles,
                               bool immediate)
{
    if (observer.detail > 4 || roles.size() > 16) {
        throw std::runtime_error("Fleet scene requires a supported detail and at most sixteen actors");
    }
    if (!finite(observer.position)) {
        throw std::runtime_error("Fleet scene requires finite camera and actor positions");
    }
    if (roles.empty()) {
        return;
    }
    struct Listed {
        std::int64_t distance;
        std::uint32_t actor;
    };
    std::array<Listed, 16> listed{};
    std::size_t count = 0;
    std::array<bool, 16> seen{};
    for (SceneRole const& role : roles) {
        // Inactive roles must pass these checks too, and no record is written until the whole list
        // has passed.
        if (role.actor < 0 || role.actor > 15 || seen[static_cast<std::size_t>(role.actor)] ||
            !finite(role.position)) {
            throw std::runtime_error("Fleet scene requires unique bounded rival identities");
        }
        seen[static_cast<std::size_t>(role.actor)] = true;
        if (role.active == 0) {
            continue;
        }
        std::int64_t const dx = clamped_offset(role.position[0], observer.position[0]);
        std::int64_t const dz = clamped_offset(role.position[2], observer.position[2]);
        listed[count++] = {((dx * dx) >> 16) + ((dz * dz) >> 16), static_cast<std::uint32_t>(role.actor)};
    }
    std::stable_sort(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(count),
                     [immediate](Listed const& a, Listed const& b) {
                         // Equal distances favour the higher actor number when immediate;
                         // otherwise the stable sort keeps the order of the list.
                         if (a.distance != b.distance) {
                             return a.distance < b.distance;
                         }
                         return immediate && a.actor > b.actor;
                     });
    Limits const& limit = limits[observer.detail];
    std::uint32_t level0 = 0;
    std::uint32_t level1 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t level = 2;
        // Nearest cars claim the places first. At detail 2, cars at 10 and 12 units are both
        // within 14, but the single level 0 place goes to the first and the second gets level 1.
        if (listed[i].distance < limit.near && level0 < limit.level0_cap) {
            level = 0;
            ++level0;
        } else if (listed[i].distance < limit.far && level1 < limit.level1_cap) {
            level = 1;
            ++level1;
        }
        FleetRecord& record = actors_[listed[i].actor];
        std::uint8_t& hold = hold_[listed[i].actor];
        if (!immediate) {
            // After a change the next ten calls only count down, so the eleventh is the first that
            // can change the level again. The caps count the levels rated above, not those still
            // held.
            if (hold > 0) {
                --hold;
            } else if (level != record.level) {
                record.level = level;
                hold = 10;
            }
        } else if (level != record.level) {
            record.level = level;
            // An immediate change ignores a running hold and does not restart it: a hold of 4
            // becomes 3.
            hold = hold == 0 ? 10 : static_cast<std::uint8_t>(hold - 1);
        } else if (hold > 0) {
            --hold;
        }
    }
}

void FleetScene::place(FleetRecord& record, std::size_t slot, Visibility::Source const& source,
                       std::array<float, 3> const& position)
{
    // A full lookup is needed only on first placement or after clear_roles; later calls start from
    // the sectors already kept. Slots 0 to 15 are actors, 16 the local car.
    if (placed_[slot] == 0) {
        record.sectors = source.locate(position);
        placed_[slot] = 1;
    }
    source.place(record.sectors, position, true);
}

void FleetScene::update(Visibility::Source const& source, Visibility::Result const& result,
                        FleetObserver const& observer, SceneRole const& local, bool observer_applied,
                        std::span<SceneRole const> roles)
{
    assign_levels(observer, roles, observer_applied);

    local_.level = observer.detail < 2 ? 1 : 0;
    if (local.active != 0) {
        local_.viewport_mask = local.viewport_mask;
        if (observer.own_car != 0) {
            local_.full_detail = observer.detail < 2 ? 0 : local.second;
            local_.role_flags = {local.second, local.second};
        } else {
            local_.full_detail = 0;
            std::uint8_t const flag = observer.observer != 0 ? 0 : local.second;
            local_.role_flags = {flag, flag};
        }
        place(local_, 16, source, local.position);
    } else {
        clear_role(local_);
    }
    local_.sector_visible = result.is_sector_visible(local_.sectors.main()) ? 1 : 0;

    // Cars missing from the list end up with no viewports or flags, but their visibility is still
    // judged from their last sectors.
    for (FleetRecord& record : actors_) {
        clear_role(record);
        record.sector_visible = result.is_sector_visible(record.sectors.main()) ? 1 : 0;
    }
    for (SceneRole const& role : roles) {
        auto const slot = static_cast<std::size_t>(role.actor);
        FleetRecord& record = actors_[slot];
        if (role.active != 0) {
            record.viewport_mask = role.viewport_mask;
            record.full_detail = record.level == 0 ? role.second : 0;
            record.role_flags = {role.second, role.second};
            place(record, slot, source, role.position);
        } else {
            clear_role(record);
        }
        // Judged again because placing may have changed the main sector.
        record.sector_visible = result.is_sector_visible(record.sectors.main()) ? 1 : 0;
    }
    result_ = result;
}

FleetView FleetScene::view_for(unsigned local_actor) const
{
    if (local_actor > 15) {
        throw std::runtime_error("Fleet scene local identity exceeds sixteen actors");
    }
    FleetView view;
    view.actors = actors_;
    // Replaces the slot in the copy only; the scene's own record is untouched.
    view.actors[local_actor] = local_;
    view.result = result_;
    return view;
}

} // namespace varn::scene
