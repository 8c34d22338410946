/*
 * Takes a race down and brings the front end back. leave_race sends a Linkup race through
 * return_to_frontend, which also stops the controllers' feedback and hands the LAN session's state
 * to the controller, and other races through quit_to_frontend, which first reads the standings and
 * the finale camera from the session. Both routes close the race before they load front-end
 * resources, so the two sets are not held together. A rebuild stops after the close and leaves the
 * front end unloaded.
 */
#include "app/race/race_exit.hpp"

#include "app/frontend/linkup_service.hpp"
#include "app/race/loop_counters.hpp"
#include "app/race/race_entry.hpp"
#include "app/race/running_race.hpp"
#include "app/saves/preferences.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/audio_port.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/frontend_port.hpp"
#include "app/shell/run_groups.hpp"
#include "audio/frontend_cues.hpp"
#include "audio/service.hpp"
#include "frontend/model/frontend_loop.hpp"
#include "frontend/model/linkup_controls.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "gpu/renderer.hpp"
#include "network/network_driver.hpp"
#include "overlay/loading_screen.hpp"
#include "race/championship_state.hpp"
#include "race/race_mode.hpp"
#include "race/session.hpp"
#include "scene/effects/race_camera.hpp"
#include "session/session_loop.hpp"
#include "session/session_probe.hpp"
#include "session/session_roles.hpp"
#include "session/session_view_probe.hpp"

#include <SDL3/SDL.h>

