#include "simulation/cold_grid.hpp"

#include "data/asset_store.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "track/track_records.hpp"
#include "track/track_table.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <cstring>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

// The grids copy fields of the controls by their place in the published record.
static_assert(offsetof(CarControls, brake_input) == 4 && offsetof(CarControls, gear) == 0x1e &&
              offsetof(CarControls, gear_change_pending) == 0x20 && offsetof(CarControls, reverse_pedal) == 0x21 &&
              offsetof(CarControls, engine_speed) == 0x24 && offsetof(CarControls, tire_offset) == 0x44 &&
              offsetof(CarControls, tire_grip) == 0x54);
static_assert(sizeof(ControllerHandoff) == 88);

constexpr std::size_t controls_block = 1340;
constexpr std::size_t controls_block_size = 824;

// Writes into the snapshot's controls block, never past it.
void put_control_word(OriginalCarSnapshot& s, std::size_t offset, std::int32_t value)
{
    if (offset + 4 > controls_block_size) {
        throw std::out_of_range("Original controls block write exceeds its 824 bytes");
    }
    s.set_i32(controls_block + offset, value);
}

void put_control_half(OriginalCarSnapshot& s, std::size_t offset, std::int16_t value)
{
    if (offset + 2 > controls_block_size) {
        throw std::out_of_range("Original controls block write exceeds its 824 bytes");
    }
    s.set_i16(controls_block + offset, value);
}

void put_control_byte(OriginalCarSnapshot& s, std::size_t offset, std::uint8_t value)
{
    if (offset + 1 > controls_block_size) {
        throw std::out_of_range("Original controls block write exceeds its 824 bytes");
    }
    s.set_u8(controls_block + offset, value);
}

// The 64-byte route record and the 30-byte traffic record of a driver, as a grid copies them.
std::array<std::uint8_t, 64> route_bytes(AiRouteState const& r)
{
    std::array<std::uint8_t, 64> b{};
    auto put32 = [&b](std::size_t at, std::int32_t v) {
        auto const u = static_cast<std::uint32_t>(v);
        for (std::size_t i = 0; i < 4; ++i) {
            b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
        }
    };
    auto put16 = [&b](std::size_t at, std::int16_t v) {
        auto const u = static_cast<std::uint16_t>(v);
        b[at] = static_cast<std::uint8_t>(u);
        b[at + 1] = static_cast<std::uint8_t>(u >> 8);
    };
    put32(0, r.target_index);
    put32(4, r.traffic_mode);
    for (std::size_t i = 0; i < 3; ++i) {
        put32(8 + 4 * i, r.target[i]);
        put32(20 + 4 * i, r.second[i]);
    }
    put32(32, r.target_speed);
    put32(36, r.alternative_speed);
    put32(40, r.speed_variation);
    put32(44, r.distance);
    put32(48, r.projected_distance);
    put16(52, r.bearing_to_target);
    put16(54, r.bearing_to_second);
    put16(56, r.reference_bearing);
    put16(58, r.bearing_to_edge_a);
    put16(60, r.bearing_to_edge_d);
    return b;
}

// The traffic record's byte at `offset` (the bytes the grids read: the mode and the two corners).
std::uint8_t traffic_byte(AiTrafficState const& t, std::size_t offset)
{
    switch (offset) {
    case 0:
        return t.mode;
    case 0x14:
        return t.near_corner;
    case 0x15:
        return t.far_corner;
    default:
        return 0;
    }
}

std::array<std::uint8_t, 88> handoff_bytes(ControllerHandoff const& h)
{
    std::array<std::uint8_t, 88> b{};
    std::memcpy(b.data(), &h, b.size());
    return b;
}

std::int32_t handoff_word(ControllerHandoff const& h, std::size_t offset)
{
    auto const b = handoff_bytes(h);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= std::uint32_t{b[offset + i]} << (8 * i);
    }
    return static_cast<std::int32_t>(v);
}

void check_config(RaceStartConfig const& config)
{
    auto const& s = config.selection;
    bool const name_ok = !config.player_name.empty() && config.player_name.size() <= 9 &&
                         config.player_name.find('\0') == std::string::npos;
    if (s.car > 7 || s.track > 9 || config.difficulty > 2 || config.steering_profile < 1 ||
        config.steering_profile > 3 || s.fantasy_sky || s.cartoon_sky || s.rain_falls_up || s.cats_and_dogs ||
        s.championship_round.has_value() || !name_ok) {
        throw std::runtime_error(
            "Cold grid requires ordinary one-player NoQual configuration without bonus/cheat/championship setup");
    }
}

