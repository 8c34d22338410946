#pragma once

// A varn process on a display of its own, driven through the Linkup menus by keys while the test
// reads its frame and network traces.
#include "tests/support/interactive_process.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varn::test {

// Runs end after this many presented frames should keys go astray.
inline constexpr std::size_t frame_bound = 6000;

// One varn process on a display of its own, left running while the test presses its keys and
// reads its frame and network traces.
class LinkupProcess {
  public:
    explicit LinkupProcess(std::string name) : name_(std::move(name)) {}

    // The Windows build's program under wine instead of the Linux one, on its own sample data.
    void use_windows_program(std::filesystem::path const& program, std::filesystem::path const& data)
    {
        run_.windows_program = program;
        run_.data = data;
    }

    void start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> arguments = {"--fps-limit", "20", "--frames", std::to_string(frame_bound)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process_ = run_.start(arguments);
    }
    ProcessResult finish() { return process_->finish(std::chrono::seconds(60)); }
    void terminate() { process_->terminate(); }
    void signal(int signal_number) { process_->signal(signal_number); }
    void close_window() { run_.display.close_windows(); }

    std::string const& name() const { return name_; }
    TraceRow const& frame() { return frames_.newest(); }
    TraceRow const& network() { return network_.newest(); }
    std::string screen() { return frame()["screen"]; }
    std::filesystem::path const& trace() const { return run_.trace; }

