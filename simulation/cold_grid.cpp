/*
 * Builds the start state of the sixteen cars of a single race or a qualifying session: the grid
 * order, drivers, poses, controls and the snapshot bytes each car begins with. A build checks the
 * configuration, takes over or sets up the drivers, settles the grid, loads the track's data,
 * fills the actor records in actor order and, for qualifying, thins the field at the end. The two
 * make functions run that build twice, the second run continuing from the first one's setup,
 * random state, driver bindings and pole counts. One random state passes through the whole run, so
 * the order of the steps that take it decides the result. Several values live both in an actor
 * record and in its snapshot and must be changed together.
 */
#include "simulation/cold_grid.hpp"

#include "data/asset_store.hpp"
#include "data/hpc_surface.hpp"
#include "data/text_field.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/car_roster.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/original_snapshot_layout.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "track/track_records.hpp"
#include "track/track_table.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

// The grids copy fields of the controls by their place in the published record.
static_assert(offsetof(CarControls, brake_input) == 4 && offsetof(CarControls, gear) == 0x1e &&
              offsetof(CarControls, gear_change_pending) == 0x20 &&
              offsetof(CarControls, reverse_pedal) == 0x21 && offsetof(CarControls, engine_speed) == 0x24 &&
              offsetof(CarControls, tire_offset) == 0x44 && offsetof(CarControls, tire_grip) == 0x54);
static_assert(sizeof(ControllerHandoff) == 88);

// Single entries of the hand-off go into the snapshot: the controller code, analog 2 and 3, and
// the four saved values. A moved member would put other values there.
static_assert(offsetof(ControllerHandoff, controller_code) == 8 &&
              offsetof(ControllerHandoff, analog) == 0x18 && offsetof(ControllerHandoff, saved) == 0x28);

// Writes into the snapshot's controls block, never past it.
void put_control_word(OriginalCarSnapshot& s, std::size_t offset, std::int32_t value)
{
    // Offsets count from the start of the controls block, and the test covers the last byte
    // written: a word at 820 ends at 824 and passes, one at 821 throws before anything is stored.
    if (offset + 4 > controls_at::size) {
        throw std::out_of_range("Original controls block write exceeds its 824 bytes");
    }
    s.set_i32(snapshot_at::controls_block + offset, value);
}

// The 16-bit form of the same rule; 822 is the last offset it takes.
void put_control_half(OriginalCarSnapshot& s, std::size_t offset, std::int16_t value)
{
    if (offset + 2 > controls_at::size) {
        throw std::out_of_range("Original controls block write exceeds its 824 bytes");
    }
    s.set_i16(snapshot_at::controls_block + offset, value);
}

// Writes one byte, so the other bytes of the word around it keep their values; 823 is the last
// offset it takes.
void put_control_byte(OriginalCarSnapshot& s, std::size_t offset, std::uint8_t value)
{
    if (offset + 1 > controls_at::size) {
        throw std::out_of_range("Original controls block write exceeds its 824 bytes");
    }
    s.set_u8(snapshot_at::controls_block + offset, value);
}

// The body mode and its three zero bytes.
void put_body_mode(OriginalCarSnapshot& s, BodyMode mode)
{
    s.set_u8(snapshot_at::body_mode, body_mode_number(mode));
    s.set_u8(snapshot_at::body_mode + 1, 0);
    s.set_u8(snapshot_at::body_mode + 2, 0);
    s.set_u8(snapshot_at::body_mode + 3, 0);
}

// Runs before the output is touched, so a refused configuration leaves the caller's result as it
// was. Bonus cars are refused too, because only cars 0..7 pass is_ordinary_car. The accepted
// ranges are track 0..9, difficulty 0..2 and steering profile 1..3.
void check_config(RaceStartConfig const& config)
{
    auto const& s = config.selection;
    bool const name_ok = !config.player_name.empty() && valid_text(config.player_name, 9);
    if (!is_ordinary_car(s.car) || s.track > 9 || config.difficulty > 2 || config.steering_profile < 1 ||
        config.steering_profile > 3 || s.fantasy_sky || s.cartoon_sky || s.rain_falls_up || s.cats_and_dogs ||
        s.championship_round.has_value() || !name_ok) {
        throw std::runtime_error("Cold grid requires ordinary one-player NoQual configuration without "
                                 "bonus/cheat/championship setup");
    }
}

