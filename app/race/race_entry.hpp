#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace varn {

struct FrameCounters;
struct FrontendTally;
struct MusicState;
struct RaceCounters;
struct RunFrontend;
struct RunRace;
struct RunShell;
struct RunSound;

// A Linkup load stopped: by the player or the window (`cancelled`), or because the LAN race went
// away or its events could no longer be applied. Deliberately no std::exception, so that nothing on
// the way out mistakes it for a load failure.
struct NetworkLoadInterrupted {
    bool cancelled = false;
};

// The frames drawn while a race loads: how many of the two build stages are done.
inline constexpr std::uint32_t loading_stages = 2;

// How far the race build (or the finale's) has come, and when its next loading frame is due (the
// race entry and the finale transition write it).
struct LoadingProgress {
    std::uint32_t step = 0; // 0..2, the build's stage
    std::uint64_t next_frame_ns = 0;
};

// The music file of a CD track 2..6 below the resources directory.
std::filesystem::path race_music_file(std::filesystem::path const& resources_root, std::uint32_t cd_track);

// The race's session goes, handing back the state that outlives a race (nothing without one).
void end_session(RunRace& race) noexcept;

// Stops the front end's sound (its music's next check with it) and makes the loading screen of the
// controller's race (or of the championship finale on its loading screen, track 1 without
// statistics) at loading stage 0; the front-end resources are dropped. Loading frames drawn
// meanwhile count in `frames`. Throws what the loading screen's construction throws.
void begin_scene_loading(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                         RaceCounters& counters, MusicState& music, FrameCounters& frames);

// begin_scene_loading with an interrupted Linkup load handled as build_race_step handles it; true
// when it was interrupted (the front end is back).
bool begin_race_loading(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                        RaceCounters& counters, MusicState& music, FrameCounters& frames,
                        FrontendTally& tally);

// The loading pump: the LAN session, SDL's events, a Linkup cancel check and a loading frame at
// most every 50 ms (`loading` holds its stage and when the next is due). Throws
// NetworkLoadInterrupted in a Linkup race that stopped loading.
void pump_loading(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                  LoadingProgress& loading, FrameCounters& frames);

// Draws one loading frame of the loading screen at `loading`'s stage; true when it was presented
// (counted in `frames`).
bool draw_loading_frame(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                        LoadingProgress const& loading, FrameCounters& frames);

// One stage of the race build: 0 the scene session, 1 its presentation (drawables, overlays and
// sounds, which the session builds), the music and the first frame's pipelines, 2 the start (repeated while
// other Linkup players still load), which restarts the music time and the menu time. Throws what loading
// throws and NetworkLoadInterrupted.
void enter_race_scene(RunShell const& shell, RunSound const& sound, RunFrontend const& front, RunRace& race,
                      RaceCounters& counters, MusicState& music, FrameCounters& frames);

// The race build of one pass with its failures handled: an interrupted Linkup load or a failed one
// returns to the front end (a cancel plays the back cue, counted in `tally`); in any other mode a
// failure leaves. True when the build failed and was handled (the pass then starts again at once).
bool build_race_step(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                     RaceCounters& counters, MusicState& music, FrameCounters& frames, FrontendTally& tally);

} // namespace varn