std::string keep_archive_path(std::uint32_t track)
{
    if (track > 9) {
        throw std::runtime_error("Track scene content is not implemented");
    }
    return std::string(scene::track_table_entry(track).archive_prefix) + "keep.bfp";
}

// Removes every actor outside the player's class modulo four from a qualifying run: the kept four
// close ranks at positions 0..3, the others line up behind them.
void prune_qualifying(ColdGridInitResult& out, std::uint32_t player)
{
    auto& actors = out.actors;
    for (std::uint32_t r = 0; r < 16; ++r) {
        if (((r ^ player) & 3u) == 0) {
            actors[r].body_mode = 0;
            continue;
        }
        ActorStartRecord& removed = actors[r];
        actors[removed.actor_behind].actor_ahead = removed.actor_ahead;
        actors[removed.actor_ahead].actor_behind = removed.actor_behind;
        for (auto& other : actors) {
            if (other.grid_position > removed.grid_position) {
                other.grid_position -= 1;
            }
        }
        removed.body_mode = 4;
        removed.grid_position = 15;
        removed.snapshot.set_i32(2168, 0);
        removed.snapshot.set_i32(2252, 1);
        removed.snapshot.set_i16(2332, 0);
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
        ActorStartRecord& a = actors[k];
        a.snapshot.set_u8(1264, a.body_mode);
        a.snapshot.set_u8(1265, 0);
        a.snapshot.set_u8(1266, 0);
        a.snapshot.set_u8(1267, 0);
        a.snapshot.set_u8(2308, static_cast<std::uint8_t>(a.grid_position));
        a.snapshot.set_u8(2307, static_cast<std::uint8_t>(a.grid_position + 1));
        a.snapshot.set_u8(2314, static_cast<std::uint8_t>(a.actor_ahead));
        a.snapshot.set_u8(2315, static_cast<std::uint8_t>(a.actor_behind));
        out.grid[a.grid_position] = k;
    }
}

} // namespace

