#pragma once

#include "data/pose.hpp"
#include "track/horizon.hpp"

#include <cstdint>
#include <span>

namespace varn::scene {

// Poses of the nodes of one model and whether each is shown (0 hides it), one of each per node.
// Borrowed: the spans must outlive the draw that reads them.
struct PoseList {
    std::span<Pose const> poses;
    std::span<std::uint8_t const> shown;
    bool empty() const noexcept { return poses.empty(); }
};

// The trackside props as presented for a frame.
struct PropPoses {
    PoseList cones;
    PoseList posts;
    PoseList signs;
};

// The horizon's moving scenery and rotorcraft as presented for a frame.
struct HorizonPoses {
    PoseList moving;
    PoseList rotorcraft;
};

inline HorizonPoses horizon_poses(HorizonPresentation const& horizon) noexcept
{
    return {{horizon.moving_poses, horizon.moving_visible},
            {horizon.rotorcraft_poses, horizon.rotorcraft_visible}};
}

} // namespace varn::scene
