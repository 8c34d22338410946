#pragma once

// A race frame of the sample track: its content at one detail, sixteen cars on the grid, a chase
// view per player, and the track scenes that draw them. Shared by the race-frame test and its
// benchmark.

#include "data/asset_store.hpp"
#include "data/hpc_surface.hpp"
#include "data/source_random.hpp"
#include "scene/draw/scene_projection.hpp"
#include "scene/draw/track_scene.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"
#include "session/frame_composition.hpp"
#include "session/race_frame.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/race_car_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/horizon.hpp"
#include "track/prop_resources.hpp"
#include "track/scene_selection.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

// A camera `back` units behind and `height_above` above (x, y, z), looking towards +z and down by `pitch`
// (the rise over the run).
inline scene::PlayerView chase_view(float x, float y, float z, std::uint32_t detail, std::uint32_t width,
                                    std::uint32_t height, bool split, float back = 12.0f,
                                    float height_above = 3.0f, float pitch = 0.2f)
{
    scene::PlayerView view;
    float const px = x;
    float const py = y + height_above;
    float const pz = z - back;
    float const f_y = -pitch;
    float const f_len = std::sqrt(1.0f + f_y * f_y);
    std::array<float, 3> const forward{0.0f, f_y / f_len, 1.0f / f_len};
    std::array<float, 3> const up{0.0f, 1.0f / f_len, -f_y / f_len};
    std::array<float, 3> const side{1.0f, 0.0f, 0.0f};
    // The view matrix is the camera's inverse: the basis transposed, the position carried back.
    std::array<float, 16>& m = view.camera.matrix;
    for (int i = 0; i < 3; ++i) {
        m[static_cast<std::size_t>(i * 4 + 0)] = side[static_cast<std::size_t>(i)];
        m[static_cast<std::size_t>(i * 4 + 1)] = up[static_cast<std::size_t>(i)];
        m[static_cast<std::size_t>(i * 4 + 2)] = forward[static_cast<std::size_t>(i)];
    }
    std::array<float, 3> const p{px, py, pz};
    for (int c = 0; c < 3; ++c) {
        m[static_cast<std::size_t>(12 + c)] =
            -(p[0] * m[static_cast<std::size_t>(c)] + p[1] * m[static_cast<std::size_t>(4 + c)] +
              p[2] * m[static_cast<std::size_t>(8 + c)]);
    }
    m[15] = 1.0f;
    if (split) {
        scene::split_scene_projection(view.camera.projection, detail, width, height, true);
    } else {
        scene::scene_projection(view.camera.projection, detail, width, height, RaceCameraView::follow);
    }
    view.view = RaceCameraView::follow;
    view.camera_position = p;
    view.has_camera_position = true;
    return view;
}

