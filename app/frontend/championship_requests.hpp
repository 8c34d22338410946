#pragma once

#include "audio/commentary_stage.hpp"
#include "audio/race_camera_view.hpp"
#include "frontend/model/screen.hpp"
#include "race/championship_state.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace varn {

class ChampionshipPersistence;
struct FinaleCamera;
struct RunHooks;
struct RunRace;
struct RunShell;
struct SourceRandom;
namespace audio {
class ChampionshipCommentary;
class Service;
} // namespace audio
namespace frontend {
class ChampionshipFlow;
class SaveExchange;
} // namespace frontend

// What the championship requests work on for one pass.
struct ChampionshipPass {
    frontend::ChampionshipFlow& controller;
    frontend::SaveExchange& saves; // the same controller
    std::optional<race::ChampionshipState>& running;
    SourceRandom& random;
    std::uint16_t& finale_camera_heading;
    RaceCameraView& finale_camera_view;
    // A new commentary; none (or an empty function): no commentary in this build.
    std::function<std::unique_ptr<audio::ChampionshipCommentary>()> make_commentary;
    bool speaking_allowed = true; // the window is focused and not minimised
};

// The front end's championship requests (new, take over, continue, save to a slot), the screen that
// follows each, and the commentary of the championship screens. Main thread only.
class ChampionshipRequests {
  public:
    explicit ChampionshipRequests(ChampionshipPersistence& files);
    ~ChampionshipRequests();
    ChampionshipRequests(ChampionshipRequests const&) = delete;
    ChampionshipRequests& operator=(ChampionshipRequests const&) = delete;

    // Carries out the controller's pending request, then keeps or ends the commentary for the
    // screen now shown. `previous_screen` is the controller's screen before this pass's update.
    // Throws what the controller's screen changes and the commentary throw.
    void carry_out(ChampionshipPass& pass, frontend::Screen previous_screen);
    // A new commentary speaks `stage` over the running championship (the standings after a race).
    void play_commentary(ChampionshipPass& pass, audio::CommentaryStage stage);
    void drop_commentary() noexcept;

    audio::ChampionshipCommentary const* commentary() const noexcept { return commentary_.get(); }

  private:
    void common_step(ChampionshipPass& pass, frontend::Screen previous_screen, bool round_completed);
    void failure_step(ChampionshipPass& pass);

    ChampionshipPersistence& files_;
    std::optional<race::ChampionshipState> backup_;
    std::optional<race::MeetingRewards> honors_;
    std::unique_ptr<audio::ChampionshipCommentary> commentary_;
};

// With a controller (both roles of one): sets the championship hooks (records, progress saves, requests and
// commentary) to `files` and `requests`, over the running championship, its random stream and store in
// `race`, the finale's camera `finale_camera`, the window state in `shell` and the audio service (none: no
// commentary). Every argument must outlive the hooks. Without a controller the hooks stay empty.
void install_championship_hooks(RunHooks& hooks, RunShell const& shell, audio::Service* audio,
                                frontend::ChampionshipFlow* controller, frontend::SaveExchange* saves,
                                RunRace const& race, FinaleCamera& finale_camera,
                                ChampionshipPersistence& files, ChampionshipRequests& requests);

} // namespace varn
