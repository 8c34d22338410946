// The renderer as the program meets it: an installed copy whose shaders are missing stops at
// start-up with the renderer's error line.
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace varn {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(RendererStartup, MissingShadersEndTheRunWithTheLoadStep)
{
    test::TempDir temp;
    auto const bin = temp / "bin";
    std::filesystem::create_directories(bin / "game-data");
    std::filesystem::create_directories(bin / "assets" / "sample-data");
    std::filesystem::copy_file(test::varn_executable(), bin / "varn");

    test::ProcessRequest request;
    request.program = bin / "varn";
    request.arguments = {"--config",     (bin / "p.cfg").string(),
                         "--state-dir",  (temp / "state").string(),
                         "--fullscreen", "off",
                         "--frames",     "1"};
    test::ProcessResult const result = test::run_process(request);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.out, HasSubstr("Renderer: SDL GPU / "));
    // The error line is the last one; SDL and the driver may write lines before it.
    std::string const& err = result.err;
    std::size_t const last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
    EXPECT_THAT(err.substr(last == std::string::npos ? 0 : last + 1),
                StartsWith("VARN: Load compiled shader: "))
        << err;
}

} // namespace
} // namespace varn
