#pragma once

// A finale circuit for the finale's convoy: the test kit's oval (height surface, route, barriers)
// dressed as track 1, with the transporter's start (grid record 4) on the start line and the pace
// car's (record 1) 30 units ahead, trackside cameras round the circuit, and two computer drivers.

#include "simulation/qualifying_setup.hpp"
#include "tests/support/finale_writer.hpp"
#include "tests/support/oval_track.hpp"
#include "track/track_scene_content.hpp"

#include <cmath>
#include <cstring>
#include <string>

namespace varn::test {

inline scene::SgridRecord oval_grid_record(double s)
{
    OvalStart const start = oval_start(s);
    scene::SgridRecord record;
    record.x1 = start.x;
    record.z1 = start.z;
    record.x2 = start.x;
    record.z2 = start.z + 0x40000;
    record.heading = static_cast<std::uint16_t>(start.heading);
    return record;
}

inline scene::TrackSceneContent finale_oval_content()
{
    scene::TrackSceneContent content;
    content.selection.track = 1;
    content.selection.resolved_weather = 1;
    content.selection.detail = 3;
    content.hpc_bytes = oval_hpc();
    content.points_bytes = oval_points();
    for (auto const& centre : oval_sector_centres()) {
        content.terrain.sectors.push_back({centre[0], centre[1]});
    }
    content.sgrid[4] = oval_grid_record(0.0);
    content.sgrid[1] = oval_grid_record(30.0);
    for (int i = 0; i < 8; ++i) {
        OvalFrame const at = oval_centre(oval_lap_length() * i / 8.0);
        std::array<std::int32_t, 16> matrix{0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0};
        matrix[12] = static_cast<std::int32_t>(std::lround((at.x + 30.0 * at.out_x) * 65536.0));
        matrix[13] = static_cast<std::int32_t>(std::lround(6.0 * 65536.0));
        matrix[14] = static_cast<std::int32_t>(std::lround((at.z + 30.0 * at.out_z) * 65536.0));
        matrix[15] = 0x10000;
        content.finish_cameras.push_back(matrix);
    }
    return content;
}

// Sixteen drivers whose rows the computer driver accepts (throttle 0.75, small variations).
inline simulation::QualifyingSetup finale_drivers()
{
    simulation::QualifyingSetup setup;
    for (simulation::QualifyingDriver& driver : setup.drivers) {
        driver.record[19] = 3;
        driver.record[21] = driver.record[22] = 1;
        driver.record[23] = driver.record[24] = 2;
        std::uint32_t const throttle = 0xC000;
        std::memcpy(driver.record.data() + 28, &throttle, 4);
    }
    setup.distributions = {std::vector<std::int16_t>{1, 2, 3}, std::vector<std::int16_t>{4, 5},
                           std::vector<std::int16_t>{-3, 3}};
    return setup;
}

} // namespace varn::test