// The bound is tested here as well, since the number selects an entry of the track table.
std::string keep_archive_path(std::uint32_t track)
{
    if (track > 9) {
        throw std::runtime_error("Track scene content is not implemented");
    }
    return std::string(scene::track_table_entry(track).archive_prefix) + "keep.bfp";
}

// What every actor of one run is built from.
struct ColdGridRun {
    // The references point at the caller's configuration and at locals of build_cold_grid, so a
    // run is valid only within that call.
    RaceStartConfig const& config;
    HpcSurface const& surface;
    std::vector<std::uint8_t> const& route;
    std::array<scene::SgridRecord, scene::sgrid_record_count> const& sgrid;
    QualifyingClassification const& classification;
    // One damage context and one roughness object serve the bodies of all sixteen actors, which is
    // why these two are not const.
    DamageContext& damage;
    SurfaceRoughness& roughness;
    bool qualifying;
};

// The drivers (kept from the previous run), the random state, the driver bindings and the pole
// counts it continues from.
SourceRandom take_drivers(ColdGridInitResult& out, AssetStore const& assets, RaceStartConfig const& config,
                          ColdGridInitResult const* previous, std::array<std::uint8_t, 16>& bindings)
{
    // The second run copies the setup whole instead of building it again, so both runs have the
    // same drivers and cars.
    if (previous != nullptr) {
        out.setup = previous->setup;
    } else {
        build_qualifying_setup(out.setup, assets, config.selection, config.difficulty, config.player_name,
                               false, false, std::nullopt, false);
    }
    // A first run starts from the configured seed; a later one goes on from the state left after
    // the previous run's last driver, so it does not repeat that run's draws.
    SourceRandom const random{previous != nullptr ? previous->generated_rng : config.random_seed};
    // A first run keeps the zeros the caller put in the bindings. link_actor stored each actor's
    // own number, so a second run passes 0..15 to the grid draw.
    if (previous != nullptr) {
        for (std::size_t k = 0; k < 16; ++k) {
            bindings[k] = previous->actors[k].driver_binding;
        }
    }
    out.pole_counts = previous != nullptr ? previous->pole_counts : config.pole_counts;
    return random;
}

// The identity grid for qualifying; a race draws its grid and classification, the pole sitter
// counting one more pole.
void draw_grid(ColdGridInitResult& out, SourceRandom& random, std::array<std::uint8_t, 16> const& bindings,
               QualifyingClassification& classification, bool qualifying)
{
    // Qualifying leaves the random state, the classification and the pole counts untouched. Its
    // classification therefore holds no times, and write_start_time must not read it.
    if (qualifying) {
        for (std::uint32_t p = 0; p < 16; ++p) {
            out.grid[p] = p;
        }
        out.start_mode_flags = {1, 0, 0, 1};
        return;
    }
    // Fills the grid and the classification together and takes the random state, so this has to
    // come before the drivers are made from the same state.
    make_single_race_grid(out.grid, out.setup, random, nullptr, &classification, bindings.data());
    out.pole_actor = classification.rows[0].actor;
    // Each race run adds one, so the two runs of make_cold_grid raise the counts by two in all,
    // for one actor or for two. The sum is cut to 16 bits: 65535 becomes 0.
    out.pole_counts[out.pole_actor] = static_cast<std::uint16_t>(out.pole_counts[out.pole_actor] + 1);
}

// The player's name over the start of its driver row; the configuration check keeps it in the row.
void write_player_name(ColdGridInitResult& out, RaceStartConfig const& config)
{
    std::uint32_t const player = out.setup.player_actor;
    // The number indexes arrays of sixteen below, so it is checked before its first use as an
    // index.
    if (player > 15) {
        throw std::runtime_error("Single Race local actor exceeds original grid");
    }
    auto& record = out.setup.drivers[player].record;
    std::memcpy(record.data(), config.player_name.data(), config.player_name.size());
    // The copy brings no terminator of its own. Bytes of a longer name that stood here may remain
    // behind this zero.
    record[config.player_name.size()] = 0;
}

