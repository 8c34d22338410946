#pragma once

#include "audio/commentary_stage.hpp"
#include "race/session_state.hpp"

#include <cstdint>
#include <functional>

// Leaving a race: its teardown, the front end's return and what follows a championship race.
namespace varn {

class AssetStore;
struct FinaleCamera;
struct FrontendTally;
struct LinkupServiceContext;
struct MusicState;
struct RaceCounters;
struct RunFrontend;
struct RunRace;
struct RunShell;
struct RunSound;
namespace gpu {
class Renderer;
}

// The championship standings follow a race when a championship runs and the player's race
// session shows its race finish view; the last race of a season (round 11, race 1) also remembers the
// race camera for the finale.
bool standings_follow(bool championship_running, race::SessionState session_state) noexcept;
bool season_finale_follows(std::uint32_t round, std::uint32_t race) noexcept;

// Waits until the GPU is done with every object released so far and their memory is free, so that
// what is made next reuses it rather than taking fresh blocks (a fresh block sets the device's
// allocator compacting the others, which has stranded whole blocks).
void settle_gpu_memory(gpu::Renderer& renderer);

// Rebuilds the front end's resources, cues (from the store) and music (from the start) after a race
// or the finale.
void reload_frontend_resources(RunShell const& shell, RunSound const& sound, RunFrontend& front,
                               AssetStore const& store, MusicState& music);

// Tears a race down after a LAN failure or a cancelled load (its feedback stopped, its build's
// progress cleared) and restores the front end with its music, leaving the controller's screen to
// the LAN session state it is given.
void return_to_frontend(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                        RaceCounters& counters, MusicState& music);

// The back cue of a cancelled Linkup load, counted as a front-end cue.
void play_back_cue(RunSound const& sound, RunFrontend const& front, FrontendTally& tally);

// What the Linkup requests need of the run: its random stream, player one's steering, the race's
// teardown back to the front end (over the race's counters and the front-end music) and the back
// cue (counted in `tally`). The groups and parts must outlive the context.
LinkupServiceContext linkup_context(RunShell const& shell, RunSound const& sound, RunFrontend& front,
                                    RunRace& race, RaceCounters& counters, MusicState& music,
                                    FrontendTally& tally);

// Leaves the race: a LAN race for the front end (a failed LAN session keeps its reason to show);
// otherwise the race closes and the front end comes back (with the standings, and their commentary,
// after a completed championship race), or for a `rebuild` the race loads again. The last race of a
// season leaves its camera in `finale_camera`.
void leave_race(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                RaceCounters& counters, MusicState& music, FinaleCamera& finale_camera,
                std::function<void(audio::CommentaryStage stage)> const& play_championship_commentary,
                bool rebuild);

} // namespace varn
