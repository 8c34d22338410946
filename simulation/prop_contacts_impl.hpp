/*
 * Holds the props' shared state and the small fixed-point helpers for the code that steps and
 * strikes each kind of prop. The helpers convert between matrices, poses and row vectors, and
 * narrow a contact down from a coarse distance test to an exact box test. Impl owns the records,
 * the sector grid and the current and previous states, and its methods all work on that one set of
 * data, so events from any kind of prop share one numbering.
 */
#pragma once

// What the prop kinds' files share: the state of PropContacts and the pose and contact helpers.
// Internal to the prop contacts; nothing outside simulation/prop_*.cpp includes it.
#include "simulation/body_vector.hpp"
#include "simulation/prop_contacts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace varn::simulation {

// A post's height from its base to its top.
inline constexpr std::int32_t prop_post_height = 34406;

// v less its component along the unit n.
inline Q16Vector prop_reject(Q16Vector const& v, Q16Vector const& n) noexcept
{
    // Holds only for a unit n: with v = (1, 1, 0) and n = (0, 1, 0) the dot product is 1 and (1,
    // 0, 0) remains.
    return wrap_sub(v, vec_scale(n, prop_dot(v, n)));
}

inline std::int32_t prop_fixed(double value)
{
    // Rounds first, so the range test sees the exact value to be cast: 1.5 becomes 98304, -32768.0
    // just fits and 32768.0 throws.
    double const scaled = std::nearbyint(value * 65536.0);
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) {
        throw std::runtime_error("Props: original matrix exceeds fixed range");
    }
    return static_cast<std::int32_t>(scaled);
}

inline Q16Rows pose_rows(Pose const& pose) noexcept
{
    // Elements 3, 7 and 11 are skipped; they belong to the fourth column of the flattened 4x4
    // matrix.
    return {{{pose[0], pose[1], pose[2]}, {pose[4], pose[5], pose[6]}, {pose[8], pose[9], pose[10]}}};
}

inline Q16Vector pose_position(Pose const& pose) noexcept
{
    return {pose[12], pose[13], pose[14]};
}

// Leaves elements 3, 7, 11 and 15 alone, so the target must already hold a complete pose, as the
// copies made in reset do.
inline void write_pose(Pose& pose, Q16Rows const& rows, Q16Vector const& position) noexcept
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            pose[4 * r + c] = rows[r][c];
        }
    }
    pose[12] = position[0];
    pose[13] = position[1];
    pose[14] = position[2];
}

// The half extents of a body's car, looked up when the body first comes near a prop.
struct BodyBox {
    // Ordered like the body's rows: forward, up, lateral.
    std::array<std::int32_t, 3> half{};
    std::int32_t reach = 0; // q16_length of the half extents
};

inline void raise_feedback(PropContactResponse& response, std::uint8_t own_car,
                           std::int32_t strength) noexcept
{
    if (own_car != 0) {
        // Keeps the strongest hit, not a sum: 0x4000 followed by 0x2000 stays 0x4000.
        response.feedback = std::max(std::max(response.feedback, 0), strength);
    }
}

// A cheap test per axis before the costlier ones; with hx at 2 units, an offset of more than 8 on
// one axis is enough. The 64-bit arithmetic keeps four times hx from overflowing.
inline bool beyond_reach(Q16Vector const& d, std::int32_t hx) noexcept
{
    std::int64_t const limit = 4 * static_cast<std::int64_t>(hx);
    return std::llabs(d[0]) > limit || std::llabs(d[1]) > limit || std::llabs(d[2]) > limit;
}

inline bool in_box(Q16Vector const& point, PropContactBody const& body, BodyBox const& box,
                   std::int32_t margin)
{
    // The offset is turned into the body's own axes, so each component compares directly with a
    // half extent. A point exactly on the widened face counts as inside.
    Q16Vector const q = to_frame(wrap_sub(point, body.pose.position), body.pose.rows);
    for (int k = 0; k < 3; ++k) {
        if (std::llabs(q[k]) > static_cast<std::int64_t>(box.half[k]) + margin) {
            return false;
        }
    }
    return true;
}

struct PropContacts::Impl {
    PropState current;
    PropState previous;
    // The home poses of every node in the family, including nodes without a prop; reset copies
    // them whole.
    PropFamilyPoses canonical_cones;
    PropFamilyPoses canonical_posts;
    PropFamilyPoses canonical_signs;
    std::vector<ConeProp> cones;
    std::vector<PostProp> posts;
    std::vector<SignProp> signs;
    // Each entry belongs to the prop at the same index and is refreshed at the start of every
    // contact call.
    std::vector<PropSectorEntry> post_sectors;
    std::vector<PropSectorEntry> cone_sectors;
    std::vector<PropSectorEntry> sign_sectors;
    // Centres as 16.16 x and z, stored row by row, so the index is the sector number.
    std::vector<std::array<std::int32_t, 2>> sector_centres;
    std::uint32_t sector_columns = 0;
    std::uint32_t sector_rows = 0;
    std::int32_t sector_min_x = 0;
    std::int32_t sector_max_z = 0;
    PropHeightQuery height_query;
    bool low_gravity = false;
    std::int32_t cone_radius = 44287;
    // The support height of a tumbling cone against its tilt: three lines meeting at the knees.
    std::int32_t support_slope_low = -1617219;
    // The lines are tied to the knees: at 1625 the middle and high lines both come to about 37540
    // (52216 - 14676 and 65941 - 28401). Changing one constant alone would make the support height
    // jump there.
    std::int32_t support_slope_mid = 2105853;
    std::int32_t support_slope_high = -1145408;
    std::int32_t support_offset_mid = -14676;
    std::int32_t support_offset_high = 65941;
    std::int32_t support_knee_low = 789;
    std::int32_t support_knee_high = 1625;
    // The middle line gives about this value at the low knee: 2105853 * 789 / 65536 - 14676 is
    // roughly 10676.
    std::int32_t lying_height = 10676;

    // The per-kind state lists of `current` anew from the props.
    void rebuild_state_lists();

    std::uint32_t next_sequence() const
    {
        // Counts both lists, so two events and one sign break make the next number 3. It must be
        // read before the new entry is added.
        return static_cast<std::uint32_t>(current.events.size() + current.sign_breaks.size());
    }

    void add_event(Q16Vector const& at, ContactKind kind, std::int32_t strength, std::uint8_t own_car)
    {
        current.events.push_back({at[0], at[1], at[2], kind, strength, own_car, next_sequence()});
    }

    void reset();
    PropSectorEntry sector_of(Q16Vector const& position) const;
    std::vector<PropContactResponse> contact(PropContactBody const* bodies, std::size_t count);
    void contact_one(PropContactBody const& body, PropContactResponse& response);
    void contact_post(PostProp& post, PropContactBody const& body, BodyBox const& box,
                      PropContactResponse& response);
    void contact_cone(ConeProp& cone, PropContactBody const& body, BodyBox const& box,
                      PropContactResponse& response);
    void contact_sign(SignProp& sign, PropContactBody const& body, BodyBox const& box,
                      PropContactResponse& response);
    void step_cone(ConeProp& cone);
    std::int32_t tumbling_cone_support(Q16Vector const& row1, Q16Vector const& n) const;
    void settle_cone(ConeProp& cone, std::int32_t h, Q16Vector const& n) const;
    void step_post(PostProp& post);
    void step_sign(SignProp& sign);
};

} // namespace varn::simulation