// Needs the finished grid, as it looks up the actor's position and both neighbours there. The
// later steps of start_actor read the position and the player mark set here.
void link_actor(ColdGridInitResult& out, std::uint32_t g)
{
    ActorStartRecord& r = out.actors[g];
    bool const is_player = g == out.setup.player_actor;
    r.grid_position = out.grid.position_of(g);
    r.driver_binding = static_cast<std::uint8_t>(g);
    // The neighbours form a ring. Position 0 has (0 + 15) & 15 = 15 ahead of it, and position 15
    // has (15 + 1) & 15 = 0 behind it.
    r.actor_ahead = out.grid[(r.grid_position + 15) & 15];
    r.actor_behind = out.grid[(r.grid_position + 1) & 15];
    r.is_player = is_player ? 1 : 0;
    r.player_mask = is_player ? 0 : -1;
    out.not_player[g] = is_player ? 0 : 0xFF;
}

// Corners standing clear of the ground at the start; the others make the contact list (the wheels
// always count as touching).
void mark_corner_contacts(ActorStartRecord& r, InitialBodySupport const& support, std::uint32_t car)
{
    OriginalCarSnapshot& s = r.snapshot;
    std::int32_t const hy = car_body_half_extents(car)[1];
    // Half the body's height, the level the corners are compared with: +hy for corners 4..7 and
    // -hy for 0..3.
    for (std::size_t k = 8; k-- > 0;) {
        // Raises the sample by 6553, about 0.1 in 16.16, so a corner within that distance of the
        // ground still counts as touching. The unsigned sum wraps where a signed one would
        // overflow.
        std::int32_t const h =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(support.corner_samples[k].height) + 6553u);
        // With hy = 30000 and a raised height of 26553, corner 4 is clear because 26553 < 30000,
        // while corner 0 touches because 26553 is not below -30000.
        bool const clear = k >= 4 ? h < hy : h < -hy;
        s.set_u8(snapshot_at::corner_clear + k, clear ? 1 : 0);
        if (!clear) {
            s.set_u8(snapshot_at::contact_list + r.contact_count, static_cast<std::uint8_t>(k));
            r.contact_count = static_cast<std::uint8_t>(r.contact_count + 1);
        }
    }
    // The loop above runs from 7 down to 0, so a car touching with corners 0..3 alone has the list
    // 3, 2, 1, 0 and a count of 4. This rewrites the list as 0, 1, 2, 3 and leaves the count
    // alone.
    for (std::size_t k = 0; k < 4; ++k) {
        s.set_u8(snapshot_at::corner_clear + k, 0);
        s.set_u8(snapshot_at::contact_list + k, static_cast<std::uint8_t>(k));
    }
}

// A race holds every car (the rivals under the computer); qualifying hands every car to the
// computer and releases it.
CarControls start_controls(ColdGridRun const& run, std::uint32_t car, bool manual, bool is_player,
                           std::uint32_t ai_tuning_value)
{
    CarControls controls(static_cast<int>(car), manual, static_cast<int>(run.config.steering_profile));
    if (run.qualifying) {
        // The hand-over comes before the release: a release selects first gear unless a player
        // with a manual gearbox has the car, and by then the computer has it.
        controls.hand_over_to_ai(static_cast<std::int32_t>(ai_tuning_value));
        controls.set_hold(true);
        controls.set_hold(false);
    } else if (is_player) {
        // The player's car is held without a hand-over, so it stays under the player's control in
        // neutral.
        controls.set_hold(true);
    } else {
        controls.hand_over_to_ai(static_cast<std::int32_t>(ai_tuning_value));
        controls.set_hold(true);
    }
    return controls;
}

