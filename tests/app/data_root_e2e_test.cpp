// The player's --data-root is the data that runs: an empty folder or a damaged front-end archive
// there stops the program at the first file it needs, with that file's name and error and exit code 1,
// although the build's sample data lies beside the program.
#include "data/bfp_archive.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/process.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A run of the program that would reach the menus on the sample data; on `data` when that is given.
// The front-end archive is read once the five-second title ends, so a run that must reach it is
// given frames enough for that at any speed: it ends at the damaged file, long before its last frame.
test::ProcessResult run_on(test::TempDir const& temp, fs::path const& data = {}, int frames = 120)
{
    test::ProcessRequest request;
    request.program = test::varn_executable();
    request.arguments = {"--fullscreen",
                         "off",
                         "--config",
                         (temp / "p.cfg").string(),
                         "--state-dir",
                         (temp / "state").string(),
                         "--audio-offline",
                         "--frames",
                         std::to_string(frames)};
    if (!data.empty()) {
        request.arguments.insert(request.arguments.end(), {"--data-root", data.string()});
    }
    request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}};
    return test::run_process(request);
}

// The last line of standard error: SDL and the driver may write lines before it.
std::string last_error_line(std::string const& err)
{
    std::size_t const last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
    return err.substr(last == std::string::npos ? 0 : last + 1);
}

// What the archive reader says of `bytes`.
std::string bfp_error(test::Bytes bytes)
{
    try {
        (void)BfpArchive::parse(std::move(bytes));
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    ADD_FAILURE() << "the damaged archive parses";
    return {};
}

TEST(DataRoot, AnEmptyFolderStopsTheRunAtTheFirstFileTheGameNeeds)
{
    test::TempDir temp;
    fs::create_directories(temp / "game");
    auto const result = run_on(temp, temp / "game", 100000);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(last_error_line(result.err), "VARN: Asset not found: data/frontend.bfp\n") << result.err;
    // The start-up report names the root in use, and no other.
    EXPECT_THAT(result.out, HasSubstr("\nData: " + fs::weakly_canonical(temp / "game").string() + "\n"));
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("Bundled data: ")));
}

TEST(DataRoot, ADamagedFrontEndArchiveStopsTheRunWithTheReadersError)
{
    test::Bytes const archive =
        test::bytes_of(test::read_file(test::sample_data_root() / "data" / "frontend.bfp"));
    ASSERT_GT(archive.size(), 1000u);
    test::Bytes const half(archive.begin(), archive.begin() + archive.size() / 2);
    test::Bytes random(archive.size());
    std::mt19937 bits(36);
    for (std::uint8_t& byte : random) {
        byte = static_cast<std::uint8_t>(bits());
    }
    for (auto const& [name, damaged] :
         {std::pair{"cut to half its size", half}, std::pair{"random bytes", random}}) {
        SCOPED_TRACE(name);
        test::TempDir temp;
        fs::path const data = temp / "game";
        fs::copy(test::sample_data_root(), data, fs::copy_options::recursive);
        test::write_bytes(data / "data" / "frontend.bfp", damaged);
        auto const result = run_on(temp, data, 100000);
        EXPECT_EQ(result.exit_code, 1);
        // The archive is named in front of the reader's own sentence.
        EXPECT_EQ(last_error_line(result.err), "VARN: data/frontend.bfp: " + bfp_error(damaged) + "\n")
            << result.err;
    }
}

TEST(DataRoot, TheSampleDataRunsWithoutADataRoot)
{
    // Beside the built program there is no game-data folder and no bundled copy: the sample data runs.
    test::TempDir temp;
    auto const result = run_on(temp);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("\nData: " + fs::canonical(test::sample_data_root()).string() + "\n"));
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("Bundled data: ")));
}

} // namespace
} // namespace varn
