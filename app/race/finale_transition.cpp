/*
 * Drives the championship finale through loading, stepping, drawing and leaving, on state it
 * borrows by reference. Each loading call runs the stage named by counters_.loading.step, and the
 * last stage starts the finale and switches the screen. After that, the steps and the pause
 * changes hand the finale a callback that moves the audio timeline, so sound follows the finale's
 * time. Leaving destroys the finale before its samples are released, reloads the front end's
 * resources and sets the step back to 0 for the next load.
 */
#include "app/race/finale_transition.hpp"

#include "app/frontend/frontend_music.hpp"
#include "app/race/loop_counters.hpp"
#include "app/race/race_exit.hpp"
#include "app/race/running_race.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/frontend_port.hpp"
#include "app/shell/run_groups.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/fixed_point_float.hpp"
#include "finale/championship_finale.hpp"
#include "frontend/model/frontend_loop.hpp"
#include "gpu/renderer.hpp"
#include "input/input_state.hpp"
#include "overlay/loading_screen.hpp"
#include "session/frame_composition.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "simulation/simulation_schedule.hpp"

#include <SDL3/SDL.h>
#include <algorithm>

namespace varn {

namespace {

constexpr std::uint32_t pointer_bit = 0x40;
constexpr std::uint32_t finale_music_track = 4;

// Title stands in when there is no front end, so the comparisons with championship_finale fail and
// the callers do nothing.
frontend::Screen screen_of(RunFrontend const& front)
{
    return front.frontend != nullptr ? front.frontend->screen() : frontend::Screen::title;
}

} // namespace

bool finale_leave_press(InputSnapshot const& input) noexcept
{
    // A pressed value of 0x40 masks to 0 and does not count; 0x41 leaves 0x01 and does. any_press
    // counts whatever the bits hold.
    return input.any_press || (input.pressed & ~pointer_bit) != 0;
}

ScenePacing finale_pacing(race::ChampionshipFinale const& finale, std::uint64_t now_ns) noexcept
{
    // The cap at one step keeps the due time from falling before the last advance. With a 40 ms
    // step, a last advance at 100 ms and 15 ms gathered, the next step is due at 125 ms.
    std::uint64_t const gathered = std::min(finale.step_accumulator_ns(), simulation::step_ns);
    return ScenePacing{now_ns, finale.last_advance_ns() + simulation::step_ns - gathered,
                       finale.next_present_ns};
}

FinaleTraceValues finale_trace_values(race::ChampionshipFinale const& finale) noexcept
{
    FinaleTraceValues v;
    race::FinaleRun const& run = finale.run();
    v.active_ms = run.active_ms();
    race::FinaleRunSnapshot const& shown = run.snapshot();
    v.phase = race::finale_credits_phase_number(shown.phase);
    v.credit_page = static_cast<std::uint32_t>(shown.page_number);
    v.can_exit = run.can_exit();
    // Body 1 supplies the pace values and body 0 the truck values; the height, position[1], is not
    // traced.
    v.pace_x = q16_to_float(run.body(1).pose.position[0]);
    v.pace_z = q16_to_float(run.body(1).pose.position[2]);
    v.truck_x = q16_to_float(run.body(0).pose.position[0]);
    v.truck_z = q16_to_float(run.body(0).pose.position[2]);
    if (scene::FinaleScene const* drawn = finale.scene()) {
        scene::FinaleDrawStatistics const& s = drawn->draw_statistics();
        // Widening the first count makes the whole sum run in 64 bits, since the additions go from
        // left to right.
        v.model_triangles = std::uint64_t{s.pace_car_triangles} + s.transporter_triangles +
                            s.team_triangles[0] + s.team_triangles[1] + s.team_triangles[2];
        v.credit_glyphs = s.credit_glyphs;
    }
    v.presentation_alpha = finale.presentation_fraction();
    std::array<float, 3> const at = finale.presentation_position();
    v.presentation_x = at[0];
    v.presentation_y = at[1];
    v.presentation_z = at[2];
    return v;
}

FinaleTransition::FinaleTransition(RunShell const& shell, RunSound const& sound, RunFrontend& front,
                                   RunRace& race, RaceCounters& counters, MusicState& music,
                                   FinaleCamera const& camera, std::uint64_t& menu_reference_ns,
                                   std::unique_ptr<race::ChampionshipFinale>& finale)
    : shell_{shell}, sound_{sound}, front_{front}, race_{race}, counters_{counters}, music_{music},
      camera_{camera}, menu_reference_ns_{menu_reference_ns}, finale_{finale}
{
    // The handler captures this, so the object must stay at its address; the deleted copy
    // operations see to that.
    shell_.pump.set_finale_activity([this](std::uint64_t t, bool active) { set_window_active(t, active); });
}

FinaleTransition::~FinaleTransition()
{
    if (silent_) {
        finale_.reset(); // its sounds play on the stand-in service, which goes with this object
    }
    // An empty handler keeps the pump from calling into the destroyed object.
    shell_.pump.set_finale_activity({});
}

audio::Service& FinaleTransition::sound_service()
{
    if (sound_.audio != nullptr) {
        return *sound_.audio;
    }
    // Made at the first request and kept, so that a later finale without sound uses the same
    // service.
    if (!silent_) {
        silent_ = std::make_unique<audio::Service>(audio::Settings{}, true);
    }
    return *silent_;
}

// The step moves on only after a stage's work is done, so an exception leaves it at the stage that
// failed.
void FinaleTransition::loading_stage()
{
    if (front_.controller.loop == nullptr) {
        return;
    }
    // One store with an archive cache for this pass; the loading frame is already on screen.
    AssetStore const store(race_.store, {});
    auto const advance = [this](std::uint64_t t) { sound_.timeline.advance(t); };
    switch (counters_.loading.step) {
    case 0:
        // Reset first: the assignment alone would build the new finale while the old one still
        // existed.
        finale_.reset();
        finale_ = std::make_unique<race::ChampionshipFinale>(
            store, *front_.controller.view, race_.random, &race_.persistent.roughness,
            shell_.effective.graphics_detail, static_cast<std::int16_t>(camera_.heading), camera_.view);
        counters_.loading.step = 1;
        break;
    case 1:
        finale_->create_scene(shell_.renderer, front_.controller.view->language());
        finale_->load_sounds(sound_service(), store);
        if (sound_.audio != nullptr) {
            load_music_if_present(*sound_.audio, finale_music_track, shell_.resources_root);
        }
        counters_.loading.step = 2;
        break;
    default: {
        // One reading of the clock serves the music, the menu time, the audio timeline and the
        // finale, so that they start at the same instant.
        std::uint64_t const now = shell_.clock.now(SDL_GetTicksNS());
        if (sound_.audio != nullptr) {
            play_music_if_loaded(*sound_.audio, finale_music_track, now);
        }
        menu_reference_ns_ = now;
        // Reset before set_running, which receives the callback that advances this timeline.
        sound_.timeline.reset(now);
        shell_.pump.apply_focus_rumble();
        finale_->set_running(now, window_active(shell_), advance);
        // The screen changes last, because catch_up, leave_on_press and set_window_active act only
        // on championship_finale and so leave a half-built finale alone. The step stays at 2 until
        // leave_on_press clears it.
        front_.controller.loop->finish_finale_loading();
        shell_.pump.publish_buttons(now);
        break;
    }
    }
}

void FinaleTransition::catch_up(std::uint64_t t2)
{
    // The finale already exists after loading stage 0, so the screen is tested as well.
    if (finale_ && screen_of(front_) == frontend::Screen::championship_finale) {
        finale_->advance(t2, [this](std::uint64_t t) { sound_.timeline.advance(t); });
    }
}

bool FinaleTransition::draw(std::uint64_t t2, std::uint32_t width, std::uint32_t height)
{
    // Between stages 0 and 1 there is a finale but no scene to draw yet.
    if (!finale_ || !finale_->scene()) {
        return false;
    }
    std::uint32_t const fps_limit = shell_.effective.video.fps_limit;
    if (fps_limit != 0 && finale_->next_present_ns > t2) {
        return false;
    }
    gpu::Frame& frame = finale_->compose(width, height);
    bool const presented = shell_.renderer.draw(frame, false);
    if (fps_limit != 0) {
        // Counted from t2 and not from the previous due time, so late frames are not made up in a
        // burst. A limit of 60 gives 16,666,666 ns. It is set even when the renderer presented
        // nothing.
        finale_->next_present_ns = t2 + 1'000'000'000 / fps_limit;
    }
    counters_.scene_vertices = frame_vertex_estimate(frame);
    return presented;
}

std::optional<ScenePacing> FinaleTransition::pacing()
{
    if (!finale_ || !finale_->running() || shell_.flags.minimised) {
        return std::nullopt;
    }
    return finale_pacing(*finale_, shell_.clock.now(SDL_GetTicksNS()));
}

bool FinaleTransition::leave_on_press()
{
    if (!finale_ || screen_of(front_) != frontend::Screen::championship_finale || !finale_->can_exit() ||
        !finale_leave_press(shell_.input.snapshot())) {
        return false;
    }
    if (sound_.audio != nullptr) {
        sound_.audio->stop_music();
    }
    // The finale goes before release_samples, since its sounds play on that service.
    finale_.reset();
    race_.loading_screen.reset();
    counters_.loading.step = 0;
    counters_.scene_vertices = 0;
    if (sound_.audio != nullptr) {
        sound_.audio->release_samples();
    }
    reload_frontend_resources(shell_, sound_, front_, race_.store, music_);
    shell_.pump.apply_focus_rumble();
    // The controller leaves the finale screen only once the front end's resources are loaded
    // again.
    front_.controller.loop->end_championship_finale();
    return true;
}

void FinaleTransition::set_window_active(std::uint64_t time_ns, bool active)
{
    // Window changes during loading are dropped here without loss: the last loading stage reads
    // the window's state itself when it starts the finale.
    if (finale_ && finale_->sounds_attached() && screen_of(front_) == frontend::Screen::championship_finale) {
        finale_->set_running(time_ns, active, [this](std::uint64_t t) { sound_.timeline.advance(t); });
    }
}

FinaleTraceValues const* FinaleTransition::trace_values()
{
    if (!finale_) {
        return nullptr;
    }
    // Each call overwrites the same member, so a pointer from an earlier call shows the new
    // values.
    trace_ = finale_trace_values(*finale_);
    return &trace_;
}

} // namespace varn
