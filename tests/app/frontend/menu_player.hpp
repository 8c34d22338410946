#pragma once

#include "app/frontend/controller_port.hpp"
#include "app/frontend/linkup_service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "frontend/model/controller.hpp"
#include "frontend/model/linkup_menu.hpp"
#include "input/control_bits.hpp"
#include "network/network_driver.hpp"
#include "tests/network/loopback.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The Linkup service's tests' players: a whole front end each, on loopback.
namespace varn::linkup_test {

using frontend::Screen;

// A port no endpoint of this machine listens on now.
inline std::uint16_t free_port()
{
    return network::Transport::create({"127.0.0.1", 0, 1, 1000, 8})->port();
}

// A whole process's front end: the controller behind its port, pumped as the main loop does.
struct MenuPlayer {
    explicit MenuPlayer(AssetStore const& store, network::TransportFactory transports = {})
        : driver(
              store,
              [] {
                  NetworkDriverOptions options;
                  options.bind_address = "127.0.0.1";
                  return options;
              }(),
              std::move(transports)),
          service(*port.roles().linkup, driver,
                  LinkupServiceContext{random, [] { return std::uint8_t{2}; }, [] { return 99u; }, {}, {}})
    {
        frame(control_confirm); // title
        port.initialize();      // copyright
        frame(control_confirm); // language
        frame(control_confirm); // main menu: race
    }

    void frame(std::uint32_t keys = 0, std::string text = {})
    {
        driver.update();
        service.refresh_lobby();
        InputSnapshot input;
        input.pressed = keys;
        input.any_press = keys != 0;
        input.text = std::move(text);
        port.update(input, FrameTiming{0, 16'000'000});
        service.carry_out_requests();
    }
    Screen screen() const { return port.controller().view().screen(); }
    network::SessionState const& state() const { return driver.runtime().state(); }
    frontend::LinkupMenu const& menu() const
    {
        return dynamic_cast<frontend::LinkupMenu const&>(*port.controller().probe().linkup_screen());
    }
    // From the race menu: HOST A NEW GAME on `port`, then the name, settings, car and track
    // offered, into the waiting room.
    void host_through_the_screens(std::uint16_t port_number)
    {
        frame(control_confirm); // HOST A NEW GAME
        frame(0, std::to_string(port_number));
        frame(control_down);
        frame(control_confirm); // CONTINUE
        ASSERT_EQ(screen(), Screen::name_entry);
        frame(control_confirm);
        ASSERT_EQ(state().phase, network::SessionPhase::lobby) << state().error;
        frame();
        ASSERT_EQ(screen(), Screen::network_options);
        frame(control_confirm); // CONTINUE
        ASSERT_EQ(screen(), Screen::car_selection);
        frame(control_confirm);
        ASSERT_EQ(screen(), Screen::track_selection);
        frame(control_confirm);
        ASSERT_EQ(screen(), Screen::network_linkup);
    }

    ControllerPort port;
    SourceRandom random{5};
    NetworkDriver driver;
    LinkupService service;
};

inline bool frames_until(std::vector<MenuPlayer*> const& players, std::function<bool()> const& done)
{
    return network::loopback::pump_until(
        [&](std::uint64_t) {
            for (MenuPlayer* p : players) {
                p->frame();
            }
        },
        done, 5000);
}

} // namespace varn::linkup_test
