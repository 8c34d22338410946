// The race's presentation, built behind the loading screen once the session stands: the track
// scenes and car names, the overlays and the race sounds, in the order the loading stage lists them.
#include "data/graphics_detail.hpp"
#include "frontend/view/car_name.hpp"
#include "network/network_runtime.hpp"
#include "race/race_mode.hpp"
#include "race/time_trial_ghost.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session.hpp"
#include "session/scene_session_state.hpp"
#include "session/split_screen_player.hpp"
#include "track/cockpit_content.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace varn {
namespace {

// What every overlay and sound of the race is made with.
struct LoadParts {
    AssetStore const& store;
    audio::Service& audio;
    std::uint32_t language;
    bool mega;
    std::uint32_t weather; // resolved
};

// The engine, driving, impact and scrape sounds of one local player; with a bank cache the driving
// bank is kept there for the other cars' driving sounds.
void load_race_audio(DrivingSounds const& slots, LoadParts const& load, audio::SoundBankKey const& key,
                     std::optional<audio::DrivingBank>* bank_cache)
{
    *slots.engine = std::make_unique<audio::EngineAudio>(load.audio, load.store, key);
    if (bank_cache != nullptr) {
        *bank_cache = audio::DrivingBank::load(load.audio, load.store, key);
        *slots.driving = std::make_unique<audio::DrivingAudio>(load.audio, key, **bank_cache);
    } else {
        *slots.driving = std::make_unique<audio::DrivingAudio>(load.audio, load.store, key);
    }
    *slots.impact = std::make_unique<audio::ImpactAudio>(load.audio, load.store, key);
    *slots.scrape = std::make_unique<audio::ScrapeAudio>(load.audio, load.store, key);
}

// Player two's track scene: his own car and his own cockpit, player one's car as the other one,
// sharing the model textures and meshes of player one's scene `first`.
std::unique_ptr<scene::TrackScene> second_player_scene(gpu::Renderer& renderer, SceneSession::Impl const& s,
                                                       SplitScreenPlayer const& second,
                                                       scene::TrackScene const& first)
{
    scene::TrackSceneContent const& content = s.track.content;
    std::array<scene::TrackScene::ActorCar, 1> const one{{{0, &content.car_models, 0}}};
    return std::make_unique<scene::TrackScene>(
        renderer, content, built(s.effects.weather_images), built(s.effects.surface_images),
        built(s.effects.engine_images), one, second.models, &second.cockpit->roles, false,
        first.model_textures(), first.model_meshes());
}

// The track scene of each local player, with the ghost's models; the sun's lens flare only for
// one player outside Time Trial.
void make_track_scenes(gpu::Renderer& renderer, SceneSession::Impl& s,
                       std::vector<scene::TrackScene::ActorCar> const& roles)
{
    SplitScreenPlayer* const second = s.cars.second_player.get();
    bool const lens_flare = second == nullptr && s.rules.race_mode != race::RaceMode::time_trial;
    s.views.track_scene = std::make_unique<scene::TrackScene>(
        renderer, s.track.content, built(s.effects.weather_images), built(s.effects.surface_images),
        built(s.effects.engine_images), roles, nullptr, nullptr, lens_flare, nullptr, nullptr);
    if (second != nullptr) {
        second->scene = second_player_scene(renderer, s, *second, *s.views.track_scene);
    }
    if (s.rules.ghost_models != nullptr) {
        s.views.track_scene->set_ghost_car_models(renderer, *s.rules.ghost_models);
    }
}

// The name panels over the cars: both local players, the Linkup roster and the ghost's driver.
void make_car_names(gpu::Renderer& renderer, SceneSession::Impl& s, CarNameFont const& font)
{
    bool const shown = s.views.car_names;
    auto const name = [&](std::string_view text) { return render_car_name(font, text, shown); };
    scene::TrackScene& first = *s.views.track_scene;
    std::string const& player_one = s.rules.request.names[0];
    first.set_player_car_name_texture(renderer, name(player_one).get());
    if (SplitScreenPlayer* const second = s.cars.second_player.get()) {
        std::string const& player_two = s.rules.request.names[1];
        second->scene->set_player_car_name_texture(renderer, name(player_two).get());
        first.set_rival_car_name_texture(renderer, 1, name(player_two).get());
        second->scene->set_rival_car_name_texture(renderer, 0, name(player_one).get());
    }
    if (s.linkup.fleet && s.linkup.network != nullptr) {
        auto const& roster = s.linkup.network->state().roster;
        std::uint32_t const local = s.linkup.fleet->local_actor();
        for (std::uint32_t i = 0; i < roster.size() && i < 16; ++i) {
            if (i != local) {
                first.set_rival_car_name_texture(renderer, i, name(roster[i].name).get());
            }
        }
    }
    if (s.rules.ghost && s.rules.ghost_models != nullptr) {
        s.views.ghost_name = s.rules.ghost->ghost_driver_name();
        first.set_ghost_car_name_texture(renderer, name(s.views.ghost_name).get());
    }
}

// Player one's HUD, the qualifying and pause pictures (the default artwork root).
void make_overlays(gpu::Renderer& renderer, SessionViews& views, LoadParts const& load)
{
    views.hud = std::make_unique<race::Hud>(load.store, renderer, load.language, load.mega);
    views.qualifying_view = std::make_unique<race::QualifyingView>(load.store, renderer, load.language,
                                                                   load.mega, std::filesystem::path{});
    views.pause_view = std::make_unique<race::PauseView>(load.store, renderer, load.language, load.mega,
                                                         std::filesystem::path{});
}

// Player one's sounds, the race cues, the commentary and, with no second player, the rivals' engines.
void load_player_one_sounds(SceneSession::Impl& s, LoadParts const& load, AssetStore const& lasting_store)
{
    SessionSounds& sounds = s.sounds;
    audio::SoundBankKey const key{s.track.content.selection.car, load.weather,
                                  s.views.camera ? s.views.camera->view() : RaceCameraView::follow};
    load_race_audio({&sounds.engine_audio, &sounds.driving_audio, &sounds.impact_audio, &sounds.scrape_audio},
                    load, key, &sounds.driving_bank);
    if (s.linkup.fleet) {
        s.linkup.fleet->set_scrape_gate(sounds.scrape_gate());
    }
    sounds.start_light_audio = std::make_unique<audio::StartLightAudio>(load.audio, load.store, key);
    sounds.finish_loop_audio = std::make_unique<audio::FinishLoopAudio>(load.audio, load.store, key);
    sounds.horn_audio = std::make_unique<audio::HornAudio>(load.audio, load.store, key);
    sounds.pit_lane_cue = std::make_unique<audio::PitLaneCue>(load.audio, load.store, key);
    sounds.thunder_audio = std::make_unique<audio::ThunderAudio>(load.audio, load.store, key);
    if (s.rules.championship != nullptr) {
        sounds.commentary =
            std::make_unique<audio::ChampionshipCommentary>(load.audio, lasting_store, load.language);
    }
    if (!s.cars.second_player && s.rules.race_mode != race::RaceMode::time_trial) {
        sounds.rival_engine_audio =
            std::make_unique<audio::RivalEngineAudio>(load.audio, load.store, load.weather);
    }
}

// The second local player's HUD (when drawn) and sounds.
void equip_second_player(gpu::Renderer* renderer, SplitScreenPlayer& second, LoadParts const& load)
{
    if (renderer != nullptr) {
        second.hud = std::make_unique<race::Hud>(load.store, *renderer, load.language, load.mega);
    }
    audio::SoundBankKey const key{second.car, load.weather, second.camera.view()};
    load_race_audio(second.driving_sounds(), load, key, nullptr);
    second.horn = std::make_unique<audio::HornAudio>(load.audio, load.store, key);
    second.pit_cue = std::make_unique<audio::PitLaneCue>(load.audio, load.store, key);
}

} // namespace

void SceneSession::build_presentation(RaceLoadContext const& load)
{
    Impl& s = *impl_;
    LoadParts const parts{load.store, s.audio, load.language, is_mega(s.rules.detail),
                          s.track.content.selection.resolved_weather};
    s.views.car_names = car_names_centred(load.pixel_width);
    if (load.renderer != nullptr) {
        make_track_scenes(*load.renderer, s, scene_roles());
        if (s.track.car_name_font) {
            make_car_names(*load.renderer, s, *s.track.car_name_font);
        }
        make_overlays(*load.renderer, s.views, parts);
    }
    s.sounds.pause_cues = std::make_unique<audio::PauseCues>(s.audio, load.store, parts.weather);
    load_player_one_sounds(s, parts, load.lasting_store);
    if (SplitScreenPlayer* const second = s.cars.second_player.get()) {
        equip_second_player(load.renderer, *second, parts);
    }

    reset_rival_driving_audio(true);
    set_viewport(load.viewport_width, load.viewport_height, load.split_vertical);
    observe_scene();
    update_hud();
}

} // namespace varn