class RaceFrame {
  public:
    // Writes the cars and shadows into `root` over the sample data and loads the content in
    // `weather_number` (1..5).
    RaceFrame(std::filesystem::path const& root, std::filesystem::path const& sample, std::uint32_t detail,
              std::uint32_t weather_number = 1)
    {
        std::vector<Bytes> cars;
        for (std::uint8_t i = 0; i < 34; ++i) {
            cars.push_back(race_car_model(static_cast<std::uint8_t>(1 + i % 12)));
        }
        write_bytes(root / "data/allcars.bfp", write_bfp(cars));
        write_bytes(root / "data/lowimage.bfp", write_bfp(shadow_images()));
        store.emplace(root, sample);
        scene::SceneSelection request;
        request.detail = detail;
        request.weather = weather_number;
        content.emplace(scene::load_track_scene_content(*store, scene::resolve_scene_selection(request), {}));
        weather.emplace(*store);
        surface.emplace(*store, *content);
        engine.emplace(*store);
        SourceRandom random(7);
        flags.emplace(content->flags, random);
        horizon.emplace(content->horizon_content);
        HpcSurface const ground(content->hpc_bytes);
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            scene::SgridRecord const& slot = content->sgrid[actor];
            auto const x = static_cast<std::int32_t>((static_cast<std::int64_t>(slot.x1) + slot.x2) / 2);
            auto const z = static_cast<std::int32_t>((static_cast<std::int64_t>(slot.z1) + slot.z2) / 2);
            std::optional<HpcSample> const sample_height =
                ground.query_prop_height_or_cached(x, z, std::nullopt);
            float const fx = static_cast<float>(x) / 65536.0f;
            float const fy = sample_height ? static_cast<float>(sample_height->height) / 65536.0f : 0.0f;
            float const fz = static_cast<float>(z) / 65536.0f;
            scene::CarPresentation car;
            car.pose = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, fx, fy, fz, 1};
            car.actor = static_cast<std::int32_t>(actor);
            car.lamps.headlights = actor % 3 == 0 ? 1 : 0;
            car.lamps.brake_lights = actor % 4 == 1 ? 1 : 0;
            car.has_shadow = true;
            std::int32_t const sx = x;
            std::int32_t const sy = sample_height ? sample_height->height + 0x800 : 0;
            car.shadow.points[0] = {sx - 0x10000, sy, z - 0x22000};
            car.shadow.points[1] = {sx - 0x10000, sy, z + 0x22000};
            car.shadow.points[2] = {sx + 0x10000, sy, z + 0x22000};
            car.shadow.points[3] = {sx + 0x10000, sy, z - 0x22000};
            if (actor == 0) {
                player = car;
            } else {
                rivals.push_back({actor, car});
            }
        }
        for (std::uint32_t actor = 1; actor < 16; ++actor) {
            actors.push_back({actor, &content->car_models, static_cast<std::uint8_t>(actor % 2)});
        }
    }

    // The first player's scene (fifteen other cars) and, for split screen, the second's.
    void build_scenes(gpu::Renderer& renderer, bool split)
    {
        first = std::make_unique<scene::TrackScene>(renderer, *content, &*weather, &*surface, &*engine,
                                                    actors, nullptr, nullptr, !split, nullptr, nullptr);
        if (split) {
            std::array<scene::TrackScene::ActorCar, 1> const one{{{0, &content->car_models, 0}}};
            second = std::make_unique<scene::TrackScene>(renderer, *content, &*weather, &*surface, &*engine,
                                                         one, nullptr, nullptr, false,
                                                         first->model_textures(), first->model_meshes());
        }
    }

    scene::SceneDrawInputs inputs(scene::PlayerView const& view, scene::CarPresentation const& car,
                                  std::span<scene::RivalPresentation const> others)
    {
        scene::SceneDrawInputs in;
        in.view = &view;
        in.lighting = scene::make_lighting(content->selection);
        in.player = &car;
        in.horizon = scene::horizon_poses(horizon->actor_poses());
        in.flag_variants = flags->node_variants();
        in.rivals = others;
        return in;
    }

    // One race frame of `width` x `height`: each viewport's view updated and drawn, and in split
    // screen composed. `view` is player one's camera view.
    gpu::Frame const& frame(std::uint32_t width, std::uint32_t height, bool split,
                            RaceCameraView view = RaceCameraView::follow, bool upside_down = false)
    {
        std::array<ViewportRect, 2> const rects = race_viewports(width, height, split, split_vertical);
        std::uint32_t const detail = content->selection.detail;
        scene::CarPresentation const& second_car = rivals[0].car;
        views[0] = chase_view(player.pose[12], player.pose[13], player.pose[14], detail, rects[0].width,
                              rects[0].height, split, camera.back, camera.height_above, camera.pitch);
        views[0].view = view;
        if (weather_steps > 0 && !falling) {
            start_weather(views[0]);
        }
        first->update_view(views[0], player, scene::horizon_poses(horizon->actor_poses()), {}, nullptr,
                           rivals);
        RaceFrameInputs in;
        in.scenes[0] = first.get();
        in.draws[0] = inputs(views[0], player, rivals);
        in.draws[0].weather = falling ? &weather_shown : nullptr;
        if (lightning != 0) {
            flash = falling ? weather_shown : scene::WeatherPresentation{};
            flash.lightning = lightning;
            in.draws[0].weather = &flash;
        }
        in.draws[0].engine = flames;
        in.draws[0].debris = debris;
        in.draws[0].sparks = sparks;
        in.players = players;
        in.overlays.qualifying = captions;
        in.overlays.pause = pause;
        in.overlays.menu = menu;
        in.overlays.notice = notice;
        in.overlays.qualifying_results = qualifying_results;
        in.split_screen = split;
        in.split_vertical = split_vertical;
        in.upside_down = upside_down;
        in.overlays.huds = huds;
        if (split) {
            views[1] = chase_view(second_car.pose[12], second_car.pose[13], second_car.pose[14], detail,
                                  rects[1].width, rects[1].height, true);
            other = {{{0, player}}};
            second->update_view(views[1], second_car, scene::horizon_poses(horizon->actor_poses()), {},
                                nullptr, other);
            in.scenes[1] = second.get();
            in.draws[1] = inputs(views[1], second_car, other);
        }
        return *composer.compose(in, width, height).frame;
    }

    // What falls around player one's camera, made as the session makes it (from a stream of the race's
    // random values, around the camera of the first frame) and stepped `weather_steps` race steps, the
    // wind first as in each step; `falling_weather` (1..5) picks what falls, 0 the content's own.
    void start_weather(scene::PlayerView const& view)
    {
        SourceRandom random(11);
        weather_tables.emplace(random);
        scene::WeatherCamera const eye = scene::make_weather_camera(view.camera);
        std::uint32_t const own = content->selection.resolved_weather;
        content->selection.resolved_weather = falling_weather != 0 ? falling_weather : own;
        falling.emplace(*weather_tables, *content, random, eye, false, std::nullopt);
        content->selection.resolved_weather = own;
        for (int step = 0; step < weather_steps; ++step) {
            falling->step_wind();
            falling->step(eye);
        }
        falling->present(weather_shown, 1.0f);
    }

    struct Camera {
        float back = 12.0f;
        float height_above = 3.0f;
        float pitch = 0.2f;
    };

    std::optional<AssetStore> store;
    std::optional<scene::TrackSceneContent> content;
    std::optional<scene::WeatherImages> weather;
    std::optional<scene::SurfaceImages> surface;
    std::optional<scene::EngineImages> engine;
    std::optional<scene::FlagAnimation> flags;
    std::optional<scene::Horizon> horizon;
    scene::CarPresentation player;
    std::vector<scene::RivalPresentation> rivals;
    std::vector<scene::TrackScene::ActorCar> actors;
    std::unique_ptr<scene::TrackScene> first;
    std::unique_ptr<scene::TrackScene> second;
    std::array<scene::PlayerView, 2> views;
    std::array<scene::RivalPresentation, 1> other;
    std::array<race::Hud const*, 2> huds{}; // each viewport's HUD; none drawn by default
    Camera camera;                          // player one's, behind and above his car
    int weather_steps = 0;                  // no weather drawn while 0
    std::uint32_t falling_weather = 0;
    std::optional<scene::CyclicRandomTables> weather_tables;
    std::optional<scene::Weather> falling;
    scene::WeatherPresentation weather_shown;
    // What player one's viewport shows now and then: exhaust flames, debris, sparks and a
    // lightning flash of this alpha (0: none); and each player's captions, drawn with `captions`.
    scene::EnginePresentation const* flames = nullptr;
    std::vector<scene::DebrisTriangle> debris;
    std::vector<scene::WorldLine> sparks;
    std::uint8_t lightning = 0;
    scene::WeatherPresentation flash;
    std::array<PlayerOverlayState, 2> players{};
    race::QualifyingView const* captions = nullptr;
    // The pause page with its notice, and the qualifying table of state 8; none by default.
    race::PauseView const* pause = nullptr;
    race::PauseMenu const* menu = nullptr;
    std::string notice;
    race::ResultTable const* qualifying_results = nullptr;
    bool split_vertical = true; // two players side by side, else one above the other
    RaceFrameComposer composer;
};

} // namespace varn::test
