#pragma once

#include "data/source_random.hpp"
#include "simulation/body_mode.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/car_controls.hpp"
#include "simulation/original_car_snapshot.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/race_grid.hpp"
#include "track/scene_selection.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varn {
class AssetStore;
}

namespace varn::simulation {

// What the scene session asks of a race start.
struct RaceStartConfig {
    scene::ResolvedSceneSelection selection{};
    std::uint32_t difficulty = 0;       // 0..2
    std::uint32_t steering_profile = 1; // 1..3
    std::uint32_t random_seed = 0;      // the session's SourceRandom state
    std::uint8_t manual_gearbox = 0;    // the player's
    std::string player_name;            // 1..9 bytes
    std::array<std::uint16_t, 16> pole_counts{};
};

// The start state of one actor: its placed pose, its controls and a copy of the car in the per-car
// layout from which a start is replayed.
struct ActorStartRecord {
    BodyPose pose = [] {
        BodyPose p;
        p.ground_normal = {0, q16_one, 0};
        return p;
    }();
    CarControls controls{0, false, 1};
    std::uint32_t grid_position = 0;
    std::uint32_t actor_ahead = 0;
    std::uint32_t actor_behind = 0;
    std::uint8_t driver_binding = 0;        // the setup row whose driver this actor is
    BodyMode body_mode = BodyMode::distant; // full running, distant at the start, absent
    std::int32_t player_mask = -1;          // 0 for the player
    std::uint8_t is_player = 0;
    std::uint8_t contact_count = 0; // corners that failed the start clearance
    OriginalCarSnapshot snapshot = [] {
        OriginalCarSnapshot s;
        s.set_i32(OriginalCarSnapshot::size - 4, 2);
        return s;
    }();
};

// The start of a race for all sixteen actors. Large (about 60 kB): build it in storage the caller
// owns.
struct ColdGridInitResult {
    QualifyingSetup setup{};
    RaceGrid grid{};
    std::array<ActorStartRecord, 16> actors{};
    std::array<std::uint16_t, 16> pole_counts{};
    std::uint32_t generated_rng = 0; // the caller continues its SourceRandom from here
    std::uint32_t pole_actor = 0;
    std::array<std::uint32_t, 2> start_words{4, 0};
    std::uint32_t preselection_hold = 0;
    std::array<std::uint8_t, 16> not_player{};
    std::array<std::uint32_t, 4> start_mode_flags{0, 1, 0, 0}; // (1, 0, 0, 1) after a qualifying run
    std::array<std::int32_t, 256> contact_links = [] {
        std::array<std::int32_t, 256> links{};
        links.fill(-1);
        return links;
    }();
    std::array<std::uint32_t, 256> contact_marks{};
    std::uint8_t ready = 1;
};

// Both runs of a qualifying start, and the heading of the player's SGRID record.
struct QualifyingStartInitResult {
    ColdGridInitResult first{};
    ColdGridInitResult second{};
    std::uint16_t player_grid_heading = 0;
};

// One run of the start builder into `out`: the drivers from "data/config.bfp" (or `previous`'s),
// the grid (a skipped qualifying drawn from the random state, or the identity in a qualifying
// run), and every actor placed, built and recorded from the track's keep archive. In a qualifying
// run only the player's class modulo four keeps running. Throws std::runtime_error "Cold grid
// requires ordinary one-player NoQual configuration without bonus/cheat/championship setup" for a
// car above 7, a track, difficulty or steering profile out of range, a set flag or championship
// round, or a player name not 1..9 bytes without NUL; "Cold-grid authored setup disagrees with
// resolved caller weather/horizon"; and the errors of the archives, drivers, placement, bodies,
// controls and computer drivers. `out` is then abandoned.
void build_cold_grid(ColdGridInitResult& out, AssetStore const& assets, RaceStartConfig const& config,
                     ColdGridInitResult const* previous, bool qualifying);

// Two race runs, the second continuing the first; returns the second. Throws as build_cold_grid.
ColdGridInitResult& make_cold_grid(ColdGridInitResult& out, AssetStore const& assets,
                                   RaceStartConfig const& config);

// Two qualifying runs, the second continuing the first, and the player's grid heading. Throws as
// build_cold_grid.
QualifyingStartInitResult& make_qualifying_start(QualifyingStartInitResult& out, AssetStore const& assets,
                                                 RaceStartConfig const& config);

} // namespace varn::simulation
