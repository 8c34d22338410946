#include "app/trace/diagnostic_trace.hpp"
#include "frontend/model/controller.hpp"
#include "frontend/model/default_records.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "tests/support/csv_file.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;
using ::testing::ThrowsMessage;

namespace fs = std::filesystem;

using test::read_csv;

struct Fixture {
    TempDir temp;
    fs::path file = temp / "missing" / "dir" / "t.csv";
    simulation::PersistentSimulationState persistent;
    InputSnapshot input;
    Preferences preferences = default_preferences();
    frontend::Controller controller;

    FrameTraceInput row()
    {
        FrameTraceInput r;
        r.pass = 7;
        r.input = &input;
        r.preferences = &preferences;
        r.controller = &controller;
        return r;
    }

    // The header and the one row, as a map of column to value.
    std::map<std::string, std::string> frame_row(FrameTraceInput const& r)
    {
        {
            DiagnosticTrace trace(file, persistent);
            trace.write_frame(r);
        }
        auto const rows = read_csv(file);
        EXPECT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows.at(1).size(), rows.at(0).size());
        std::map<std::string, std::string> values;
        for (std::size_t i = 0; i < rows.at(0).size() && i < rows.at(1).size(); ++i) {
            values[rows[0][i]] = rows[1][i];
        }
        return values;
    }
};

TEST(DiagnosticTrace, HeadersHaveTheirColumnsAndTheFolderIsMade)
{
    Fixture f;
    EXPECT_EQ(frame_trace_columns().size(), 397u);
    EXPECT_EQ(step_trace_columns().size(), 290u);
    EXPECT_EQ(scene_trace_columns().size(), 220u);
    { DiagnosticTrace const trace(f.file, f.persistent); }
    auto const frames = read_csv(f.file);
    fs::path steps_file = f.file;
    steps_file += ".simulation.csv";
    auto const steps = read_csv(steps_file);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(frames[0].size(), 397u);
    EXPECT_EQ(steps[0].size(), 290u);
    EXPECT_EQ(frames[0].front(), "poll");
    EXPECT_EQ(frames[0][177], "session_state");
    EXPECT_EQ(steps[0][70], "session_state");
    EXPECT_EQ(steps[0].back(), "rival_actors");
}

TEST(DiagnosticTrace, WithoutAPathNothingIsWritten)
{
    Fixture f;
    DiagnosticTrace trace({}, f.persistent);
    EXPECT_FALSE(trace.is_open());
    trace.write_frame(f.row());
    EXPECT_TRUE(fs::is_empty(f.temp.path()));
}

TEST(DiagnosticTrace, FilesThatCannotBeOpenedAreRefused)
{
    Fixture f;
    fs::create_directories(f.temp / "busy");
    EXPECT_THAT([&] { DiagnosticTrace(f.temp / "busy", f.persistent); },
                ThrowsMessage<std::runtime_error>("Cannot open diagnostic trace: " + (f.temp / "busy").string()));
    fs::create_directories(f.temp / "t2.csv.simulation.csv");
    EXPECT_THAT([&] { DiagnosticTrace(f.temp / "t2.csv", f.persistent); },
                ThrowsMessage<std::runtime_error>("Cannot open simulation trace"));
}

TEST(DiagnosticTrace, MenuRowHoldsTheDefaultsOfNoRace)
{
    Fixture f;
    f.persistent.roughness.next();
    f.persistent.roughness.next();
    f.preferences.audio.volume = 0.5f;
    auto v = f.frame_row(f.row());
    // The scene block without a session.
    std::map<std::string, std::string> const special = {
        {"finish_camera", "-1"}, {"flag_frame", "-1"}, {"network_actor", "-1"}, {"network_race_phase", "-1"},
        {"championship_phase", "-1"}, {"pit_barriers", "1"}, {"p2_pit_barriers", "1"}, {"impact_pan", "64"},
        {"scrape_pan", "64"}, {"rumble_pan", "64"}, {"skid_pan", "64"}, {"rolling_pan", "64"},
        {"tail_pan", "64"}, {"local_players", "1"}, {"surface_roughness_cursor", "2"},
        {"network_finish_order", ""}, {"network_actor_states", ""}, {"rival_actors", ""}};
    for (std::string_view const column : scene_trace_columns()) {
        std::string const name{column};
        auto const it = special.find(name);
        EXPECT_EQ(v[name], it != special.end() ? it->second : "0") << name;
    }
    EXPECT_EQ(v["poll"], "7");
    EXPECT_EQ(v["screen"], "title");
    EXPECT_EQ(v["scene_detail"], "-1");
    EXPECT_EQ(v["presentation_alpha"], "1");
    EXPECT_EQ(v["finale_presentation_alpha"], "1");
    EXPECT_EQ(v["volume"], "0.5");
    EXPECT_EQ(v["draft_volume"], "1");
    EXPECT_EQ(v["vsync"], "1");
    EXPECT_EQ(v["fps_limit"], "120");
    EXPECT_EQ(v["code_delta"], "65536");
    EXPECT_EQ(v["record_highlight"], "-1");
    EXPECT_EQ(v["physical_binding_kind"], "-1");
    EXPECT_EQ(v["physical_binding_direction"], "0");
    EXPECT_EQ(v["gpu_samples"], "1");
}

TEST(DiagnosticTrace, CodesChampionshipAndTextsReachTheirCells)
{
    Fixture f;
    ExtrasState extras;
    extras.code_flags[17] = true;
    extras.bonus_cars = true; // code 15
    f.controller.set_extras(extras);
    TrackRecords records = frontend::default_time_trial_records();
    records[0].driver = "O\"NE,\nTWO";
    f.controller.set_time_trial_records(records, 0);
    race::ChampionshipState state(true, 2, "PAT", false);
    state.points[state.player_actor] = 42;
    state.round = 4;
    f.controller.set_championship(state, "");
    InputBinding binding;
    binding.kind = InputBindingKind::gamepad_button;
    binding.code = 5;
    binding.direction = 1;
    f.input.captured_binding = binding;
    auto v = f.frame_row(f.row());
    EXPECT_EQ(v["code_delta"], "131072");
    EXPECT_EQ(v["code_flags"], std::to_string((1u << 17) | (1u << 15)));
    EXPECT_EQ(v["record_driver"], "O\"NE,\nTWO");
    EXPECT_EQ(v["record_highlight"], "0");
    EXPECT_EQ(v["championship_phase"], "0");
    EXPECT_EQ(v["championship_points"], "42");
    EXPECT_EQ(v["championship_meeting"], "1");
    EXPECT_EQ(v["championship_target"], "100");
    EXPECT_EQ(v["physical_binding_code"], "5");
    std::ostringstream quoted;
    write_trace_text(quoted, "a\"b");
    write_trace_text(quoted, "plain");
    EXPECT_EQ(quoted.str(), "\"a\"\"b\"plain");
}

} // namespace
} // namespace varn
