#pragma once

// A race on the sample track switched on as the application's activation does, with a --trace
// writer for its steps, and readers for the rows it leaves.

#include "app/race/step_recorder.hpp"
#include "app/trace/diagnostic_trace.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/csv_file.hpp"
#include "tests/support/temp_dir.hpp"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace varn::test {

inline std::vector<std::string> split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// A race switched on as activation does, traced step by step.
struct TracedRace {
    using Recorder =
        std::function<void(DiagnosticTrace&, SceneSession&, std::uint64_t, InputSnapshot const&)>;

    explicit TracedRace(SessionRequest const& request, race::ChampionshipState* championship = nullptr)
        : session(borrowed.build(data, request, championship))
    {
        switch_on(*session);
    }

    // Runs the steps up to `steps` steps from the start, each handed to `record` with the trace;
    // returns the per-step trace's records.
    std::vector<std::vector<std::string>> run(std::uint64_t steps, Recorder const& record = write_row)
    {
        {
            DiagnosticTrace trace(file, persistent);
            session->loop().advance_recorded(steps * step_ns, {},
                                             [&](std::uint64_t deadline, InputSnapshot const& input) {
                                                 record(trace, *session, deadline, input);
                                             });
        }
        std::filesystem::path steps_file = file;
        steps_file += ".simulation.csv";
        return read_csv(steps_file);
    }

    static void write_row(DiagnosticTrace& trace, SceneSession& session, std::uint64_t deadline,
                          InputSnapshot const& input)
    {
        trace.write_step(deadline, session, input, StepFeedbackRecord{});
    }

    SessionData data;
    Borrowed borrowed;
    std::unique_ptr<SceneSession> session;
    TempDir temp;
    std::filesystem::path file = temp / "t.csv";
    simulation::PersistentSimulationState persistent;
};

// One record of a CSV file read by its header's names.
struct Row {
    std::vector<std::string> const& header;
    std::vector<std::string> const& cells;
    std::string const& operator[](std::string const& name) const
    {
        return cells.at(test::csv_column(header, name));
    }
};

} // namespace varn::test