void build_cold_grid(ColdGridInitResult& out, AssetStore const& assets, RaceStartConfig const& config,
                     ColdGridInitResult const* previous, bool qualifying)
{
    check_config(config);
    scene::ResolvedSceneSelection const resolved =
        scene::resolve_scene_selection(config.selection, config.selection.horizon);
    if (resolved.resolved_weather != config.selection.resolved_weather ||
        resolved.horizon != config.selection.horizon) {
        throw std::runtime_error("Cold-grid authored setup disagrees with resolved caller weather/horizon");
    }

    out = ColdGridInitResult{};
    if (previous != nullptr) {
        out.setup = previous->setup;
    } else {
        build_qualifying_setup(out.setup, assets, config.selection, config.difficulty, config.player_name, false,
                               false, std::nullopt, false);
    }

    SourceRandom random{previous != nullptr ? previous->generated_rng : config.random_seed};
    std::array<std::uint8_t, 16> bindings{};
    if (previous != nullptr) {
        for (std::size_t k = 0; k < 16; ++k) {
            bindings[k] = previous->actors[k].driver_binding;
        }
    }
    out.pole_counts = previous != nullptr ? previous->pole_counts : config.pole_counts;

    QualifyingClassification classification;
    if (qualifying) {
        for (std::uint32_t p = 0; p < 16; ++p) {
            out.grid[p] = p;
        }
        out.start_mode_flags = {1, 0, 0, 1};
    } else {
        make_single_race_grid(out.grid, out.setup, random, nullptr, &classification, bindings.data());
        out.pole_actor = classification.rows[0].actor;
        out.pole_counts[out.pole_actor] = static_cast<std::uint16_t>(out.pole_counts[out.pole_actor] + 1);
    }

    std::uint32_t const player = out.setup.player_actor;
    if (player > 15) {
        throw std::runtime_error("Single Race local actor exceeds original grid");
    }
    // The player's name over the start of its driver row; the name check above keeps it in the row.
    auto& record = out.setup.drivers[player].record;
    std::memcpy(record.data(), config.player_name.data(), config.player_name.size());
    record[config.player_name.size()] = 0;

    BfpArchive const keep = assets.archive(keep_archive_path(config.selection.track));
    HpcSurface const surface(keep.member(0).bytes());
    std::vector<std::uint8_t> const route = build_ai_route_heights(keep.member(1).bytes(), surface);
    auto const sgrid = scene::parse_sgrid(keep.member(3).bytes());

    DamageContext damage(surface, nullptr, false, DamagePersistentState{});
    SurfaceRoughness roughness;

    for (std::uint32_t g = 0; g < 16; ++g) {
        ActorStartRecord& r = out.actors[g];
        OriginalCarSnapshot& s = r.snapshot;
        std::uint32_t const car = out.setup.drivers[g].car;
        bool const is_player = g == player;

        r.grid_position = out.grid.position_of(g);
        r.driver_binding = static_cast<std::uint8_t>(g);
        r.actor_ahead = out.grid[(r.grid_position + 15) & 15];
        r.actor_behind = out.grid[(r.grid_position + 1) & 15];
        r.is_player = is_player ? 1 : 0;
        r.player_mask = is_player ? 0 : -1;
        out.not_player[g] = is_player ? 0 : 0xFF;

        StartPlacement const anchor{sgrid[g].x1, sgrid[g].z1, sgrid[g].heading, g};
        InitialBodySupport const support = InitialBodySupport::compute(surface, anchor, car);
        if (qualifying) {
            place_qualifying_body(r.pose, surface, route, player, g, car, &support, g == 15);
        } else {
            place_grid_body(r.pose, surface, sgrid, out.grid, g, car, &support, g == 15);
        }

        bool const manual = is_player && config.manual_gearbox != 0;
        {
            Motion body(surface, r.pose, car, manual, static_cast<std::int32_t>(config.selection.resolved_weather),
                        qualifying, &damage, &roughness, nullptr, false);
            body.set_damage_owner(g, is_player ? 1 : 0);
            body.export_original(s);
            body.export_snapshot_fields(s);
        }

        // Corners standing clear of the ground at the start; the others make the contact list.
        std::int32_t const hy = car_body_half_extents(car)[1];
        for (std::size_t k = 8; k-- > 0;) {
            std::int32_t const h = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(support.corner_samples[k].height) + 6553u);
            bool const clear = k >= 4 ? h < hy : h < -hy;
            s.set_u8(1303 + k, clear ? 1 : 0);
            if (!clear) {
                s.set_u8(1313 + r.contact_count, static_cast<std::uint8_t>(k));
                r.contact_count = static_cast<std::uint8_t>(r.contact_count + 1);
            }
        }
        for (std::size_t k = 0; k < 4; ++k) {
            s.set_u8(1303 + k, 0);
            s.set_u8(1313 + k, static_cast<std::uint8_t>(k));
        }
        s.set_u8(1301, static_cast<std::uint8_t>(g));
        s.set_u8(1302, static_cast<std::uint8_t>(car));
        s.set_u8(1264, r.body_mode);
        s.set_u8(1265, 0);
        s.set_u8(1266, 0);
        s.set_u8(1267, 0);

        CarControls controls(static_cast<int>(car), manual, static_cast<int>(config.steering_profile));
        if (qualifying) {
            controls.hand_over_to_ai(static_cast<std::int32_t>(out.setup.ai_tuning_value));
            controls.set_hold(true);
            controls.set_hold(false);
        } else if (is_player) {
            controls.set_hold(true);
        } else {
            controls.hand_over_to_ai(static_cast<std::int32_t>(out.setup.ai_tuning_value));
            controls.set_hold(true);
        }
        r.controls = controls.state();
        controls.export_original(s);
        auto const pedals = controls.pedal_state();
        auto const steering = controls.steering_state();
        s.set_i32(1256, controls.brake_input);
        put_control_word(s, 0x14, pedals.throttle_step);
        put_control_word(s, 0x38, pedals.brake_step);
        put_control_word(s, 0x44, steering.return_step);
        for (std::size_t i = 0; i < 4; ++i) {
            put_control_word(s, 0xdc + 4 * i, controls.tire_offset[i]);
            put_control_word(s, 0xec + 4 * i, controls.tire_grip[i]);
        }
        put_control_word(s, 0x120, pedals.throttle_ramp);
        put_control_word(s, 0x124, controls.engine_speed);
        put_control_word(s, 0x130, pedals.brake);
        put_control_word(s, 0x134, pedals.brake_ramp);
        put_control_word(s, 0x148, controls.is_held() ? 1 : 0);
        put_control_word(s, 0x150, steering.steering);
        put_control_half(s, 0x274, steering.steering_angle);
        ControllerHandoff const handoff = controls.handoff_state();
        put_control_word(s, 0x27c, handoff_word(handoff, 0x24));
        put_control_word(s, 0x304, controls.reverse_pedal);
        put_control_word(s, 0x30c, controls.gear_change_pending);
        std::int32_t const not_racing_player = qualifying || !is_player ? 1 : 0;
        put_control_word(s, 0x310, not_racing_player);
        put_control_word(s, 0x314, not_racing_player);
        put_control_word(s, 0x318, handoff_word(handoff, 0x20));
        put_control_byte(s, 0x330, static_cast<std::uint8_t>(controls.gear));

        AiDriver const driver = make_actor_ai_driver(route, out.setup, g, random, false);
        auto const route_state = route_bytes(driver.route_state());
        AiTrafficState const& traffic = driver.traffic_state();
        auto const handoff_raw = handoff_bytes(handoff);

        s.set_i32(2168, 1);
        for (std::size_t i = 0; i < 8; ++i) {
            std::uint8_t const race_value = i == 0 ? r.is_player : i == 4 ? 1 : 0;
            s.set_u8(2172 + i, qualifying ? 0 : race_value);
        }
        s.set_i32(2224, (g & 1u) == 0 ? 1 : 0);
        std::uint32_t const parity = qualifying ? g : r.grid_position;
        s.set_i32(2244, static_cast<std::int32_t>((parity & 1u) ^ (config.selection.track == 1 ? 1u : 0u)));
        if (qualifying && is_player) {
            std::copy_n(handoff_raw.begin() + 0x28, 16, s.bytes.begin() + 2260);
        }
        s.set_u8(2292, is_player ? 0 : 0xFF);
        s.set_u8(2293, traffic_byte(traffic, 0));
        s.set_u8(2295, handoff_raw[8]);
        s.set_u8(2305, static_cast<std::uint8_t>(g));
        s.set_u8(2306, static_cast<std::uint8_t>(r.grid_position + 1));
        s.set_u8(2307, static_cast<std::uint8_t>(r.grid_position + 1));
        s.set_u8(2308, static_cast<std::uint8_t>(r.grid_position));
        s.set_u8(2314, static_cast<std::uint8_t>(r.actor_ahead));
        s.set_u8(2315, static_cast<std::uint8_t>(r.actor_behind));
        s.set_u8(2319, 1);
        s.set_u8(2321, 2);
        s.set_u8(2322, route_state[0]);
        s.set_u8(2323, traffic_byte(traffic, 0x14));
        s.set_u8(2324, traffic_byte(traffic, 0x15));
        s.set_u8(2330, qualifying ? 0 : 1);
        s.set_i16(2332, 1);
        if (qualifying) {
            std::uint32_t const approach = qualifying_start_placement(route, player, g).source_index;
            s.set_i16(2326, static_cast<std::int16_t>(approach + 1));
            s.set_i16(2328, static_cast<std::int16_t>(approach));
        } else {
            std::uint32_t t = 0;
            for (auto const& row : classification.rows) {
                if (row.actor == g) {
                    t = row.time_ms;
                }
            }
            s.set_i16(2346, static_cast<std::int16_t>(t / 60000));
            s.set_u8(2348, static_cast<std::uint8_t>((t % 60000) / 1000));
            s.set_u8(2349, 0);
            s.set_u8(2350, static_cast<std::uint8_t>((t % 1000) / 10));
            s.set_u8(2351, 0);
        }
        s.set_u8(2352, static_cast<std::uint8_t>(qualifying ? g : r.grid_position));
        s.set_u8(2353, 0);
        std::copy_n(route_state.begin() + 0x20, 8, s.bytes.begin() + 2372);
        s.set_i32(2384, -1);
        std::copy_n(route_state.begin() + 0x08, 24, s.bytes.begin() + 2428);
    }

    if (qualifying) {
        prune_qualifying(out, player);
    }
    out.generated_rng = random.state;
}

ColdGridInitResult& make_cold_grid(ColdGridInitResult& out, AssetStore const& assets, RaceStartConfig const& config)
{
    auto first = std::make_unique<ColdGridInitResult>();
    build_cold_grid(*first, assets, config, nullptr, false);
    build_cold_grid(out, assets, config, first.get(), false);
    return out;
}

QualifyingStartInitResult& make_qualifying_start(QualifyingStartInitResult& out, AssetStore const& assets,
                                                 RaceStartConfig const& config)
{
    build_cold_grid(out.first, assets, config, nullptr, true);
    build_cold_grid(out.second, assets, config, &out.first, true);
    BfpArchive const keep = assets.archive(keep_archive_path(config.selection.track));
    auto const sgrid = scene::parse_sgrid(keep.member(3).bytes());
    std::uint32_t const player = out.second.setup.player_actor;
    out.player_grid_heading = sgrid.at(player).heading;
    return out;
}

} // namespace varn::simulation
