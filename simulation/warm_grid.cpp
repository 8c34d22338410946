#include "simulation/warm_grid.hpp"

#include "simulation/controller_handoff.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace varn::simulation {
namespace {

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
constexpr std::array<Range, 20> fresh_control_ranges{{{0x0c, 20},  {0x24, 4},   {0x30, 4},   {0x38, 8},
                                                      {0x44, 8},   {0xdc, 32},  {0xfc, 20},  {0x120, 8},
                                                      {0x130, 8},  {0x148, 4},  {0x150, 4},  {0x1e4, 32},
                                                      {0x264, 16}, {0x274, 2},  {0x278, 8},  {0x280, 44},
                                                      {0x304, 4},  {0x30c, 4},  {0x328, 8},  {0x330, 4}}};
constexpr std::array<std::size_t, 45> fresh_race_words{
    0x00, 0x04, 0x0c, 0x10, 0x14, 0x18, 0x1c, 0x20, 0x24, 0x28, 0x2c, 0x30, 0x34, 0x3c, 0x40,
    0x44, 0x4c, 0x50, 0x54, 0x58, 0x70, 0x74, 0x78, 0x7c, 0xc0, 0xc4, 0xc8, 0xcc, 0xd0, 0xd4,
    0xd8, 0xdc, 0xe0, 0xe4, 0xe8, 0xec, 0xf0, 0xf4, 0x108, 0x10c, 0x110, 0x114, 0x118, 0x11c, 0x120};
constexpr std::array<std::size_t, 21> fresh_race_halves{0xa2, 0xa4, 0xa6, 0xa8, 0xaa, 0xac, 0xae,
                                                        0xb0, 0xb2, 0xb4, 0xb6, 0xb8, 0xba, 0xbc,
                                                        0xf8, 0xfa, 0xfc, 0xfe, 0x100, 0x102, 0x104};
constexpr std::size_t controls_block = 1340;
constexpr std::size_t race_block = 2164;

void copy_bytes(OriginalCarSnapshot& to, OriginalCarSnapshot const& from, std::size_t offset, std::size_t length)
{
    std::copy_n(from.bytes.begin() + static_cast<std::ptrdiff_t>(offset), length,
                to.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

using HandoffWords = std::array<std::int32_t, 22>;

// The hand-off record as its 22 words, in field order.
HandoffWords words_of(ControllerHandoff const& h)
{
    HandoffWords w{h.human_driven, h.reverse_at_handoff, h.controller_code, h.player, h.gear, h.gear_edge};
    for (std::size_t i = 0; i < 4; ++i) {
        w[6 + i] = h.analog[i];
        w[10 + i] = h.saved[i];
        w[14 + i] = h.tire_offset[i];
        w[18 + i] = h.tire_grip[i];
    }
    return w;
}

ControllerHandoff handoff_of(HandoffWords const& w)
{
    ControllerHandoff h;
    h.human_driven = w[0];
    h.reverse_at_handoff = w[1];
    h.controller_code = w[2];
    h.player = w[3];
    h.gear = w[4];
    h.gear_edge = w[5];
    for (std::size_t i = 0; i < 4; ++i) {
        h.analog[i] = w[6 + i];
        h.saved[i] = w[10 + i];
        h.tire_offset[i] = w[14 + i];
        h.tire_grip[i] = w[18 + i];
    }
    return h;
}

std::array<std::uint8_t, 88> bytes_of(HandoffWords const& w)
{
    std::array<std::uint8_t, 88> b{};
    for (std::size_t i = 0; i < w.size(); ++i) {
        auto const u = static_cast<std::uint32_t>(w[i]);
        for (std::size_t j = 0; j < 4; ++j) {
            b[4 * i + j] = static_cast<std::uint8_t>(u >> (8 * j));
        }
    }
    return b;
}

OriginalCarSnapshot merge(OriginalCarSnapshot const& fresh, OriginalCarSnapshot const& retained,
                          std::uint8_t contact_count, bool is_player, std::uint32_t ai_value)
{
    OriginalCarSnapshot m = retained;
    for (std::size_t i = 2504; i <= 2507; ++i) {
        m.set_u8(i, 0);
    }
    for (std::size_t i = 2509; i <= 2541; ++i) {
        m.set_u8(i, 0);
    }
    m.set_u8(2542, 1);
    for (Range const& r : fresh_ranges) {
        copy_bytes(m, fresh, r.offset, r.length);
    }
    m.set_u8(1268, 0x0F);
    for (std::size_t i = 1272; i <= 1279; ++i) {
        m.set_u8(i, 0);
    }
    m.set_i32(1292, 1);
    m.set_i32(1296, 1);
    for (Range const& r : fresh_control_ranges) {
        copy_bytes(m, fresh, controls_block + r.offset, r.length);
    }
    std::size_t const n = contact_count;
    if (n <= 7) {
        std::size_t const d = std::max<std::size_t>(n, 4);
        copy_bytes(m, retained, 1313 + d, 8 - d);
    }
    for (std::size_t i = 2048; i <= 2079; ++i) {
        m.set_u8(i, 0);
    }
    for (std::size_t at : fresh_race_words) {
        copy_bytes(m, fresh, race_block + at, 4);
    }
    for (std::size_t at : fresh_race_halves) {
        copy_bytes(m, fresh, race_block + at, 2);
    }
    for (std::size_t at = 0x80; at <= 0xa0; ++at) {
        copy_bytes(m, fresh, race_block + at, 1);
    }

    HandoffWords in{};
    in[0] = retained.i32(2172);
    in[3] = is_player ? 0 : -1;
    in[4] = fresh.u8(controls_block + 0x330);
    in[5] = retained.i32(1672);
    in[6] = retained.i32(2124);
    in[7] = retained.i32(2128);
    in[8] = retained.i32(2132);
    in[9] = retained.i32(1976);
    for (std::size_t i = 0; i < 4; ++i) {
        in[10 + i] = retained.i32(2260 + 4 * i);
    }
    in[18] = 3276;
    ControllerHandoff const handoff = make_controller_handoff(is_player ? handoff_to_player : handoff_to_computer,
                                                              static_cast<std::int32_t>(ai_value), handoff_of(in));
    HandoffWords const h = words_of(handoff);
    auto const hb = bytes_of(h);
    m.set_i32(2172, h[0]);
    m.set_i32(2204, h[1]);
    m.set_u8(2295, hb[8]);
    std::copy_n(hb.begin() + 0x18, 8, m.bytes.begin() + 2124);
    m.set_i32(2132, h[8]);
    m.set_i32(1976, h[9]);
    std::copy_n(hb.begin() + 0x28, 16, m.bytes.begin() + 2260);
    if (is_player) {
        m.set_i32(1672, h[5]);
        std::copy_n(hb.begin() + 0x38, 32, m.bytes.begin() + 1560);
    }
    m.set_i32(1256, retained.i32(1664));
    return m;
}

} // namespace

ColdGridInitResult& make_warm_grid(ColdGridInitResult& out, AssetStore const& assets, WarmGridInput const& input,
                                   std::uint32_t& random_state)
{
    for (OriginalCarSnapshot const& t : input.retained) {
        if (t.i32(2168) != 1 || t.u8(2305) > 15 || static_cast<std::uint32_t>(t.i32(2172)) > 1) {
            throw std::runtime_error(
                "Warm grid requires sixteen retained active actors with valid driver/controller bindings");
        }
    }
    auto previous = std::make_unique<ColdGridInitResult>();
    previous->setup = input.setup;
    previous->generated_rng = random_state;
    previous->pole_counts = input.pole_counts;
    for (std::size_t k = 0; k < 16; ++k) {
        previous->actors[k].driver_binding = input.retained[k].u8(2305);
    }
    build_cold_grid(out, assets, input.config, previous.get(), false);

    std::uint32_t const player = out.setup.player_actor;
    for (std::uint32_t g = 0; g < 16; ++g) {
        ActorStartRecord& r = out.actors[g];
        bool const is_player = g == player;
        OriginalCarSnapshot const merged =
            merge(r.snapshot, input.retained[g], r.contact_count, is_player, out.setup.ai_tuning_value);
        CarControls controls(static_cast<int>(out.setup.drivers[g].car), is_player && input.config.manual_gearbox != 0,
                             static_cast<int>(input.config.steering_profile));
        controls.restore_original(merged);
        r.snapshot = merged;
        r.controls = controls.state();
    }
    random_state = out.generated_rng;
    return out;
}

} // namespace varn::simulation