// Writes the per-car constants first, then the running state field by field. The last argument is
// true for the rivals in a race and for every car in qualifying, the player's included.
void write_controls_fields(OriginalCarSnapshot& s, CarControls const& controls, bool not_racing_player)
{
    controls.export_original(s);
    auto const pedals = controls.pedal_state();
    auto const steering = controls.steering_state();
    ControllerHandoff const handoff = controls.handoff_state();
    // This slot has its own place in the snapshot, outside the offsets of the controls block.
    s.set_i32(snapshot_at::brake_input, controls.brake_input);
    put_control_word(s, controls_at::throttle_step, pedals.throttle_step);
    put_control_word(s, controls_at::brake_step, pedals.brake_step);
    put_control_word(s, controls_at::return_step, steering.return_step);
    for (std::size_t i = 0; i < 4; ++i) {
        put_control_word(s, controls_at::tire_offset + 4 * i, controls.tire_offset[i]);
        put_control_word(s, controls_at::tire_grip + 4 * i, controls.tire_grip[i]);
    }
    put_control_word(s, controls_at::throttle_ramp, pedals.throttle_ramp);
    put_control_word(s, controls_at::engine_speed, controls.engine_speed);
    put_control_word(s, controls_at::brake, pedals.brake);
    put_control_word(s, controls_at::brake_ramp, pedals.brake_ramp);
    // Flags that are single bytes in the controls take a whole word in the block, so the upper
    // bytes are written as zero with them.
    put_control_word(s, controls_at::held, controls.is_held() ? 1 : 0);
    put_control_word(s, controls_at::steering, steering.steering);
    put_control_half(s, controls_at::steering_angle, steering.steering_angle);
    put_control_word(s, controls_at::gearbox_mode, handoff.analog[3]);
    put_control_word(s, controls_at::reverse_pedal, controls.reverse_pedal);
    put_control_word(s, controls_at::gear_change_pending, controls.gear_change_pending);
    put_control_word(s, controls_at::not_racing_player, not_racing_player ? 1 : 0);
    put_control_word(s, controls_at::not_racing_player + 4, not_racing_player ? 1 : 0);
    put_control_word(s, controls_at::brake_analog, handoff.analog[2]);
    // The gear is a single byte here, unlike the words above; the bytes beside it are not written.
    put_control_byte(s, controls_at::gear, static_cast<std::uint8_t>(controls.gear));
}

