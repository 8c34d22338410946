#pragma once

#include "input/input_snapshot.hpp"
#include "network/lobby_records.hpp"
#include "network/session_state.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varn::frontend {

enum class LinkupStage : std::uint32_t { menu = 0, host_port, join_address, connecting, waiting_room, error };

enum class LinkupAction : std::uint32_t { host = 0, join, leave, select_car, set_ready, set_settings, start_race };

// One Linkup action for the application to carry out on the session.
struct LinkupRequest {
    LinkupAction action = LinkupAction::leave;
    std::string entry_text;  // port (host) or address (join)
    std::string player_name; // host and join
    std::uint8_t car = 0;    // host, join, select_car
    bool manual = false;
    bool ready = false; // set_ready
    network::LobbySettings settings;
};

struct LinkupMenuResult {
    std::uint32_t cue = 0; // the front-end sound cue, when cue_set
    bool cue_set = false;
    std::optional<LinkupRequest> request;
    bool leave_screen = false;
    bool entry_confirmed = false;
    bool leave_waiting_room = false;
};

// The state machine of the network_linkup screen: host or join, the entry field, the connection
// attempt, the waiting room and failures. It never touches the network; it makes requests.
// Main thread only.
class LinkupMenu {
  public:
    // Key bits of InputSnapshot::pressed that the menu reads.
    static constexpr std::uint32_t key_previous = 0x4;
    static constexpr std::uint32_t key_next = 0x8;
    static constexpr std::uint32_t key_confirm = 0x10;
    static constexpr std::uint32_t key_back = 0x20;
    static constexpr std::uint32_t key_delete = 0x80;

    void reset();
    LinkupRequest confirm_entry(std::string player_name, std::uint8_t car, bool manual);
    void enter_waiting_room();
    void back_to_entry();
    void show_error(std::string message);

    LinkupMenuResult handle_input(InputSnapshot const& input, network::SessionState const& session);
    bool item_enabled(std::uint64_t item, network::SessionState const& session) const;
    bool editing_text() const noexcept;

    LinkupStage stage() const noexcept { return stage_; }
    std::uint64_t selection() const noexcept { return selection_; }
    bool hosting() const noexcept { return hosting_; }
    std::string const& port_text() const noexcept { return port_text_; }
    std::string const& address_text() const noexcept { return address_text_; }
    std::string const& message() const noexcept { return message_; }
    bool text_edited() const noexcept { return text_edited_; }

  private:
    void to_menu();

    LinkupStage stage_ = LinkupStage::menu;
    std::uint64_t selection_ = 0;
    std::string port_text_ = "27015";
    std::string address_text_;
    std::string message_;
    bool hosting_ = true;
    bool text_edited_ = false;
};

} // namespace varn::frontend