namespace varn {

namespace {

// The race's music, session, samples and loading screen go, in that order.
void close_race(RunSound const& sound, RunRace& race, RaceCounters& counters)
{
    if (sound.audio != nullptr) {
        sound.audio->stop_music();
    }
    end_session(race);
    if (sound.audio != nullptr) {
        sound.audio->release_samples();
    }
    race.loading_screen.reset();
    // The next build starts again at stage 0, and the vertex estimate of the last drawn frame goes
    // with its scene.
    counters.loading.step = 0;
    counters.scene_vertices = 0;
}

// The ordinary end of a race: teardown in the same order as return_to_frontend, then the front
// end (or, for a rebuild, the loading screen again).
void quit_to_frontend(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                      RaceCounters& counters, MusicState& music, FinaleCamera& finale_camera,
                      std::function<void(audio::CommentaryStage)> const& play_championship_commentary,
                      bool rebuild)
{
    // These roles point into the session that close_race ends, so whatever the front end needs
    // from the race is copied out before that call.
    SessionRoles const session{race.session.get()};
    bool standings = false;
    if (race.championship && session.probe->race_mode() == race::RaceMode::championship) {
        standings = standings_follow(true, session.probe->player_session().state());
        scene::RaceCamera const* camera = session.view_probe->player_camera();
        // The camera is copied by value, as it goes with the session. Without standings, in
        // another race of the season or without a player camera, `finale_camera` keeps what it
        // held.
        if (standings && season_finale_follows(race.championship->round, race.championship->race) && camera) {
            finale_camera.heading = camera->heading();
            finale_camera.view = camera->view();
        }
    }
    close_race(sound, race, counters);
    if (rebuild) {
        front.controller.loop->restart_scene();
        return;
    }
    reload_frontend_resources(shell, sound, front, race.store, music);
    front.controller.loop->return_from_scene(standings);
    if (standings && play_championship_commentary) {
        play_championship_commentary(audio::CommentaryStage::standings); // new commentary over the standings
    }
}

} // namespace

bool standings_follow(bool championship_running, race::SessionState session_state) noexcept
{
    return championship_running && session_state == race::SessionState::race_finish_view;
}

bool season_finale_follows(std::uint32_t round, std::uint32_t race) noexcept
{
    return round == 11 && race == 1;
}

void settle_gpu_memory(gpu::Renderer& renderer)
{
    SDL_GPUDevice* const device = renderer.device();
    // Commands in flight may still use released objects, and SDL frees those only once the GPU is
    // done with them, hence a wait before the empty submission. The second wait covers that
    // submission itself.
    SDL_WaitForGPUIdle(device);
    // An empty submission lets the device free the memory blocks the released objects emptied.
    if (SDL_GPUCommandBuffer* const commands = SDL_AcquireGPUCommandBuffer(device)) {
        SDL_SubmitGPUCommandBuffer(commands);
    }
    SDL_WaitForGPUIdle(device);
}

void reload_frontend_resources(RunShell const& shell, RunSound const& sound, RunFrontend& front,
                               AssetStore const& store, MusicState& music)
{
    // The old resources go before the new ones are made, with the GPU settled in between, so the
    // new set can reuse their memory. Without a factory the resources stay as they are.
    if (front.make_frontend_resources) {
        front.frontend_resources.reset();
        settle_gpu_memory(shell.renderer);
        front.frontend_resources = front.make_frontend_resources();
        front.frontend_resources->load();
    }
    if (sound.audio_port != nullptr) {
        sound.audio_port->load_frontend_cues(store);
    }
    // One reading serves the music's start, its next check and the timeline, so the three agree.
    // They are set even when no music plays.
    std::uint64_t const now = shell.clock.now(SDL_GetTicksNS());
    if (sound.audio != nullptr && music.frontend_loaded) {
        sound.audio->play_music(2, now, 1.0f);
    }
    music.next_check_ns = now + frontend_music_period_ns;
    music.start_ns = now;
    sound.timeline.reset(now);
}

void return_to_frontend(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                        RaceCounters& counters, MusicState& music)
{
    // The feedback is reset before the race closes, because the stops are recorded only while a
    // session exists.
    reset_race_feedback(shell.devices, counters.feedback, counters.handover.feedback,
                        race.session != nullptr);
    close_race(sound, race, counters);
    reload_frontend_resources(shell, sound, front, race.store, music);
    shell.pump.apply_focus_rumble();
    if (front.controller.linkup != nullptr) {
        front.controller.linkup->discard_linkup_requests();
        // The LAN session outlives the race, so its present state fills the lobby again. A failed
        // phase also passes its error on for the player to see.
        if (race.lan != nullptr) {
            network::SessionState const& state = race.lan->runtime().state();
            front.controller.linkup->update_linkup_lobby(state);
            if (state.phase == network::SessionPhase::failed) {
                front.controller.linkup->fail_linkup(state.error);
            }
        }
    }
}

void play_back_cue(RunSound const& sound, RunFrontend const& front, FrontendTally& tally)
{
    // The cue needs the front end for its language. The tally counts it even when there is no
    // sound to play it.
    if (sound.audio_port != nullptr && front.frontend != nullptr) {
        sound.audio_port->play_frontend_cue(audio::cue_back, front.frontend->language());
    }
    ++tally.cues;
}

LinkupServiceContext linkup_context(RunShell const& shell, RunSound const& sound, RunFrontend& front,
                                    RunRace& race, RaceCounters& counters, MusicState& music,
                                    FrontendTally& tally)
{
    // The callbacks read their values at each call, so a changed steering sensitivity takes effect
    // without a new context. The millisecond clock is cut to 32 bits and wraps after about 49.7
    // days.
    return LinkupServiceContext{
        race.random,
        [&shell] { return static_cast<std::uint8_t>(shell.effective.player_one.input_sensitivity); },
        [] { return static_cast<std::uint32_t>(SDL_GetTicks()); },
        [&shell, &sound, &front, &race, &counters, &music] {
            return_to_frontend(shell, sound, front, race, counters, music);
        },
        [&sound, &front, &tally] { play_back_cue(sound, front, tally); }};
}

void leave_race(RunShell const& shell, RunSound const& sound, RunFrontend& front, RunRace& race,
                RaceCounters& counters, MusicState& music, FinaleCamera& finale_camera,
                std::function<void(audio::CommentaryStage stage)> const& play_championship_commentary,
                bool rebuild)
{
    // Needs a live session, and a LAN driver when that session is a Linkup one. A Linkup race
    // ignores `rebuild`, the finale camera and the commentary.
    if (SessionRoles(race.session.get()).loop->linkup()) {
        // A session already failed keeps its reason for the front end to show.
        if (race.lan->runtime().state().phase != network::SessionPhase::failed) {
            race.lan->runtime().leave();
        }
        return_to_frontend(shell, sound, front, race, counters, music);
    } else {
        quit_to_frontend(shell, sound, front, race, counters, music, finale_camera,
                         play_championship_commentary, rebuild);
    }
}

} // namespace varn