// The driver's route and traffic, the hand-off record and the actor's place on the grid.
void write_driver_fields(ColdGridRun const& run, ActorStartRecord& r, std::uint32_t g, AiDriver const& driver,
                         ControllerHandoff const& handoff)
{
    OriginalCarSnapshot& s = r.snapshot;
    bool const qualifying = run.qualifying;
    bool const is_player = r.is_player != 0;
    AiRouteState const& route = driver.route_state();
    AiTrafficState const& traffic = driver.traffic_state();

    s.set_i32(snapshot_at::active, 1);
    for (std::size_t i = 0; i < 8; ++i) {
        // In a race the eight bytes are 1 0 0 0 1 0 0 0 for the player and 0 0 0 0 1 0 0 0 for a
        // rival; in qualifying they are all zero.
        std::uint8_t const race_value = i == 0 ? r.is_player : i == 4 ? 1 : 0;
        s.set_u8(snapshot_at::driven_by + i, qualifying ? 0 : race_value);
    }
    s.set_i32(snapshot_at::even_actor, (g & 1u) == 0 ? 1 : 0);
    std::uint32_t const parity = qualifying ? g : r.grid_position;
    // The low bit of the place, flipped on track 1: position 3 gives 1 on the other tracks and 0
    // there. Qualifying uses the actor number as the place.
    s.set_i32(snapshot_at::grid_parity,
              static_cast<std::int32_t>((parity & 1u) ^ (run.config.selection.track == 1 ? 1u : 0u)));
    // Only in qualifying does the player's car go through a hand-over to the computer, so only
    // then does the player's record carry saved values to store.
    if (qualifying && is_player) {
        for (std::size_t i = 0; i < 4; ++i) {
            s.set_i32(snapshot_at::saved_analog + 4 * i, handoff.saved[i]);
        }
    }
    s.set_u8(snapshot_at::player, is_player ? 0 : 0xFF);
    s.set_u8(snapshot_at::traffic_mode, traffic_mode_number(traffic.mode));
    s.set_u8(snapshot_at::controller_code, static_cast<std::uint8_t>(handoff.controller_code));
    s.set_u8(snapshot_at::driver_binding, static_cast<std::uint8_t>(g));
    // Places count from 1, positions from 0. prune_qualifying later rewrites the second of these
    // two bytes but not the first, which keeps the place before the thinning.
    s.set_u8(snapshot_at::grid_place, static_cast<std::uint8_t>(r.grid_position + 1));
    s.set_u8(snapshot_at::grid_place + 1, static_cast<std::uint8_t>(r.grid_position + 1));
    s.set_u8(snapshot_at::grid_position, static_cast<std::uint8_t>(r.grid_position));
    s.set_u8(snapshot_at::actor_ahead, static_cast<std::uint8_t>(r.actor_ahead));
    s.set_u8(snapshot_at::actor_behind, static_cast<std::uint8_t>(r.actor_behind));
    s.set_u8(snapshot_at::start_one, 1);
    s.set_u8(snapshot_at::start_two, 2);
    s.set_u8(snapshot_at::route_target, static_cast<std::uint8_t>(route.target_index));
    s.set_u8(snapshot_at::traffic_corners, traffic.near_corner);
    s.set_u8(snapshot_at::traffic_corners + 1, traffic.far_corner);
    s.set_u8(snapshot_at::racing, qualifying ? 0 : 1);
    s.set_i16(snapshot_at::present, 1);
    s.set_u8(snapshot_at::start_order, static_cast<std::uint8_t>(qualifying ? g : r.grid_position));
    s.set_u8(snapshot_at::start_order + 1, 0);
    s.set_i32(snapshot_at::route_speeds, route.target_speed);
    s.set_i32(snapshot_at::route_speeds + 4, route.alternative_speed);
    s.set_i32(snapshot_at::route_link, -1);
    for (std::size_t i = 0; i < 3; ++i) {
        // The two points lie one behind the other, three words each: the target at bytes 0..11 and
        // the second point at 12..23.
        s.set_i32(snapshot_at::route_points + 4 * i, route.target[i]);
        s.set_i32(snapshot_at::route_points + 12 + 4 * i, route.second[i]);
    }
}

// A race run's classification time of the actor; a qualifying run's approach record instead.
void write_start_time(ColdGridRun const& run, OriginalCarSnapshot& s, std::uint32_t player, std::uint32_t g)
{
    if (run.qualifying) {
        std::uint32_t const approach = qualifying_start_placement(run.route, player, g).source_index;
        s.set_i16(snapshot_at::approach_next, static_cast<std::int16_t>(approach + 1));
        s.set_i16(snapshot_at::approach, static_cast<std::int16_t>(approach));
        return;
    }
    std::uint32_t t = 0;
    // The search does not stop at a match, so the last row of an actor counts; an actor without a
    // row gets a time of zero.
    for (auto const& row : run.classification.rows) {
        if (row.actor == g) {
            t = row.time_ms;
        }
    }
    // Each part is cut, not rounded: 83456 ms is stored as 1 minute, 23 seconds and 45 hundredths.
    s.set_i16(snapshot_at::time_minutes, static_cast<std::int16_t>(t / 60000));
    s.set_u8(snapshot_at::time_seconds, static_cast<std::uint8_t>((t % 60000) / 1000));
    s.set_u8(snapshot_at::time_seconds + 1, 0);
    s.set_u8(snapshot_at::time_hundredths, static_cast<std::uint8_t>((t % 1000) / 10));
    s.set_u8(snapshot_at::time_hundredths + 1, 0);
}

