// Separate varn processes host, join and race each other on the sample track through the Linkup
// menus, each on a display of its own, driven by keys while their traces show what they do.
#include "network/transport.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fields of one CSV line; quoted fields lose their quotes and doubled quotes.
std::vector<std::string> csv_fields(std::string const& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char const c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The newest complete row of a CSV file by its header's names; empty before the first row.
std::map<std::string, std::string> newest_row(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string header;
    if (!std::getline(in, header)) {
        return {};
    }
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!in.eof()) {
            last = line; // a row still being written has no line feed yet
        }
    }
    std::map<std::string, std::string> row;
    if (last.empty()) {
        return row;
    }
    std::vector<std::string> const names = csv_fields(header);
    std::vector<std::string> const values = csv_fields(last);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        row[names[i]] = values[i];
    }
    return row;
}

std::uint64_t number(std::map<std::string, std::string> const& row, std::string const& name)
{
    auto const at = row.find(name);
    return at == row.end() || at->second.empty() ? 0 : std::stoull(at->second);
}

std::uint16_t free_port()
{
    return network::Transport::create({"127.0.0.1", 0, 1, 1000, 8})->port();
}

// Runs end after this many frames should keys go astray.
constexpr std::size_t frame_bound = 6000;

// One varn process on a private display of its own, run on a thread while the test presses keys.
class Peer {
  public:
    explicit Peer(std::string name) : name_(std::move(name)) {}
    ~Peer()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void start()
    {
        test::ProcessRequest request;
        request.program = test::varn_executable();
        request.arguments = {"--fullscreen",      "off",
                             "--resolution",      "640x480",
                             "--graphics-detail", "2",
                             "--fps-limit",       "20",
                             "--frames",          std::to_string(frame_bound),
                             "--data-root",       (temp_ / "game").string(),
                             "--config",          (temp_ / "prefs.cfg").string(),
                             "--state-dir",       (temp_ / "state").string(),
                             "--trace",           trace_.string()};
        fs::create_directories(temp_ / "game");
        request.environment = {
            {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display_.name()}, {"WAYLAND_DISPLAY", std::nullopt}};
        thread_ = std::thread([this, request] {
            result_ = test::run_process(request);
            ended_ = true;
        });
    }
    test::ProcessResult const& finish()
    {
        thread_.join();
        return result_;
    }

    std::string const& name() const { return name_; }
    bool ended() const { return ended_; }
    std::string screen() const { return test::newest_screen(trace_); }
    std::string selection() const
    {
        std::map<std::string, std::string> row = newest_row(trace_);
        return row["selection"];
    }
    std::map<std::string, std::string> network() const { return newest_row(network_trace()); }
    fs::path network_trace() const { return fs::path(trace_.string() + ".network.csv"); }
    fs::path const& trace() const { return trace_; }

