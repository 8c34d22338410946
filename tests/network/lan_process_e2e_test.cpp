// Separate varn processes host and join a LAN session on one machine.
#include "network/transport.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/process.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace varn {
namespace {

using ::testing::HasSubstr;

test::ProcessResult run(test::TempDir const& temp, std::string const& who, std::vector<std::string> extra)
{
    test::ProcessRequest request;
    request.program = test::varn_executable();
    request.arguments = {"--fullscreen", "off", "--data-root", test::sample_data_root().string(), "--config",
                         (temp / (who + ".cfg")).string(), "--state-dir", (temp / (who + "-state")).string()};
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}};
    return test::run_process(request);
}

using network::loopback::free_port;

TEST(LanProcesses, HostAndJoinersRunTogether)
{
    test::TempDir temp;
    std::uint16_t const port = free_port();
    auto host = std::async(std::launch::async, [&] {
        return run(temp, "host", {"--frames", "240", "--network-host", std::to_string(port), "--network-name", "HOST"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::future<test::ProcessResult>> joiners;
    for (int i = 0; i < 2; ++i) {
        joiners.push_back(std::async(std::launch::async, [&, i] {
            return run(temp, "join" + std::to_string(i),
                       {"--frames", "60", "--network-join", "127.0.0.1:" + std::to_string(port), "--network-name",
                        "J" + std::to_string(i)});
        }));
    }
    for (auto& joiner : joiners) {
        test::ProcessResult const result = joiner.get();
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    test::ProcessResult const hosted = host.get();
    EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
    EXPECT_THAT(hosted.out, HasSubstr("Network host port=" + std::to_string(port) + "\n"));
}

// The host's network trace shows both processes in one lobby.
TEST(LanProcesses, HostAndJoinerMeetInTheLobby)
{
    test::TempDir temp;
    std::uint16_t const port = free_port();
    std::filesystem::path const trace = temp / "out" / "host.csv";
    auto host = std::async(std::launch::async, [&] {
        return run(temp, "host",
                   {"--frames", "200", "--trace", trace.string(), "--network-host", std::to_string(port),
                    "--network-name", "HOST"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    test::ProcessResult const joined =
        run(temp, "join", {"--frames", "60", "--network-join", "127.0.0.1:" + std::to_string(port),
                           "--network-name", "GUEST"});
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
    test::ProcessResult const hosted = host.get();
    ASSERT_EQ(hosted.exit_code, 0) << hosted.err;
    std::string const rows = test::read_file(temp / "out" / "host.csv.network.csv");
    EXPECT_THAT(rows, HasSubstr(",lobby,1," + std::to_string(port) + ","));
    EXPECT_THAT(rows, HasSubstr(",2,")); // two players at some row
    EXPECT_THAT(rows, HasSubstr(":HOST:0:0:2:0/"));
    EXPECT_THAT(rows, HasSubstr(":GUEST:0:0:2:0/"));
}

TEST(LanProcesses, JoinTextWithLeadingZerosIsAccepted)
{
    test::TempDir temp;
    test::ProcessResult const result =
        run(temp, "join", {"--frames", "2", "--network-join", "127.000.000.001:" + std::to_string(free_port())});
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

} // namespace
} // namespace varn