// One actor's start record: its links, pose, body and controls exports and driver.
void start_actor(ColdGridInitResult& out, ColdGridRun const& run, std::uint32_t g, SourceRandom& random)
{
    // The record must be fresh from the reset in build_cold_grid, because mark_corner_contacts
    // counts up from the value it finds in it.
    ActorStartRecord& r = out.actors[g];
    OriginalCarSnapshot& s = r.snapshot;
    std::uint32_t const car = out.setup.drivers[g].car;
    std::uint32_t const player = out.setup.player_actor;
    bool const is_player = g == player;
    link_actor(out, g);

    // The support is computed at start record g of the track, by actor number, and both kinds of
    // placement below receive it.
    StartPlacement const anchor{run.sgrid[g].x1, run.sgrid[g].z1, run.sgrid[g].heading, g};
    InitialBodySupport const support = InitialBodySupport::compute(run.surface, anchor, car);
    if (run.qualifying) {
        place_qualifying_body(r.pose, run.surface, run.route, player, g, car, &support, g == 15);
    } else {
        place_grid_body(r.pose, run.surface, run.sgrid, out.grid, g, car, &support, g == 15);
    }
    bool const manual = is_player && run.config.manual_gearbox != 0;
    {
        // The body exists only to export its state into the snapshot and is gone at the end of
        // this block. The corner, controls and driver fields are written after it.
        Motion body(run.surface, r.pose, car, manual,
                    static_cast<std::int32_t>(run.config.selection.resolved_weather), run.qualifying,
                    &run.damage, &run.roughness, nullptr, false);
        body.set_damage_owner(g, is_player ? 1 : 0);
        body.export_original(s);
        body.export_snapshot_fields(s);
    }
    mark_corner_contacts(r, support, car);
    s.set_u8(snapshot_at::actor, static_cast<std::uint8_t>(g));
    s.set_u8(snapshot_at::car, static_cast<std::uint8_t>(car));
    put_body_mode(s, r.body_mode);

    CarControls const controls = start_controls(run, car, manual, is_player, out.setup.ai_tuning_value);
    r.controls = controls.state();
    write_controls_fields(s, controls, run.qualifying || !is_player);

    // Takes the shared random state, so the result for one actor depends on those made before it.
    AiDriver const driver = make_actor_ai_driver(run.route, out.setup, g, random, false);
    write_driver_fields(run, r, g, driver, controls.handoff_state());
    write_start_time(run, s, player, g);
}

// Removes every actor outside the player's class modulo four from a qualifying run: the kept four
// close ranks at positions 0..3, the others line up behind them.
void prune_qualifying(ColdGridInitResult& out, std::uint32_t player)
{
    auto& actors = out.actors;
    for (std::uint32_t r = 0; r < 16; ++r) {
        // Equal low two bits mean the same class: for player 5 the actors 1, 5, 9 and 13 stay.
        if (((r ^ player) & 3u) == 0) {
            actors[r].body_mode = BodyMode::full;
            continue;
        }
        ActorStartRecord& removed = actors[r];
        // Joins the two neighbours to each other, as in a linked ring. The removed actor keeps the
        // links it had at that moment.
        actors[removed.actor_behind].actor_ahead = removed.actor_ahead;
        actors[removed.actor_ahead].actor_behind = removed.actor_behind;
        // Closes the gap before the removed actor moves to 15, which is then free, so the
        // positions stay a permutation of 0..15. Actors removed earlier move up as well: for
        // player 5, actor 0 ends at position 4 and actor 15 at 15.
        for (auto& other : actors) {
            if (other.grid_position > removed.grid_position) {
                other.grid_position -= 1;
            }
        }
        removed.body_mode = BodyMode::absent;
        removed.grid_position = 15;
        removed.snapshot.set_i32(snapshot_at::active, 0);
        removed.snapshot.set_i32(snapshot_at::removed, 1);
        removed.snapshot.set_i16(snapshot_at::present, 0);
    }
    // start_actor wrote these bytes before the thinning, so they are written again for all sixteen
    // once the last removal has settled the links and positions. For player 5 the grid then begins
    // 1, 5, 9, 13, 0.
    for (std::uint32_t k = 0; k < 16; ++k) {
        ActorStartRecord& a = actors[k];
        put_body_mode(a.snapshot, a.body_mode);
        a.snapshot.set_u8(snapshot_at::grid_position, static_cast<std::uint8_t>(a.grid_position));
        a.snapshot.set_u8(snapshot_at::grid_place + 1, static_cast<std::uint8_t>(a.grid_position + 1));
        a.snapshot.set_u8(snapshot_at::actor_ahead, static_cast<std::uint8_t>(a.actor_ahead));
        a.snapshot.set_u8(snapshot_at::actor_behind, static_cast<std::uint8_t>(a.actor_behind));
        out.grid[a.grid_position] = k;
    }
}

} // namespace

