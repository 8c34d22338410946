// Separate varn processes host and join a LAN session on one machine.
#include "network/transport.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/interactive_process.hpp"
#include "tests/support/process.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_watch.hpp"

#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace varn {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

test::ProcessRequest request(test::TempDir const& temp, std::string const& who,
                             std::vector<std::string> extra)
{
    test::ProcessRequest request;
    request.program = test::varn_executable();
    request.arguments = {"--fullscreen", "off",
                         "--data-root",  test::sample_data_root().string(),
                         "--config",     (temp / (who + ".cfg")).string(),
                         "--state-dir",  (temp / (who + "-state")).string()};
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    // SDL's dummy driver opens no sound device, so these runs work on a machine without one.
    request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}};
    return request;
}

// Blocks until the program exits, so `extra` has to make it end by itself, as `--frames` does
// below.
test::ProcessResult run(test::TempDir const& temp, std::string const& who, std::vector<std::string> extra)
{
    return test::run_process(request(temp, who, std::move(extra)));
}

// Reads the host's lines until it says it listens on `port`; false when its output ended first.
// A joiner started earlier would find no host, however long it waited.
bool listening(test::InteractiveProcess& host, std::uint16_t port)
{
    std::string const wanted = "Network host port=" + std::to_string(port);
    while (std::optional<std::string> const line = host.read_line(3min)) {
        // The whole line is compared, so a wanted port of 4000 is not met by a line for 40001.
        if (*line == wanted) {
            return true;
        }
    }
    return false;
}

using network::loopback::free_port;

// The host runs until the test ends it, so that joiners meet it however slowly they start.
TEST(LanProcesses, HostAndJoinersRunTogether)
{
    test::TempDir temp;
    std::uint16_t const port = free_port();
    test::InteractiveProcess host(
        request(temp, "host", {"--network-host", std::to_string(port), "--network-name", "HOST"}));
    // The right-hand side is evaluated only on failure, so `finish` does not end a host that is
    // listening.
    ASSERT_TRUE(listening(host, port)) << host.finish(10s).err;
    std::vector<std::future<test::ProcessResult>> joiners;
    for (int i = 0; i < 2; ++i) {
        // `i` is captured by value because the loop changes it while the thread runs. The
        // references stay valid even on an early exit: futures from `std::async` wait for their
        // threads when destroyed, and `joiners` goes before `host`, `port` and `temp`.
        joiners.push_back(std::async(std::launch::async, [&, i] {
            return run(temp, "join" + std::to_string(i),
                       {"--frames", "60", "--network-join", "127.0.0.1:" + std::to_string(port),
                        "--network-name", "J" + std::to_string(i)});
        }));
    }
    // Both joiners are collected before the host is told to end, so neither loses it midway.
    for (auto& joiner : joiners) {
        test::ProcessResult const result = joiner.get();
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    host.terminate();
    test::ProcessResult const hosted = host.finish(120s);
    EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
    EXPECT_THAT(hosted.out, HasSubstr("Network host port=" + std::to_string(port) + "\n"));
}

// The host's network trace shows both processes in one lobby: both run until it does.
TEST(LanProcesses, HostAndJoinerMeetInTheLobby)
{
    test::TempDir temp;
    std::uint16_t const port = free_port();
    std::filesystem::path const trace = temp / "out" / "host.csv";
    test::InteractiveProcess host(request(
        temp, "host",
        {"--trace", trace.string(), "--network-host", std::to_string(port), "--network-name", "HOST"}));
    ASSERT_TRUE(listening(host, port)) << host.finish(10s).err;
    // No `--frames` here: the guest stays until terminated, leaving the host time to record it.
    test::InteractiveProcess guest(request(
        temp, "join", {"--network-join", "127.0.0.1:" + std::to_string(port), "--network-name", "GUEST"}));
    test::TraceWatch lobby(trace.string() + ".network.csv");
    // The outcome is kept and asserted only after both processes have ended, so that a failure can
    // print their error output.
    bool const met = lobby.wait_for(
        [](test::TraceRow const& row) {
            // The colons make GUEST match as a whole roster field, not as part of a longer name.
            return row.number("players") == 2 && row["roster"].find(":GUEST:") != std::string::npos;
        },
        3min);
    guest.terminate();
    test::ProcessResult const joined = guest.finish(120s);
    host.terminate();
    test::ProcessResult const hosted = host.finish(120s);
    ASSERT_TRUE(met) << hosted.err << joined.err;
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
    ASSERT_EQ(hosted.exit_code, 0) << hosted.err;
    // Read only after the host has exited, when its trace is complete.
    std::string const rows = test::read_file(temp / "out" / "host.csv.network.csv");
    EXPECT_THAT(rows, HasSubstr(",lobby,1," + std::to_string(port) + ","));
    EXPECT_THAT(rows, HasSubstr(",2,")); // two players at some row
    EXPECT_THAT(rows, HasSubstr(":HOST:0:0:2:0/"));
    EXPECT_THAT(rows, HasSubstr(":GUEST:0:0:2:0/"));
}

TEST(LanProcesses, JoinTextWithLeadingZerosIsAccepted)
{
    test::TempDir temp;
    // The test starts no host on this port, so exit code 0 shows that the address text is
    // accepted, not that a session was joined.
    test::ProcessResult const result = run(
        temp, "join", {"--frames", "2", "--network-join", "127.000.000.001:" + std::to_string(free_port())});
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

} // namespace
} // namespace varn
