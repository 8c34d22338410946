#pragma once

#include "data/asset_store.hpp"
#include "simulation/cold_grid.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/driver_tables_writer.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/track_writers.hpp"
#include "track/scene_selection.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A game-data root for race starts: driver tables and lap-time bounds in "data/config.bfp", and
// track 0's keep archive with a flat ground, a round route of 128 records and the start grid.
namespace varn::test {

inline constexpr std::int32_t start_one = 0x10000;
inline constexpr double start_route_radius = 200.0;
inline constexpr std::uint32_t start_route_records = 128;

// Bank 24 + difficulty holds sixteen drivers "B<bank>D<i>" of car i / 2 and ability i % 11, each
// with a route cadence, variation counts and a throttle a computer driver can drive with.
inline Bytes start_driver_tables()
{
    DriverTablesSpec spec;
    for (int c = 0; c < 10; ++c) {
        spec.car_names[static_cast<std::size_t>(c)] = "CAR" + std::to_string(c);
    }
    spec.values = {1104, 1105, 1112, 1116, 1120};
    for (int bank = 0; bank < 27; ++bank) {
        for (int i = 0; i < 16; ++i) {
            DriverRowSpec& row = spec.banks[static_cast<std::size_t>(bank)][static_cast<std::size_t>(i)];
            row.name = "B" + std::to_string(bank) + "D" + std::to_string(i);
            row.car = static_cast<std::uint8_t>(i / 2 + 1);
            row.ability = static_cast<std::uint8_t>(i % 11);
        }
    }
    spec.distributions = {std::vector<std::int16_t>{1, 2, 3}, {4, 5}, {-3, 3}};
    return write_driver_tables(spec);
}

inline Bytes start_lap_bounds()
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (int p = 0; p < 24 + 90; ++p) {
        pairs.emplace_back(static_cast<std::uint16_t>(60 + p), static_cast<std::uint16_t>(90 + p));
    }
    return write_lap_bounds(pairs);
}

inline Point3 start_circle_point(double record, double radius)
{
    double const angle = 2.0 * 3.14159265358979323846 * record / start_route_records;
    return {static_cast<std::int32_t>(std::lround(std::cos(angle) * radius * start_one)), 0,
            static_cast<std::int32_t>(std::lround(std::sin(angle) * radius * start_one))};
}

inline Bytes start_route()
{
    PointsSpec spec;
    for (std::uint32_t j = 0; j < start_route_records; ++j) {
        RoutePointSpec record;
        record.a = start_circle_point(j, start_route_radius - 8.0);
        record.b = start_circle_point(j, start_route_radius);
        record.c = start_circle_point(j, start_route_radius + 4.0);
        record.d = start_circle_point(j, start_route_radius + 8.0);
        record.driver = {64, 50, 60, 192};
        spec.route.push_back(record);
    }
    return write_points(spec);
}

inline Bytes start_sgrid()
{
    std::vector<SgridSlotSpec> slots = sample_sgrid_slots(3072); // facing +z, the way the route runs there
    for (SgridSlotSpec& slot : slots) {
        slot.x1 += static_cast<std::int32_t>(start_route_radius * start_one);
        slot.x2 += static_cast<std::int32_t>(start_route_radius * start_one);
    }
    return write_sgrid(slots);
}

// Level ground at `height` (16.16).
inline Bytes start_ground(std::int32_t height = 0)
{
    return write_hpc(hpc_uniform_surface(4, 4, 2, -512 * start_one, -512 * start_one,
                                         [height](std::int32_t, std::int32_t) { return height; }));
}

struct RaceStartData {
    TempDir dir;
    AssetStore store;

    explicit RaceStartData(Bytes sgrid = start_sgrid(), std::int32_t ground_height = 0)
        : store((write_bytes(dir / "data" / "config.bfp",
                             write_bfp(std::vector<Bytes>{start_driver_tables(), start_lap_bounds()})),
                 write_bytes(dir / "data" / "donlkeep.bfp",
                             write_bfp(std::vector<Bytes>{start_ground(ground_height), start_route(),
                                                          Bytes{0}, sgrid})),
                 dir.path()),
                "")
    {
    }
};

// An ordinary race on track 0 in dry weather for the player's car.
inline simulation::RaceStartConfig start_config(std::uint32_t car = 0, std::uint32_t seed = 12345)
{
    scene::SceneSelection request;
    request.track = 0;
    request.car = car;
    request.weather = 1;
    simulation::RaceStartConfig config;
    config.selection = scene::resolve_scene_selection(request, 0);
    config.difficulty = 1;
    config.steering_profile = 2;
    config.random_seed = seed;
    config.player_name = "ME";
    return config;
}

} // namespace varn::test