// `previous` may be null for a first run but must not be `out`, which is reset before the previous
// run is read. The checks come before that reset; an error after it, such as one while loading the
// track, leaves `out` partly filled.
void build_cold_grid(ColdGridInitResult& out, AssetStore const& assets, RaceStartConfig const& config,
                     ColdGridInitResult const* previous, bool qualifying)
{
    check_config(config);
    // The caller must pass weather and horizon already resolved: resolving them again has to give
    // the same values, otherwise the build stops.
    scene::ResolvedSceneSelection const resolved =
        scene::resolve_scene_selection(config.selection, config.selection.horizon);
    if (resolved.resolved_weather != config.selection.resolved_weather ||
        resolved.horizon != config.selection.horizon) {
        throw std::runtime_error("Cold-grid authored setup disagrees with resolved caller weather/horizon");
    }

    out = ColdGridInitResult{};
    std::array<std::uint8_t, 16> bindings{};
    SourceRandom random = take_drivers(out, assets, config, previous, bindings);
    QualifyingClassification classification;
    draw_grid(out, random, bindings, classification, qualifying);
    write_player_name(out, config);

    // Three members of the archive are used: 0 for the surface, 1 for the computer drivers' route,
    // whose heights are built with that surface, and 3 for the start records.
    BfpArchive const keep = assets.archive(keep_archive_path(config.selection.track));
    HpcSurface const surface(keep.member(0).bytes());
    std::vector<std::uint8_t> const route = build_ai_route_heights(keep.member(1).bytes(), surface);
    auto const sgrid = scene::parse_sgrid(keep.member(3).bytes());
    DamageContext damage(surface, nullptr, false, DamagePersistentState{});
    SurfaceRoughness roughness;

    ColdGridRun const run{config, surface, route, sgrid, classification, damage, roughness, qualifying};
    // Actor order matters because the drivers share one random state.
    for (std::uint32_t g = 0; g < 16; ++g) {
        start_actor(out, run, g, random);
    }
    if (qualifying) {
        prune_qualifying(out, out.setup.player_actor);
    }
    // Stored last, after the grid and the sixteen drivers have used the state, so that a following
    // run continues from here.
    out.generated_rng = random.state;
}

// Only the second run's grid is returned; the first supplies the state it continues from. `out` is
// not touched until the first run has succeeded.
ColdGridInitResult& make_cold_grid(ColdGridInitResult& out, AssetStore const& assets,
                                   RaceStartConfig const& config)
{
    auto first = std::make_unique<ColdGridInitResult>();
    build_cold_grid(*first, assets, config, nullptr, false);
    build_cold_grid(out, assets, config, first.get(), false);
    return out;
}

// Unlike make_cold_grid, this keeps both runs. The first must stay unchanged until the second is
// built, since the second reads its setup, random state and bindings.
QualifyingStartInitResult& make_qualifying_start(QualifyingStartInitResult& out, AssetStore const& assets,
                                                 RaceStartConfig const& config)
{
    build_cold_grid(out.first, assets, config, nullptr, true);
    build_cold_grid(out.second, assets, config, &out.first, true);
    BfpArchive const keep = assets.archive(keep_archive_path(config.selection.track));
    auto const sgrid = scene::parse_sgrid(keep.member(3).bytes());
    std::uint32_t const player = out.second.setup.player_actor;
    // Looked up by the player's actor number, the same index start_actor uses for its start
    // record; at() throws if the number lies outside the table.
    out.player_grid_heading = sgrid.at(player).heading;
    return out;
}

} // namespace varn::simulation
