#pragma once

#include <cstddef>

// Where a start grid writes into a car's 2,560-byte snapshot: byte offsets from the start of the
// record (`snapshot_at`) and from the start of its 824-byte controls block (`controls_at`).
namespace varn::simulation {

namespace snapshot_at {
inline constexpr std::size_t brake_input = 1256;     // word
inline constexpr std::size_t body_mode = 1264;       // byte, three zero bytes after it
inline constexpr std::size_t actor = 1301;           // byte
inline constexpr std::size_t car = 1302;             // byte
inline constexpr std::size_t corner_clear = 1303;    // a byte per corner 0..7: clear of the ground
inline constexpr std::size_t contact_list = 1313;    // a byte per corner touching the ground
inline constexpr std::size_t controls_block = 1340;  // 824 bytes, offsets in controls_at
inline constexpr std::size_t active = 2168;          // word: 1, 0 for an actor a qualifying run removed
inline constexpr std::size_t driven_by = 2172;       // eight bytes: the player word, then a race run's 1
inline constexpr std::size_t even_actor = 2224;      // word: 1 for an even actor index
inline constexpr std::size_t grid_parity = 2244;     // word
inline constexpr std::size_t removed = 2252;         // word: 1 for an actor a qualifying run removed
inline constexpr std::size_t saved_analog = 2260;    // four words: the hand-off's saved analog flags
inline constexpr std::size_t player = 2292;          // byte: 0 for the player, 0xFF otherwise
inline constexpr std::size_t traffic_mode = 2293;    // byte
inline constexpr std::size_t controller_code = 2295; // byte
inline constexpr std::size_t driver_binding = 2305;  // byte: the actor whose driver this is
inline constexpr std::size_t grid_place = 2306;      // two bytes: grid position + 1
inline constexpr std::size_t grid_position = 2308;   // byte
inline constexpr std::size_t actor_ahead = 2314;     // byte
inline constexpr std::size_t actor_behind = 2315;    // byte
inline constexpr std::size_t start_one = 2319;       // byte: 1
inline constexpr std::size_t start_two = 2321;       // byte: 2
inline constexpr std::size_t route_target = 2322;    // byte: the route target's low byte
inline constexpr std::size_t traffic_corners = 2323; // two bytes: near and far corner
inline constexpr std::size_t approach_next = 2326;   // half: a qualifying approach record + 1
inline constexpr std::size_t approach = 2328;        // half: the qualifying approach record
inline constexpr std::size_t racing = 2330;          // byte: 1 in a race run
inline constexpr std::size_t present = 2332;         // half: 1, 0 for an actor a qualifying run removed
inline constexpr std::size_t time_minutes = 2346;    // half: the classification time
inline constexpr std::size_t time_seconds = 2348;    // byte, a zero byte after it
inline constexpr std::size_t time_hundredths = 2350; // byte, a zero byte after it
inline constexpr std::size_t start_order = 2352;     // byte, a zero byte after it
inline constexpr std::size_t route_speeds = 2372;    // two words: target and alternative speed
inline constexpr std::size_t route_link = 2384;      // word: -1
inline constexpr std::size_t route_points = 2428;    // six words: the target, then the second point
} // namespace snapshot_at

namespace controls_at {
inline constexpr std::size_t size = 824;
inline constexpr std::size_t throttle_step = 0x14;
inline constexpr std::size_t brake_step = 0x38;
inline constexpr std::size_t return_step = 0x44;
inline constexpr std::size_t tire_offset = 0xdc; // four words
inline constexpr std::size_t tire_grip = 0xec;   // four words
inline constexpr std::size_t throttle_ramp = 0x120;
inline constexpr std::size_t engine_speed = 0x124;
inline constexpr std::size_t brake = 0x130;
inline constexpr std::size_t brake_ramp = 0x134;
inline constexpr std::size_t held = 0x148;
inline constexpr std::size_t steering = 0x150;
inline constexpr std::size_t steering_angle = 0x274; // half
inline constexpr std::size_t gearbox_mode = 0x27c;   // the hand-off's fourth analog word
inline constexpr std::size_t reverse_pedal = 0x304;
inline constexpr std::size_t gear_change_pending = 0x30c;
inline constexpr std::size_t not_racing_player = 0x310; // two words
inline constexpr std::size_t brake_analog = 0x318;      // the hand-off's third analog word
inline constexpr std::size_t gear = 0x330;              // byte
} // namespace controls_at

} // namespace varn::simulation
