#pragma once

#include "frontend/model/menu_labels.hpp"
#include "frontend/model/menu_page.hpp"
#include "input/input_snapshot.hpp"
#include "network/linkup_session.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varn::frontend {

// What a Linkup request asks of the LAN driver.
enum class LinkupRequestKind : std::uint32_t {
    host = 0,
    join = 1,
    leave = 2,
    select_car = 3,
    set_ready = 4,
    set_settings = 5, // the race settings
    start_race = 6,
};

// One queued instruction for the LAN driver.
struct LinkupRequest {
    LinkupRequestKind kind = LinkupRequestKind::host;
    std::string endpoint; // the port text (host) or the address and port (join)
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
    // Moves to the connecting stage; the host or join request.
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
