/*
 * Turns the front end's championship requests into changes of the running championship, saves and
 * screen changes. The request and commentary hooks bundle references to the run's state into a
 * ChampionshipPass. carry_out applies the pending request to it, common_step saves the result and
 * then picks the next screen, and failure_step puts the earlier state back when saving an advance
 * fails. The commentary lives on across passes until another stage or screen ends it.
 */
#include "app/frontend/championship_requests.hpp"

#include "app/frontend/finale_camera.hpp"
#include "app/saves/championship_persistence.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/run_groups.hpp"
#include "audio/championship_commentary.hpp"
#include "frontend/model/championship_flow.hpp"
#include "frontend/model/save_exchange.hpp"
#include "input/input_state.hpp"
#include "race/player_codes.hpp"

namespace varn {

namespace {

using Phase = race::ChampionshipPhase;

// Copies the values unchanged into the front end's type, but under other names: meeting becomes
// quarter, award becomes medal and showdown becomes alternate_medal.
frontend::ChampionshipHonors honors_of(race::MeetingRewards const& rewards)
{
    frontend::ChampionshipHonors honors;
    honors.quarter = rewards.meeting;
    honors.medal = rewards.award;
    honors.alternate_medal = rewards.showdown;
    honors.values = {rewards.wins, rewards.seconds, rewards.thirds};
    for (race::MeetingReward const& reward : rewards.rewards) {
        honors.rewards.push_back(frontend::ChampionshipReward{reward.text, reward.kind});
    }
    return honors;
}

constexpr frontend::Screen overview = frontend::Screen::championship_overview;
constexpr frontend::Screen honors_screen = frontend::Screen::championship_honors;

} // namespace

ChampionshipRequests::ChampionshipRequests(ChampionshipPersistence& files) : files_{files} {}

// Defined here, where ChampionshipCommentary is a complete type; the header only declares it, and
// the unique_ptr needs the full type to delete it.
ChampionshipRequests::~ChampionshipRequests() = default;

void ChampionshipRequests::drop_commentary() noexcept
{
    commentary_.reset();
}

void ChampionshipRequests::play_commentary(ChampionshipPass& pass, audio::CommentaryStage stage)
{
    // The old commentary ends first, even when the pass has no maker or no running championship to
    // start a new one.
    commentary_.reset();
    if (!pass.make_commentary || !pass.running) {
        return;
    }
    commentary_ = pass.make_commentary();
    commentary_->play_stage(stage, *pass.running, pass.random, nullptr);
}

void ChampionshipRequests::carry_out(ChampionshipPass& pass, frontend::Screen previous_screen)
{
    frontend::ChampionshipFlow& controller = pass.controller;
    frontend::ControllerView const& view = controller.view();
    if (std::optional<frontend::ChampionshipRequest> const request = controller.take_championship_request()) {
        switch (*request) {
        case frontend::ChampionshipRequest::save:
            if (pass.running) {
                files_.save_to_slot(*pass.running, pass.saves);
            }
            break;
        case frontend::ChampionshipRequest::start: {
            files_.begin_championship();
            frontend::RaceSetup const& setup = view.race_setup();
            race::ChampionshipState state(setup.full_championship, view.stored_car(0),
                                          std::string(view.player_name(0)), setup.championship_variant != 0);
            state.manual_transmission = view.manual_transmission(0);
            pass.running = std::move(state);
            // With no backup, failure_step changes nothing, so the new championship stays the
            // running one even when its first save fails.
            backup_.reset();
            pass.finale_camera_heading = 0;
            pass.finale_camera_view = RaceCameraView::follow;
            common_step(pass, previous_screen, false);
            break;
        }
        case frontend::ChampionshipRequest::load:
            files_.begin_championship();
            // Replaces the running championship even when the view holds none; then none is
            // running and no step follows.
            pass.running = view.championship();
            backup_.reset();
            if (pass.running) {
                pass.finale_camera_heading = 0;
                pass.finale_camera_view = RaceCameraView::follow;
                common_step(pass, previous_screen, false);
            }
            break;
        case frontend::ChampionshipRequest::advance:
            if (!pass.running) {
                break;
            }
            backup_.reset();
            if (pass.running->phase == Phase::race_consumed) {
                backup_ = pass.running;
                // Rewards and race number are read before advance() moves the state on. If race
                // was 1 and the new phase is awaiting_qualifying, common_step gets round_completed
                // and prompts for a save; with another race number it gets false and shows the
                // honors, if set.
                honors_ = pass.running->meeting_rewards(&player_code_text);
                bool const second_race = pass.running->race == 1;
                pass.running->advance();
                common_step(pass, previous_screen,
                            second_race && pass.running->phase == Phase::awaiting_qualifying);
            } else {
                // In the other phases the state is not advanced; the step saves it again and picks
                // the screen for the present phase.
                common_step(pass, previous_screen, false);
            }
            break;
        }
    }

    // The commentary lives on the standings and honors screens only.
    frontend::Screen const screen = view.screen();
    // Speaks only on the pass that enters the honors screen; without the previous_screen test the
    // commentary would start over on each pass.
    if (screen == honors_screen && previous_screen != honors_screen && view.honors() &&
        view.honors()->medal == 3) {
        play_commentary(pass, audio::CommentaryStage::bonus_final);
    }
    if (screen == overview || screen == honors_screen) {
        if (commentary_) {
            commentary_->set_enabled(pass.speaking_allowed);
            commentary_->update();
        }
    } else {
        commentary_.reset();
    }
}

// Saves before it touches the screen, then takes the first branch that fits, so their order
// matters: a completed round prompts for a save and passes the honors along, and honors otherwise
// come before the next race.
void ChampionshipRequests::common_step(ChampionshipPass& pass, frontend::Screen previous_screen,
                                       bool round_completed)
{
    frontend::ChampionshipFlow& controller = pass.controller;
    race::ChampionshipState const& running = *pass.running;
    // The records are written here only in phase out, and only after the progress was saved. If
    // either write fails, no screen change follows.
    if (!files_.save_progress(&running, pass.saves) ||
        (running.phase == Phase::out && !files_.save_records(&running, pass.saves))) {
        failure_step(pass);
        honors_.reset();
        return;
    }
    if (round_completed) {
        commentary_.reset();
        controller.prompt_championship_save(honors_ ? std::optional(honors_of(*honors_)) : std::nullopt);
    } else if (honors_) {
        commentary_.reset();
        controller.show_championship_honors(honors_of(*honors_));
    } else if (running.phase == Phase::awaiting_qualifying || running.phase == Phase::race_pending) {
        commentary_.reset();
        controller.start_next_championship_race(running, running.current_track(), running.race_laps(),
                                                running.phase == Phase::awaiting_qualifying);
    } else if (running.phase == Phase::complete && previous_screen == honors_screen) {
        // After the last race one advance shows the honors; the next comes from that screen in
        // phase complete, writes the records and begins the finale. If the write fails, the screen
        // stays and a further advance tries again.
        if (files_.save_records(&running, pass.saves)) {
            commentary_.reset();
            controller.begin_championship_finale();
        }
    } else {
        controller.show_championship_standings();
        play_commentary(pass, running.phase == Phase::out        ? audio::CommentaryStage::game_over
                              : running.phase == Phase::complete ? audio::CommentaryStage::season_end
                                                                 : audio::CommentaryStage::standings);
    }
    // Honors serve one step. Left set, the next advance from the honors screen would show them
    // again instead of moving on.
    honors_.reset();
}

// Only an advance out of race_consumed leaves a backup. Restoring it brings that phase back, so
// the next advance request repeats the whole step.
void ChampionshipRequests::failure_step(ChampionshipPass& pass)
{
    if (!backup_) {
        return;
    }
    pass.running = *backup_;
    std::string error(pass.saves.view().championship_error());
    pass.saves.set_championship(*pass.running, std::move(error));
}

namespace {

// This pass's view of the running championship, its random stream and the finale's camera.
ChampionshipPass championship_pass(RunShell const& shell, audio::Service* audio,
                                   frontend::ChampionshipFlow& controller, frontend::SaveExchange& saves,
                                   RunRace const& race, FinaleCamera& finale_camera)
{
    // The championship, random stream and camera are bound by reference, so the pass changes the
    // run's own objects. The window state is sampled once, so a pass must be built anew for each
    // call.
    ChampionshipPass pass{controller,
                          saves,
                          race.championship,
                          race.random,
                          finale_camera.heading,
                          finale_camera.view,
                          nullptr,
                          shell.input.snapshot().focused && !shell.flags.minimised};
    if (audio != nullptr) {
        // Runs when a commentary starts, so the language is the one set at that moment.
        pass.make_commentary = [audio, store = &race.store, view = &controller.view()] {
            return std::make_unique<audio::ChampionshipCommentary>(*audio, *store, view->language());
        };
    }
    return pass;
}

} // namespace

void install_championship_hooks(RunHooks& hooks, RunShell const& shell, audio::Service* audio,
                                frontend::ChampionshipFlow* controller, frontend::SaveExchange* saves,
                                RunRace const& race, FinaleCamera& finale_camera,
                                ChampionshipPersistence& files, ChampionshipRequests& requests)
{
    if (controller == nullptr || saves == nullptr) {
        return;
    }
    hooks.load_championship_records = [saves, &files] { files.load_records(*saves); };
    // The championship is looked up when the hook runs, not when it is installed; null stands for
    // none running.
    hooks.save_championship_progress = [saves, &race, &files] {
        return files.save_progress(race.championship ? &*race.championship : nullptr, *saves);
    };
    hooks.championship_progress_failure = [&files] { return files.progress_failure(); };
    hooks.championship_requests = [&shell, audio, controller, saves, &race, &finale_camera,
                                   &requests](frontend::Screen previous_screen) {
        ChampionshipPass pass = championship_pass(shell, audio, *controller, *saves, race, finale_camera);
        requests.carry_out(pass, previous_screen);
    };
    hooks.play_championship_commentary = [&shell, audio, controller, saves, &race, &finale_camera,
                                          &requests](audio::CommentaryStage stage) {
        ChampionshipPass pass = championship_pass(shell, audio, *controller, *saves, race, finale_camera);
        requests.play_commentary(pass, stage);
    };
}

} // namespace varn
