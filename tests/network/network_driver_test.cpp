/*
 * Checks the driver that runs a network runtime for a program: the network trace it writes next to
 * the given trace path, the port line it prints when hosting, and its measure of the gaps between
 * loading updates. The tests call update by hand on loopback addresses and read the trace back as
 * lines. Shutdown writes a last row, so the full row counts are taken after it.
 */
#include "data/asset_store.hpp"
#include "network/network_driver.hpp"
#include "tests/network/loopback.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/fingerprint_data.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <thread>

namespace varn {
namespace {

using ::testing::HasSubstr;

using GameData = test::FingerprintGameData;

// Splits the whole file at its newlines. The newline that ends the last row adds no empty line, so
// the size is the number of rows plus the header.
std::vector<std::string> lines_of(std::filesystem::path const& file)
{
    std::istringstream in(test::read_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

NetworkDriverOptions loopback_options()
{
    NetworkDriverOptions options;
    options.bind_address = "127.0.0.1";
    return options;
}

TEST(NetworkDriver, TraceFileBesideTheTraceAndItsRows)
{
    GameData data;
    test::TempDir out;
    NetworkDriverOptions options = loopback_options();
    // The directory deep does not exist yet, so the driver has to create it before it opens its
    // file.
    options.trace = out / "deep/run.csv";
    NetworkDriver driver(*data.store, options);
    std::filesystem::path const trace = out / "deep/run.csv.network.csv";
    ASSERT_TRUE(std::filesystem::exists(trace));
    driver.update();
    driver.update(); // within 50 ms: no second row
    // The header and the row of the first update, both readable while the driver still has the
    // trace in use.
    EXPECT_EQ(lines_of(trace).size(), 2u);
    driver.shutdown(); // idle: no wait, and a final row
    std::vector<std::string> const lines = lines_of(trace);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], network_trace_header);
    EXPECT_THAT(lines[2], HasSubstr(",idle,0,0,0,0,0,0,0,0,0,3,0,,,"));
    EXPECT_THAT(lines[2], HasSubstr(",0:0/1:0/2:0/3:0/4:0/5:0/6:0/7:0/,"));
    // 52 commas separate 53 columns. The count holds as long as no quoted field has a comma of its
    // own.
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ','), 52);

    NetworkDriverOptions inside = loopback_options();
    inside.trace = data.root / "t.csv";
    // Refused by the constructor, before it has created anything inside the game data.
    EXPECT_THAT(test::error_text<std::runtime_error>([&] { NetworkDriver(*data.store, inside); }),
                HasSubstr("Writable paths must be outside the read-only game-data root: "));
    EXPECT_FALSE(std::filesystem::exists(data.root / "t.csv.network.csv"));
}

TEST(NetworkDriver, HostingPrintsTheBoundPortAndNamesAreQuoted)
{
    GameData data;
    test::TempDir out;
    NetworkDriverOptions options = loopback_options();
    options.trace = out / "t.csv";
    // Port 0 lets the system pick a free port, so the test has to read the bound one from the
    // state.
    options.host_port = 0;
    options.name = "A,\"B";
    std::ostringstream captured;
    // Hosting prints from within the constructor, so std::cout is redirected around it alone. The
    // old buffer goes back on the throwing path too, or std::cout would be left pointing at the
    // destroyed buffer of captured.
    std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
    std::unique_ptr<NetworkDriver> driver;
    try {
        driver = std::make_unique<NetworkDriver>(*data.store, options);
    } catch (...) {
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
    std::uint16_t const port = driver->runtime().state().port;
    EXPECT_NE(port, 0);
    EXPECT_EQ(captured.str(), "Network host port=" + std::to_string(port) + "\n");
    EXPECT_NE(driver->runtime().state().generation, 0u);

    // A joiner with a car of its own.
    NetworkDriver joiner(*data.store, loopback_options());
    joiner.join("127.0.0.1:" + std::to_string(port), "ANN", 3, false, 2);
    network::loopback::pump_until(
        [&](std::uint64_t) {
            driver->update();
            joiner.update();
        },
        [&] { return joiner.runtime().state().phase == network::SessionPhase::lobby; });
    ASSERT_EQ(joiner.runtime().state().phase, network::SessionPhase::lobby) << joiner.runtime().state().error;
    ASSERT_TRUE(joiner.runtime().set_ready(true));
    network::loopback::pump_until(
        [&](std::uint64_t) {
            driver->update();
            joiner.update();
        },
        [&] {
            return driver->runtime().state().roster.size() == 2 && driver->runtime().state().roster[1].ready;
        });
    // The wait spans more than two row intervals, so at least one row is written after the
    // joiner's ready flag has reached the host.
    std::uint64_t const settle = network::clock_ms() + 120; // rows come at most every 50 ms
    network::loopback::pump_until(
        [&](std::uint64_t) {
            driver->update();
            joiner.update();
        },
        [&] { return network::clock_ms() >= settle; });
    joiner.shutdown();
    driver->shutdown();
    std::vector<std::string> const lines = lines_of(out / "t.csv.network.csv");
    ASSERT_GE(lines.size(), 2u);
    bool found = false;
    for (std::string const& line : lines) {
        // The comma in the host's name forces quotes around the field, and the quote in it is
        // doubled. ANN's entry ends in 1 because the joiner is ready, the host's in 0 because it
        // never was.
        found = found || line.find(",\"1:A,\"\"B:0:0:2:0/2:ANN:3:0:2:1/\",") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

TEST(NetworkDriver, LoadingPumpsMeasureTheirGap)
{
    GameData data;
    NetworkDriver driver(*data.store, loopback_options());
    driver.update_loading(); // not loading: no reference time kept
    // Had the first call kept its time, the second would measure a gap of about 20 ms instead of
    // 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    driver.update_loading();
    EXPECT_EQ(driver.load_service_calls(), 2u);
    EXPECT_EQ(driver.load_service_gap_ms(), 0u);
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { driver.join("1.2.3.4", "A", 0, false, 2); }),
              "Enter an IPv4 address and port, for example 192.168.1.20:27015");
}

} // namespace
} // namespace varn
