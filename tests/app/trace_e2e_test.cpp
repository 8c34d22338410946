// --trace of the running program: the per-frame rows of the front end, the closing row and the
// per-step file, which stays at its header outside a race.
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(fs::path const& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// std::getline reports no empty last cell when a line ends in a comma, so that cell is added by
// hand: "a,b," gives three cells, not two. An empty line gives none. The column counts checked
// below depend on this.
std::vector<std::string> split(std::string const& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
        cells.push_back(cell);
    }
    if (!line.empty() && line.back() == ',') {
        cells.emplace_back();
    }
    return cells;
}

TEST(TraceRun, EveryPassAndTheShutdownWriteOneFullRow)
{
    test::TempDir const temp;
    // Nothing in the test creates "deep", so the run has to make the directory of its trace file
    // itself.
    fs::path const trace = temp / "deep" / "t.csv";
    test::ProcessRequest request;
    request.program = test::varn_executable();
    request.arguments = {"--fullscreen", "off", "--data-root", (temp / "game").string(), "--config",
                         (temp / "prefs.cfg").string(), "--state-dir", (temp / "state").string(),
                         "--audio-offline", "--frames", "4", "--trace", trace.string()};
    request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}};
    fs::create_directories(temp / "game");
    auto const result = test::run_process(request);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    auto const frames = lines_of(trace);
    ASSERT_GE(frames.size(), 6u); // header, four presented passes, the closing row
    auto const header = split(frames[0]);
    ASSERT_EQ(header.size(), 388u);
    auto column = [&](std::string const& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    std::uint64_t previous_poll = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        auto const row = split(frames[i]);
        ASSERT_EQ(row.size(), 388u) << frames[i];
        std::uint64_t const poll = std::stoull(row[column("poll")]);
        // The poll number starts at 1 and rises by one from row to row, the closing row included,
        // so a lost or repeated row fails here.
        EXPECT_EQ(poll, previous_poll + 1);
        previous_poll = poll;
        EXPECT_EQ(row[column("scene_detail")], "-1");
        EXPECT_EQ(row[column("local_players")], "1");
        if (i + 1 < frames.size()) { // the closing row follows the audio shutdown
            EXPECT_EQ(row[column("audio_active")], "1");
        }
    }
    // The closing row presents nothing and prepares no frame, yet it still carries the count of
    // the four frames that --frames allowed.
    auto const last = split(frames.back());
    EXPECT_EQ(last[column("presented")], "0");
    EXPECT_EQ(last[column("frame")], "4");
    EXPECT_EQ(last[column("frame_prepare_ns")], "0");

    fs::path steps = trace;
    // The += joins the text to the file name without a separator, giving "t.csv.simulation.csv"
    // beside the trace; /= would look for a file inside a directory called t.csv.
    steps += ".simulation.csv";
    auto const step_lines = lines_of(steps);
    // One line is the header alone: this run stays in the front end, so no step is recorded.
    ASSERT_EQ(step_lines.size(), 1u);
    EXPECT_EQ(split(step_lines[0]).size(), 290u);
}

} // namespace
} // namespace varn
