/*
 * Builds a restarted race by laying parts of a freshly built grid over the cars as the last race
 * left them. The retained cars are checked first, then their driver bindings and the random state
 * go into a previous result from which build_cold_grid draws the new grid. Each fresh record is
 * then merged with the retained car of the same index, and the controls are restored from the
 * merged bytes so that both describe the same car. Within a merge the later steps overwrite the
 * earlier ones, so their order matters.
 */
#include "simulation/warm_grid.hpp"

#include "simulation/controller_handoff.hpp"
#include "simulation/original_snapshot_layout.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace varn::simulation {
namespace {

// A byte run whose base depends on its table: the record's start for fresh_ranges, the controls
// block for fresh_control_ranges, the race block for fresh_race_bytes.
struct Range {
    std::size_t offset, length;
};

// What a restart takes from the fresh start record: whole-snapshot ranges, controls-block ranges,
// and 32-, 16- and 8-bit fields of the race block.
constexpr std::array<Range, 11> fresh_ranges{{{0xb0, 36},
                                              {0xe0, 16},
                                              {0xf0, 96},
                                              {0x150, 36},
                                              {0x1c4, 68},
                                              {0x4e8, 6},
                                              {0x4f0, 4},
                                              {0x508, 4},
                                              {0x514, 3},
                                              {0x517, 10},
                                              {0x521, 8}}};
constexpr std::array<Range, 20> fresh_control_ranges{
    {{0x0c, 20}, {0x24, 4},   {0x30, 4},  {0x38, 8},  {0x44, 8},   {0xdc, 32},  {0xfc, 20},
     {0x120, 8}, {0x130, 8},  {0x148, 4}, {0x150, 4}, {0x1e4, 32}, {0x264, 16}, {0x274, 2},
     {0x278, 8}, {0x280, 44}, {0x304, 4}, {0x30c, 4}, {0x328, 8},  {0x330, 4}}};
// Offsets from the race block, as in the next table. The width is not stored here but in the loop
// of copy_fresh_race_fields, so a field must stand in the table of its size.
constexpr std::array<std::size_t, 45> fresh_race_words{
    0x00, 0x04, 0x0c, 0x10, 0x14, 0x18, 0x1c, 0x20, 0x24,  0x28,  0x2c,  0x30,  0x34,  0x3c,  0x40,
    0x44, 0x4c, 0x50, 0x54, 0x58, 0x70, 0x74, 0x78, 0x7c,  0xc0,  0xc4,  0xc8,  0xcc,  0xd0,  0xd4,
    0xd8, 0xdc, 0xe0, 0xe4, 0xe8, 0xec, 0xf0, 0xf4, 0x108, 0x10c, 0x110, 0x114, 0x118, 0x11c, 0x120};
constexpr std::array<std::size_t, 21> fresh_race_halves{0xa2, 0xa4, 0xa6, 0xa8, 0xaa,  0xac,  0xae,
                                                        0xb0, 0xb2, 0xb4, 0xb6, 0xb8,  0xba,  0xbc,
                                                        0xf8, 0xfa, 0xfc, 0xfe, 0x100, 0x102, 0x104};
constexpr Range fresh_race_bytes{0x80, 33}; // every byte a field

// Fixed values a restart writes over the retained record: byte runs from the start of the record,
// words set to 1, and a run of the controls block.
struct Fill {
    std::size_t offset, length;
    std::uint8_t value;
};
// The runs cover 2504 to 2507, 2509 to 2541 and 2542; byte 2508 is left out.
constexpr std::array<Fill, 3> restart_race_fills{{{2504, 4, 0}, {2509, 33, 0}, {2542, 1, 1}}};
// These runs and the two words below lie in gaps of fresh_ranges: 1268 is 0x4f4, just past the
// range ending at 0x4f3, and words 0x50c and 0x510 fill the space between 0x50b and 0x514.
constexpr std::array<Fill, 2> restart_body_fills{{{1268, 1, 0x0F}, {1272, 8, 0}}};
constexpr std::array<std::size_t, 2> restart_body_ones{1292, 1296};
// Bytes 0x2c4 to 0x2e3 of the block, between the fresh control ranges that end at 0x2ab and start
// again at 0x304.
constexpr Fill restart_controls_fill{0x2c4, 32, 0};

// The run has the same offset in both records and must lie wholly inside them.
void copy_bytes(OriginalCarSnapshot& to, OriginalCarSnapshot const& from, std::size_t offset,
                std::size_t length)
{
    std::copy_n(from.bytes.begin() + static_cast<std::ptrdiff_t>(offset), length,
                to.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A fill counts from the record's start unless `base` names a block, as merge does for the
// controls.
void fill_bytes(OriginalCarSnapshot& to, Fill const& fill, std::size_t base = 0)
{
    std::fill_n(to.bytes.begin() + static_cast<std::ptrdiff_t>(base + fill.offset), fill.length, fill.value);
}

// The contact list bytes past the fresh record's contacts come back from the retained record.
void keep_retained_contacts(OriginalCarSnapshot& m, OriginalCarSnapshot const& retained,
                            std::uint8_t contact_count)
{
    std::size_t const n = contact_count;
    // Entries 0 to 3 are not brought back even with fewer contacts: a count of 2 restores bytes 4
    // to 7, a count of 6 bytes 6 and 7. The test also keeps the unsigned 8 - d from wrapping when
    // the count is above 8.
    if (n <= 7) {
        std::size_t const d = std::max<std::size_t>(n, 4);
        copy_bytes(m, retained, snapshot_at::contact_list + d, 8 - d);
    }
}

void copy_fresh_race_fields(OriginalCarSnapshot& m, OriginalCarSnapshot const& fresh)
{
    std::size_t const race = snapshot_at::race_block;
    for (std::size_t at : fresh_race_words) {
        copy_bytes(m, fresh, race + at, 4);
    }
    for (std::size_t at : fresh_race_halves) {
        copy_bytes(m, fresh, race + at, 2);
    }
    copy_bytes(m, fresh, race + fresh_race_bytes.offset, fresh_race_bytes.length);
}

// Hands the car over afresh: to its player or to the computer, from the retained flags and the
// fresh gear; the per-wheel tire values change only for the player.
void hand_over_afresh(OriginalCarSnapshot& m, OriginalCarSnapshot const& fresh,
                      OriginalCarSnapshot const& retained, bool is_player, std::uint32_t ai_value)
{
    namespace at = snapshot_at;
    namespace ctl = controls_at;
    // The old values are read from `retained`, not `m`, because merge has already laid fresh
    // control bytes over `m`.
    ControllerHandoff in;
    in.human_driven = retained.i32(at::driven_by);
    in.reverse_at_handoff = 0;
    in.controller_code = 0;
    in.player = is_player ? 0 : -1;
    in.gear = fresh.u8(at::in_controls(ctl::gear));
    in.gear_edge = retained.i32(at::in_controls(ctl::gear_edge));
    // The order of these four must match the write-back of h.analog below.
    in.analog = {retained.i32(at::in_controls(ctl::not_racing_player)),
                 retained.i32(at::in_controls(ctl::not_racing_player) + 4),
                 retained.i32(at::in_controls(ctl::brake_analog)),
                 retained.i32(at::in_controls(ctl::gearbox_mode))};
    for (std::size_t i = 0; i < 4; ++i) {
        in.saved[i] = retained.i32(at::saved_analog + 4 * i);
    }
    // The tire inputs are constants, so nothing of the retained car's tire values enters the
    // handoff.
    in.tire_offset = {};
    in.tire_grip = {3276, 0, 0, 0};
    ControllerHandoff const h = make_controller_handoff(is_player ? handoff_to_player : handoff_to_computer,
                                                        static_cast<std::int32_t>(ai_value), in);
    m.set_i32(at::driven_by, h.human_driven);
    m.set_i32(at::handoff_reverse, h.reverse_at_handoff);
    m.set_u8(at::controller_code, static_cast<std::uint8_t>(h.controller_code));
    m.set_i32(at::in_controls(ctl::not_racing_player), h.analog[0]);
    m.set_i32(at::in_controls(ctl::not_racing_player) + 4, h.analog[1]);
    m.set_i32(at::in_controls(ctl::brake_analog), h.analog[2]);
    m.set_i32(at::in_controls(ctl::gearbox_mode), h.analog[3]);
    for (std::size_t i = 0; i < 4; ++i) {
        m.set_i32(at::saved_analog + 4 * i, h.saved[i]);
    }
    // For a computer car the handoff's gear edge is dropped as well, and `m` keeps what the merge
    // put there.
    if (is_player) {
        m.set_i32(at::in_controls(ctl::gear_edge), h.gear_edge);
        for (std::size_t i = 0; i < 4; ++i) {
            m.set_i32(at::in_controls(ctl::tire_offset) + 4 * i, h.tire_offset[i]);
            m.set_i32(at::in_controls(ctl::tire_grip) + 4 * i, h.tire_grip[i]);
        }
    }
    // Taken from the retained controls block, so fresh control bytes in `m` cannot change it.
    m.set_i32(at::brake_input, retained.i32(at::in_controls(ctl::brake_input)));
}

// The retained record with what a restart takes afresh.
OriginalCarSnapshot merge(OriginalCarSnapshot const& fresh, OriginalCarSnapshot const& retained,
                          std::uint8_t contact_count, bool is_player, std::uint32_t ai_value)
{
    // Starting from the retained car means that a field no step below names survives the restart.
    OriginalCarSnapshot m = retained;
    for (Fill const& f : restart_race_fills) {
        fill_bytes(m, f);
    }
    for (Range const& r : fresh_ranges) {
        copy_bytes(m, fresh, r.offset, r.length);
    }
    for (Fill const& f : restart_body_fills) {
        fill_bytes(m, f);
    }
    for (std::size_t at : restart_body_ones) {
        m.set_i32(at, 1);
    }
    for (Range const& r : fresh_control_ranges) {
        copy_bytes(m, fresh, snapshot_at::in_controls(r.offset), r.length);
    }
    // Has to follow the fresh ranges: before them `m` still equals `retained` and the copy would
    // change nothing.
    keep_retained_contacts(m, retained, contact_count);
    fill_bytes(m, restart_controls_fill, snapshot_at::controls_block);
    copy_fresh_race_fields(m, fresh);
    // Runs last so that the handoff's results win over the fresh control ranges.
    hand_over_afresh(m, fresh, retained, is_player, ai_value);
    return m;
}

} // namespace

ColdGridInitResult& make_warm_grid(ColdGridInitResult& out, AssetStore const& assets,
                                   WarmGridInput const& input, std::uint32_t& random_state)
{
    // All sixteen are checked before `out` is touched. The unsigned cast lets one comparison
    // reject negative values too: -1 becomes 4294967295.
    for (OriginalCarSnapshot const& t : input.retained) {
        if (t.i32(snapshot_at::active) != 1 || t.u8(snapshot_at::driver_binding) > 15 ||
            static_cast<std::uint32_t>(t.i32(snapshot_at::driven_by)) > 1) {
            throw std::runtime_error(
                "Warm grid requires sixteen retained active actors with valid driver/controller bindings");
        }
    }
    // Only the setup, random state, pole counts and driver bindings are carried over; the rest of
    // this result keeps its defaults.
    auto previous = std::make_unique<ColdGridInitResult>();
    previous->setup = input.setup;
    previous->generated_rng = random_state;
    previous->pole_counts = input.pole_counts;
    for (std::size_t k = 0; k < 16; ++k) {
        previous->actors[k].driver_binding = input.retained[k].u8(snapshot_at::driver_binding);
    }
    build_cold_grid(out, assets, input.config, previous.get(), false);

    // Read from the new setup, so only after build_cold_grid has filled `out`.
    std::uint32_t const player = out.setup.player_actor;
    for (std::uint32_t g = 0; g < 16; ++g) {
        ActorStartRecord& r = out.actors[g];
        bool const is_player = g == player;
        OriginalCarSnapshot const merged =
            merge(r.snapshot, input.retained[g], r.contact_count, is_player, out.setup.ai_tuning_value);
        // The manual gearbox setting reaches the player's car alone; the other fifteen are built
        // with false.
        CarControls controls(static_cast<int>(out.setup.drivers[g].car),
                             is_player && input.config.manual_gearbox != 0,
                             static_cast<int>(input.config.steering_profile));
        controls.restore_original(merged);
        r.snapshot = merged;
        r.controls = controls.state();
    }
    // Comes after the loop because restoring a car can still throw, and the caller's state must
    // then be unchanged.
    random_state = out.generated_rng;
    return out;
}

} // namespace varn::simulation
