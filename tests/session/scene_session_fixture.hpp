#pragma once

// A game-data root for whole races on the sample track: the car-name font and sixteen cars in
// "data/allcars.bfp", car shadows and drivable driver tables beside the sample's texts, over the
// sample data; and
// the borrowed state a scene session needs.

#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/bfp_archive.hpp"
#include "data/fixed_point.hpp"
#include "data/source_random.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "session/session_arrangement.hpp"
#include "session/session_request.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/simulation/race_start_fixture.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/sample_root.hpp"
#include "track/track_records.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

namespace varn::test {

// The throttle key of the sessions' first player.
inline constexpr std::uint32_t held_throttle = 0x4;

struct SessionData {
    TempDir dir;
    TempDir saves;
    std::optional<AssetStore> store;

    SessionData()
    {
        std::vector<Bytes> cars{write_font(block_font("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ", 6, 8, 4, 1))};
        for (std::uint8_t i = 0; i < 34; ++i) {
            cars.push_back(race_car_model(static_cast<std::uint8_t>(1 + i % 12)));
        }
        write_bytes(dir / "data/allcars.bfp", write_bfp(cars));
        write_bytes(dir / "data/lowimage.bfp", write_bfp(shadow_images()));
        // The drivable driver tables and lap bounds beside the sample kit's text tables (members 2..6),
        // which the race's overlays read.
        std::vector<Bytes> config{start_driver_tables(), start_lap_bounds()};
        BfpArchive const sample_config =
            AssetStore(sample_data_root(), dir.path()).archive("data/config.bfp");
        for (std::size_t member = 2; member < sample_config.size(); ++member) {
            std::span<std::uint8_t const> const table = sample_config.member(member).bytes();
            config.emplace_back(table.begin(), table.end());
        }
        write_bytes(dir / "data/config.bfp", write_bfp(config));
        store.emplace(sample_data_root(), dir.path()); // the sample kit as the root searched first
    }
};

// A one-player Single Race on track 0 in dry weather, no qualifying, three laps.
inline SessionRequest single_race(std::uint32_t car = 0)
{
    SessionRequest request;
    request.setup.mode = race::RaceMode::single_race;
    request.setup.qualifying = false;
    request.setup.weather = 1;
    request.setup.laps = 3;
    request.track = 0;
    request.cars = {car, 1};
    request.names = {"ME", "YOU"};
    return request;
}

// Whole units between a position and the point (x, z) on the ground plane.
inline std::int32_t planar_units(Q16Vector const& p, std::int32_t x, std::int32_t z)
{
    double const dx = (p[0] - x) / 65536.0;
    double const dz = (p[2] - z) / 65536.0;
    return static_cast<std::int32_t>(std::sqrt(dx * dx + dz * dz));
}

// The centre of SGRID slot `rank` of the sample track.
inline simulation::StartPlacement grid_slot(SessionData const& data, std::uint32_t rank)
{
    BfpArchive const keep = data.store->archive("data/donlkeep.bfp");
    return simulation::grid_slot_placement(scene::parse_sgrid(keep.member(3).bytes()), rank);
}

// What outlives one race.
struct Borrowed {
    SourceRandom random{12345};
    simulation::SurfaceRoughness roughness;
    audio::Service audio{audio::Settings{}, true};
    std::optional<scene::WeatherPersistentState> weather;
    std::optional<scene::SkidMarkPersistentState> skids;
    simulation::DamagePersistentState damage;

    // What a session of `data` is built with, borrowing this state.
    SceneSessionArgs args(SessionData const& data, race::ChampionshipState* championship = nullptr,
                          unsigned detail = 2, NetworkRuntime* network = nullptr)
    {
        return {*data.store, random, roughness,         audio,        weather, skids,
                damage,      detail, data.saves.path(), championship, network};
    }

    std::unique_ptr<SceneSession> build(SessionData const& data, SessionRequest const& request,
                                        race::ChampionshipState* championship = nullptr, unsigned detail = 2)
    {
        return std::make_unique<SceneSession>(args(data, championship, detail), request);
    }
};

// Switches a built race on as the application's activation does: rival audio reset, a 640x480
// viewport, active and running, its schedule and input queues started at 0.
inline void switch_on(SceneSession& session)
{
    SessionArrangement::reset_rival_driving_audio(session, true);
    session.loop().set_viewport(640, 480, false);
    SessionArrangement::switch_on_quietly(session, 0);
}

} // namespace varn::test
