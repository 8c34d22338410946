#pragma once

#include "frontend/model/linkup_session.hpp"
#include "frontend/model/menu_labels.hpp"
#include "frontend/model/menu_page.hpp"
#include "input/input_snapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varn::frontend {

// One queued instruction for the LAN driver.
struct LinkupRequest {
    std::uint32_t kind = 0; // 0 host, 1 join, 2 leave, 3 car choice, 4 ready, 5 race settings
    std::string endpoint;   // the port text (host) or the address and port (join)
    std::string player_name;
    std::uint8_t car = 0;
    bool manual = false;
    bool ready = false;
    network::LobbySettings settings;

    bool operator==(LinkupRequest const&) const = default;
};

// What one frame of the Linkup screen asks of the controller; at most one of the three flags is set.
struct LinkupInputResult {
    std::uint32_t sound = 0; // a MenuCue value
    bool play_sound = false;
    std::optional<LinkupRequest> request;
    bool to_name_entry = false;
    bool change_race = false; // leave the waiting room to change the car or the race settings
    bool to_race_menu = false;
};

// The state machine of the network_linkup screen. The LAN subsystem implements it and the
// application installs it into the controller; the controller forwards to it. Main thread only.
class LinkupScreen {
  public:
    virtual ~LinkupScreen() = default;

    // Back to the first stage, selection 0, edit text emptied.
    virtual void reset() = 0;
    // Moves to the connecting stage; the host (kind 0) or join (kind 1) request.
    virtual LinkupRequest confirm_entry(std::string player_name, std::uint8_t car, bool manual) = 0;
    virtual void enter_waiting_room() = 0;
    virtual void back_to_entry() = 0;
    virtual void show_error(std::string text) = 0;
    virtual bool hosting() const = 0;
    virtual std::uint64_t selection() const = 0;
    // True while the port or address field is selected for typing.
    virtual bool editing_text(network::SessionState const& session) const = 0;
    virtual bool item_enabled(std::uint64_t row, network::SessionState const& session) const = 0;
    virtual LinkupInputResult handle_input(InputSnapshot const& input,
                                           network::SessionState const& session) = 0;
    // The page of the network_linkup screen.
    virtual MenuPage build_page(std::uint32_t language, network::SessionState const& session,
                                LinkupTexts const& texts) const = 0;
};

} // namespace varn::frontend
