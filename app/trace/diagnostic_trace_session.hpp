#pragma once

// What the trace reads of a running race for the per-frame row's own columns. Internal to the
// trace writer.

#include "race/extras_state.hpp"
#include "session/session_roles.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varn {

// The race-scene block both rows end with.
inline constexpr std::size_t scene_column_count = 220;

// The session's values among the per-frame row's own columns; these are the values without one.
struct SessionFrameValues {
    std::int32_t body_x = 0;
    std::int32_t body_y = 0;
    std::int32_t body_z = 0;
    std::uint64_t simulation_steps = 0;
    std::uint64_t simulation_ns = 0;
    std::int32_t engine_rpm = 0;
    std::int32_t engine_gear = 0;
    bool scene_active = false;
    std::int32_t speed = 0;
    std::int32_t motion_boundary = 0;
    std::uint32_t camera_heading = 0;
    std::uint64_t impacts = 0;
    std::uint64_t impact_plays = 0;
    std::int32_t hud_rpm = 0;
    std::uint32_t hud_gear = 0;
    std::uint32_t hud_speed = 0;
    std::uint32_t resolved_weather = 0;
    std::uint32_t horizon_index = 0;
    std::uint64_t scene_code_flags = 0;
    std::int64_t scene_detail = -1;
    float presentation_alpha = 1.0f;
    std::array<float, 3> presentation_body{};
    std::array<std::int32_t, 12> presentation_positions{}; // horizon, rotorcraft, weather, surface
    std::optional<ExtrasState> extras;                     // the session's copy
};

// For every entry of the player-name code table, the bit of its id when the code is on.
std::uint64_t code_bits(ExtrasState const& extras);

// The values of `session`, or those without a race for null; "hud_speed" in miles per hour for
// language 0, else in km/h.
SessionFrameValues session_frame_values(SessionReadRoles const& session, std::uint32_t language);

} // namespace varn
