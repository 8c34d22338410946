#pragma once

#include <cstddef>

// Where the fields lie in a car's 2,560-byte snapshot: byte offsets from the start of the record
// (`snapshot_at`) and from the start of its 824-byte controls block (`controls_at`). Words are 32-bit
// and halves 16-bit, little-endian.
namespace varn::simulation {

namespace snapshot_at {
inline constexpr std::size_t ground_attitude = 176;   // three words: each row against the ground normal
inline constexpr std::size_t position = 188;          // vector
inline constexpr std::size_t velocity = 200;          // vector
inline constexpr std::size_t speed = 224;             // word
inline constexpr std::size_t angular_velocity = 228;  // vector
inline constexpr std::size_t corners = 240;           // eight vectors
inline constexpr std::size_t rows = 336;              // three vectors: forward, up, side
inline constexpr std::size_t corner_heights = 452;    // a word per corner sample
inline constexpr std::size_t ground_normal = 484;     // vector
inline constexpr std::size_t pending_force = 496;     // vector
inline constexpr std::size_t pending_moment = 508;    // vector
inline constexpr std::size_t previous_position = 616; // vector

inline constexpr std::size_t brake_input = 1256;       // word: the frame's brake
inline constexpr std::size_t feedback_value = 1260;    // half: what the contact resolution carries on
inline constexpr std::size_t body_mode = 1264;         // byte, three zero bytes after it
inline constexpr std::size_t feedback_kind = 1300;     // byte
inline constexpr std::size_t actor = 1301;             // byte
inline constexpr std::size_t car = 1302;               // byte
inline constexpr std::size_t corner_clear = 1303;      // a byte per corner 0..7: clear of the ground
inline constexpr std::size_t contact_count = 1311;     // byte, a zero byte after it
inline constexpr std::size_t contact_list = 1313;      // a byte per corner touching the ground
inline constexpr std::size_t controls_block = 1340;    // 824 bytes, offsets in controls_at
inline constexpr std::size_t race_block = 2164;        // the rest of the record
inline constexpr std::size_t active = 2168;            // word: 1, 0 for an actor a qualifying run removed
inline constexpr std::size_t driven_by = 2172;         // eight bytes: the player word, then a race run's 1
inline constexpr std::size_t handoff_reverse = 2204;   // word: the computer took the car in reverse
inline constexpr std::size_t even_actor = 2224;        // word: 1 for an even actor index
inline constexpr std::size_t grid_parity = 2244;       // word
inline constexpr std::size_t removed = 2252;           // word: 1 for an actor a qualifying run removed
inline constexpr std::size_t saved_analog = 2260;      // four words: the hand-off's saved analog flags
inline constexpr std::size_t player = 2292;            // byte: 0 for the player, 0xFF otherwise
inline constexpr std::size_t traffic_mode = 2293;      // byte
inline constexpr std::size_t controller_code = 2295;   // byte
inline constexpr std::size_t driver_binding = 2305;    // byte: the actor whose driver this is
inline constexpr std::size_t grid_place = 2306;        // two bytes: grid position + 1
inline constexpr std::size_t grid_position = 2308;     // byte
inline constexpr std::size_t actor_ahead = 2314;       // byte
inline constexpr std::size_t actor_behind = 2315;      // byte
inline constexpr std::size_t start_one = 2319;         // byte: 1
inline constexpr std::size_t start_two = 2321;         // byte: 2
inline constexpr std::size_t route_target = 2322;      // byte: the route target's low byte
inline constexpr std::size_t traffic_corners = 2323;   // two bytes: near and far corner
inline constexpr std::size_t approach_next = 2326;     // half: a qualifying approach record + 1
inline constexpr std::size_t approach = 2328;          // half: the qualifying approach record
inline constexpr std::size_t racing = 2330;            // byte: 1 in a race run
inline constexpr std::size_t present = 2332;           // half: 1, 0 for an actor a qualifying run removed
inline constexpr std::size_t time_minutes = 2346;      // half: the classification time
inline constexpr std::size_t time_seconds = 2348;      // byte, a zero byte after it
inline constexpr std::size_t time_hundredths = 2350;   // byte, a zero byte after it
inline constexpr std::size_t start_order = 2352;       // byte, a zero byte after it
inline constexpr std::size_t route_speeds = 2372;      // two words: target and alternative speed
inline constexpr std::size_t route_link = 2384;        // word: -1
inline constexpr std::size_t route_points = 2428;      // six words: the target, then the second point
inline constexpr std::size_t over_rev = 2543;          // byte
inline constexpr std::size_t over_rev_torque = 2544;   // word
inline constexpr std::size_t launch_correction = 2548; // word: the local launch correction
inline constexpr std::size_t steering_mode = 2556;     // word: the steering profile 1..3

// A controls-block offset as an offset in the whole record.
constexpr std::size_t in_controls(std::size_t controls_offset) noexcept
{
    return controls_block + controls_offset;
}
} // namespace snapshot_at

namespace controls_at {
inline constexpr std::size_t size = 824;
inline constexpr std::size_t throttle_limit = 0x0c;
inline constexpr std::size_t base_throttle = 0x10;
inline constexpr std::size_t throttle_step = 0x14;
inline constexpr std::size_t throttle_rate = 0x18;
inline constexpr std::size_t front_drive_share = 0x1c;
inline constexpr std::size_t engine_sound_scale = 0x24;
inline constexpr std::size_t maximum_brake = 0x30;
inline constexpr std::size_t brake_step = 0x38;
inline constexpr std::size_t brake_rate = 0x3c;
inline constexpr std::size_t return_step = 0x44;
inline constexpr std::size_t return_rate = 0x48;
inline constexpr std::size_t tire_offset = 0xdc; // four words
inline constexpr std::size_t tire_grip = 0xec;   // four words
inline constexpr std::size_t wheel_speed = 0xfc; // four words
inline constexpr std::size_t throttle = 0x11c;
inline constexpr std::size_t throttle_ramp = 0x120;
inline constexpr std::size_t engine_speed = 0x124;
inline constexpr std::size_t start_engine_speed = 0x128; // the engine speed as the step began
inline constexpr std::size_t engine_throttle = 0x12c;
inline constexpr std::size_t brake = 0x130;
inline constexpr std::size_t brake_ramp = 0x134;
inline constexpr std::size_t left_input = 0x138; // the four input slots: left, right, throttle, brake
inline constexpr std::size_t right_input = 0x13c;
inline constexpr std::size_t throttle_input = 0x140;
inline constexpr std::size_t brake_input = 0x144;
inline constexpr std::size_t held = 0x148;
inline constexpr std::size_t gear_edge = 0x14c; // the hand-off's gear edge word
inline constexpr std::size_t steering = 0x150;
inline constexpr std::size_t wheel_forward = 0x1b4;     // two vectors: wheels 0 and 2
inline constexpr std::size_t wheel_lateral = 0x1cc;     // two vectors: wheels 0 and 2
inline constexpr std::size_t longitudinal_slip = 0x1e4; // four words
inline constexpr std::size_t lateral_slip = 0x1f4;      // four words
inline constexpr std::size_t contact_vectors = 0x240;   // three vectors of the contact resolution
inline constexpr std::size_t corner_faces = 0x264;      // a half per corner sample
inline constexpr std::size_t steering_angle = 0x274;    // half
inline constexpr std::size_t visual_angles = 0x278;     // two halves
inline constexpr std::size_t gearbox_mode = 0x27c;      // the hand-off's fourth analog word
inline constexpr std::size_t rumble = 0x280;            // four words
inline constexpr std::size_t previous_rumble = 0x290;   // four words
inline constexpr std::size_t rollover = 0x2a0;          // three words
inline constexpr std::size_t patch_latch = 0x2bc;
inline constexpr std::size_t tire_effect_gate = 0x2c0;
inline constexpr std::size_t reverse_pedal = 0x304;
inline constexpr std::size_t gear_change_pending = 0x30c;
inline constexpr std::size_t not_racing_player = 0x310; // two words: the hand-off's first two analog words
inline constexpr std::size_t brake_analog = 0x318;      // the hand-off's third analog word
inline constexpr std::size_t player_righting = 0x31c;
inline constexpr std::size_t surface_kinds = 0x328;  // a byte per corner
inline constexpr std::size_t gear = 0x330;           // byte
inline constexpr std::size_t rollover_ticks = 0x331; // three bytes
inline constexpr std::size_t pending_gear = 0x334;   // byte
} // namespace controls_at

} // namespace varn::simulation