    // Waits for `done`, taking the program's output meanwhile; false after three minutes.
    bool wait_for(std::function<bool()> const& done)
    {
        auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) {
                return done();
            }
            take_output(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool reach(std::string const& wanted)
    {
        return wait_for([&] { return screen() == wanted; });
    }
    // Presses a key, then waits for `frames` more trace rows: the frames that saw it.
    void press(char const* keysym, std::size_t frames = 4)
    {
        run_.display.press(keysym);
        settle(frames);
    }
    bool press_until(char const* keysym, std::string const& wanted)
    {
        return test::press_until(run_.display, frames_, keysym, shows("screen", wanted));
    }
    // Presses until the frames show another screen than `left`. A press pressed again too soon
    // acts twice, so a press where that matters gives the program more frames to show it.
    bool press_until_gone(char const* keysym, std::string const& left, std::size_t rows_per_try = 12)
    {
        return test::press_until(
            run_.display, frames_, keysym,
            [left](TraceRow const& row) { return !row.empty() && row["screen"] != left; }, rows_per_try);
    }
    void type(std::string const& text)
    {
        run_.display.type(text);
        settle();
    }
    void hold(char const* keysym, int ms) { run_.display.press(keysym, ms); }
    // Puts a key down or lets it up without waiting: held while the test goes on.
    void set_key(char const* keysym, bool down) { run_.display.set_key(keysym, down); }

    // The step count of the program's next readiness line; none after `timeout`.
    std::optional<std::uint64_t> next_step(std::chrono::milliseconds timeout)
    {
        if (pending_step_) {
            return std::exchange(pending_step_, std::nullopt);
        }
        return process_->next_step(timeout);
    }
    bool write(std::string const& text) { return process_->write(text); }

    // Waits for `frames` more trace rows.
    void settle(std::size_t frames = 4)
    {
        frames_.newest();
        std::size_t const from = frames_.rows();
        wait_for([&] {
            frames_.newest();
            return frames_.rows() >= from + frames;
        });
    }

  private:
    // Reads what the program wrote, keeping a readiness line for next_step.
    void take_output(std::chrono::milliseconds wait)
    {
        if (pending_step_) {
            std::this_thread::sleep_for(wait);
            return;
        }
        if (std::optional<std::string> const line = process_->read_line(wait)) {
            if (line->starts_with("VARN_STEP ")) {
                pending_step_ = std::stoull(line->substr(10));
            }
        } else {
            std::this_thread::sleep_for(wait);
        }
    }

    std::string name_;
    KeyedRun run_;
    TraceWatch frames_{run_.trace};
    TraceWatch network_{std::filesystem::path(run_.trace.string() + ".network.csv")};
    std::unique_ptr<InteractiveProcess> process_;
    std::optional<std::uint64_t> pending_step_;
};

// From the title to the Linkup screen: the race menu's fourth row.
inline void open_linkup(LinkupProcess& peer)
{
    ASSERT_TRUE(peer.press_until("Return", "race_menu")) << peer.name() << ' ' << peer.screen();
    // A press a loaded program missed is pressed again.
    for (int i = 0; i < 8 && peer.frame()["selection"] != "3"; ++i) {
        peer.press("Down");
    }
    ASSERT_EQ(peer.frame()["selection"], "3") << peer.name();
    // Once: the panels roll for longer than a retry waits, and a second press would start HOST A NEW
    // GAME on the Linkup screen.
    peer.press("Return");
    ASSERT_TRUE(peer.reach("network_linkup")) << peer.name() << ' ' << peer.screen();
}

// HOST A NEW GAME on `port`, the default name, one lap, the offered car and track: the host waits
// in the lobby.
inline void host_a_game(LinkupProcess& host, std::uint16_t port)
{
    open_linkup(host);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // Each move is pressed until the frames show it: a loaded program may miss a press.
    auto const select = [&host](char const* keysym, std::string const& row) {
        for (int i = 0; i < 8 && host.frame()["selection"] != row; ++i) {
            host.press(keysym);
        }
        ASSERT_EQ(host.frame()["selection"], row) << host.name() << ' ' << host.screen();
    };
    select("Up", "0");
    host.press("Return"); // HOST A NEW GAME
    host.type(std::to_string(port));
    select("Down", "1");
    // Once: a second press on the name would lead back to the Linkup screen before the session opens.
    host.press("Return"); // CONTINUE
    ASSERT_TRUE(host.reach("name_entry")) << host.screen();
    // The name leads to the Linkup screen until the session opens (once the last one has
    // disconnected), often too briefly for a frame to show it: a press there would go back, so a
    // loaded program gets a second of frames to take the first press.
    ASSERT_TRUE(host.press_until_gone("Return", "name_entry", 60)) << host.screen();
    ASSERT_TRUE(host.reach("network_options")) << host.screen() << ' ' << host.network()["error"];
    std::string const next = host.frame()["selection"]; // CONTINUE, four rows below the laps
    ASSERT_FALSE(next.empty());
    select("Up", std::to_string(std::stoi(next) - 4));
    host.press("Left"); // 3 -> 2
    host.press("Left"); // 2 -> 1
    select("Down", next);
    ASSERT_TRUE(host.press_until("Return", "car_selection")) << host.screen();
    ASSERT_TRUE(host.press_until("Return", "track_selection")) << host.screen();
    ASSERT_TRUE(host.press_until("Return", "network_linkup")) << host.screen();
}

// JOIN GAME at the host's address, typed with leading zeros, the default name and car.
inline void join_the_game(LinkupProcess& guest, std::uint16_t port)
{
    open_linkup(guest);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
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

// The newest network row lists `players` roster entries, every one ready.
inline bool all_ready(LinkupProcess& peer, std::int64_t players)
{
    TraceRow const& row = peer.network();
    if (row.number("players") != players) {
        return false;
    }
    std::stringstream roster(row["roster"]);
    std::int64_t ready = 0;
    for (std::string item; std::getline(roster, item, '/');) {
        ready += item.ends_with(":1") ? 1 : 0;
    }
    return ready == players;
}

// Out of a Linkup race: its pause menu's last row leaves at once.
inline void quit_the_race(LinkupProcess& peer)
{
    // A try whose keys the loaded program missed leaves the menu open: the next Escape shuts it.
    for (int tries = 0; tries < 6 && peer.screen() == "scene"; ++tries) {
        peer.press("Escape", 8);
        peer.press("Up");
        peer.press("Return", 12);
    }
    ASSERT_TRUE(peer.wait_for([&] { return peer.screen() != "scene"; })) << peer.name();
}

// Back to the main menu and out through its last row; the program ends at once.
inline void quit_the_program(LinkupProcess& peer)
{
    ASSERT_TRUE(peer.press_until("Escape", "main_menu")) << peer.name() << ' ' << peer.screen();
    for (int i = 0; i < 5 && peer.frame()["selection"] != "4"; ++i) {
        peer.press("Up");
    }
    ASSERT_EQ(peer.frame()["selection"], "4") << peer.name();
    // No trace row to wait for: the program may write its last one before a wait could begin.
    peer.press("Return", 0);
}

} // namespace varn::test