    // Waits for `done`; false when the program ended first or after three minutes.
    bool wait_for(std::function<bool()> const& done) const
    {
        auto const give_up = std::chrono::steady_clock::now() + 180s;
        while (!done()) {
            if (ended_ || std::chrono::steady_clock::now() > give_up) {
                return done();
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    bool reach(std::string const& wanted) const
    {
        return wait_for([&] { return screen() == wanted; });
    }
    // Waits until the program has written `frames` more trace rows: the frames in which it saw
    // whatever was pressed before.
    void settle(std::size_t frames = 4) const
    {
        std::size_t const from = rows();
        wait_for([&] { return rows() >= from + frames; });
    }
    void press(char const* keysym, std::size_t frames = 4)
    {
        display_.press(keysym);
        settle(frames);
    }
    // Presses `keysym` every few frames until the screen is `wanted`.
    bool press_until(char const* keysym, std::string const& wanted)
    {
        return wait_for([&] {
            if (screen() == wanted) {
                return true;
            }
            press(keysym, 10);
            return screen() == wanted;
        });
    }
    void type(std::string const& text)
    {
        display_.type(text);
        settle();
    }

  private:
    std::size_t rows() const
    {
        std::ifstream in(trace_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(read_to_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        read_to_ += chunk.size();
        rows_ += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
        return rows_;
    }

    std::string name_;
    test::PrivateDisplay display_;
    test::TempDir temp_;
    fs::path trace_ = temp_ / "t.csv";
    std::thread thread_;
    test::ProcessResult result_;
    std::atomic<bool> ended_ = false;
    mutable std::size_t read_to_ = 0;
    mutable std::size_t rows_ = 0;
};

// From the title to the Linkup screen: the race menu's fourth row.
void open_linkup(Peer& peer)
{
    ASSERT_TRUE(peer.press_until("Return", "race_menu")) << peer.name() << ' ' << peer.screen();
    for (int i = 0; i < 3; ++i) {
        peer.press("Down");
    }
    ASSERT_EQ(peer.selection(), "3") << peer.name();
    peer.press("Return");
    ASSERT_TRUE(peer.reach("network_linkup")) << peer.name() << ' ' << peer.screen();
}

// HOST A NEW GAME on `port`, the default name, one lap, the offered car and track: the host waits
// in the lobby.
void host_a_game(Peer& host, std::uint16_t port)
{
    open_linkup(host);
    host.press("Return"); // HOST A NEW GAME
    host.type(std::to_string(port));
    host.press("Down");
    host.press("Return"); // CONTINUE
    ASSERT_TRUE(host.reach("name_entry")) << host.screen();
    host.press("Return");
    ASSERT_TRUE(host.reach("network_options")) << host.screen() << ' ' << host.network()["error"];
    for (int i = 0; i < 4; ++i) {
        host.press("Up"); // from CONTINUE to the laps
    }
    host.press("Left"); // 3 -> 2
    host.press("Left"); // 2 -> 1
    for (int i = 0; i < 4; ++i) {
        host.press("Down");
    }
    host.press("Return");
    ASSERT_TRUE(host.reach("car_selection")) << host.screen();
    host.press("Return");
    ASSERT_TRUE(host.reach("track_selection")) << host.screen();
    host.press("Return");
    ASSERT_TRUE(host.reach("network_linkup")) << host.screen();
}

// JOIN GAME at the host's address, typed with leading zeros, the default name and car.
void join_the_game(Peer& guest, std::uint16_t port)
{
    open_linkup(guest);
    guest.press("Down");
    guest.press("Return"); // JOIN GAME
    guest.type("127.000.000.001:" + std::to_string(port));
    guest.press("Down");
    guest.press("Return"); // CONTINUE
    ASSERT_TRUE(guest.reach("name_entry")) << guest.screen();
    guest.press("Return");
    ASSERT_TRUE(guest.reach("car_selection")) << guest.screen() << ' ' << guest.network()["error"];
    guest.press("Return");
    ASSERT_TRUE(guest.reach("network_linkup")) << guest.screen();
}

// Every roster entry of the newest network row is ready, and there are `players` of them.
bool all_ready(Peer const& peer, std::uint64_t players)
{
    std::map<std::string, std::string> row = peer.network();
    if (number(row, "players") != players) {
        return false;
    }
    std::stringstream roster(row["roster"]);
    std::uint64_t ready = 0;
    for (std::string item; std::getline(roster, item, '/');) {
        ready += item.ends_with(":1") ? 1 : 0;
    }
    return ready == players;
}

// Out of a Linkup race: its pause menu's last row leaves at once.
void quit_the_race(Peer& peer)
{
    peer.press("Escape", 8);
    peer.press("Up");
    peer.press("Return");
    ASSERT_TRUE(peer.wait_for([&] { return peer.screen() != "scene"; })) << peer.name();
}

// Back to the main menu and out through its last row; the program ends at once.
void quit_the_program(Peer& peer)
{
    ASSERT_TRUE(peer.press_until("Escape", "main_menu")) << peer.name() << ' ' << peer.screen();
    for (int i = 0; i < 5 && peer.selection() != "4"; ++i) {
        peer.press("Up");
    }
    ASSERT_EQ(peer.selection(), "4") << peer.name();
    peer.press("Return", 1);
}

TEST(LanRace, TwoProcessesRaceThroughTheLinkupMenusAndOneLeavesMidRace)
{
    std::uint16_t const port = free_port();
    Peer host("host");
    Peer guest("guest");
    host.start();
    guest.start();
    host_a_game(host, port);
    ASSERT_FALSE(HasFatalFailure());
    join_the_game(guest, port);
    ASSERT_FALSE(HasFatalFailure());

    // Both ready in one lobby with the host's settings; the host starts.
    ASSERT_TRUE(host.wait_for([&] { return all_ready(host, 2) && all_ready(guest, 2); }))
        << host.network()["roster"] << " / " << guest.network()["roster"];
    EXPECT_EQ(guest.network()["laps"], "1");
    host.press("Return"); // START RACE
    for (Peer* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->reach("scene")) << peer->name() << ' ' << peer->screen() << ' ' << peer->network()["error"];
    }

    // One race, two cars, each process publishing its own and receiving the other's for a few
    // hundred steps.
    for (Peer* peer : {&host, &guest}) {
        ASSERT_TRUE(peer->wait_for([&] {
            std::map<std::string, std::string> const row = peer->network();
            return number(row, "state_publications") >= 300 && number(row, "state_received") >= 100;
        })) << peer->name();
    }
    std::map<std::string, std::string> hosted = host.network();
    std::map<std::string, std::string> joined = guest.network();
    EXPECT_NE(hosted["race_generation"], "0");
    EXPECT_EQ(hosted["race_generation"], joined["race_generation"]);
    EXPECT_EQ(hosted["race_phase"], "racing");
    EXPECT_EQ(joined["race_phase"], "racing");
    EXPECT_EQ(hosted["actors"], "2");
    EXPECT_EQ(hosted["active_humans"], "2");
    EXPECT_NE(hosted["local_actor"], joined["local_actor"]);

    // The guest leaves mid-race; the host races on alone.
    quit_the_race(guest);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(host.wait_for([&] { return host.network()["active_humans"] == "1"; })) << host.network()["active_humans"];
    std::uint64_t const published = number(host.network(), "state_publications");
    ASSERT_TRUE(host.wait_for([&] { return number(host.network(), "state_publications") >= published + 50; }));
    EXPECT_EQ(host.screen(), "scene");

    quit_the_program(guest);
    quit_the_race(host);
    quit_the_program(host);
    for (Peer* peer : {&host, &guest}) {
        test::ProcessResult const& result = peer->finish();
        EXPECT_EQ(result.exit_code, 0) << peer->name() << ": " << result.err;
        std::vector<std::string> const screens = test::trace_column(peer->trace(), "screen");
        std::vector<std::string> const stretches = test::screen_stretches(screens);
        EXPECT_TRUE(test::follows(stretches, {"network_linkup", "scene_loading", "scene", "main_menu"}))
            << peer->name() << ": " << test::joined(stretches);
        EXPECT_EQ(stretches.back(), "main_menu") << peer->name() << ": left through the menu, not the frame bound";
        EXPECT_LT(screens.size(), frame_bound) << peer->name();
    }
}

} // namespace
} // namespace varn
