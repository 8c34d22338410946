#pragma once

#include "frontend/model/linkup_screen.hpp"
#include "network/session_state.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varn::frontend {

enum class LinkupStage : std::uint32_t { menu = 0, host_port, join_address, connecting, waiting_room, error };

// The state machine of the network_linkup screen: host or join, the entry field, the connection
// attempt, the waiting room and failures. It never touches the network; it makes requests.
// Main thread only.
class LinkupMenu : public LinkupScreen {
  public:
    // Key bits of InputSnapshot::pressed that the menu reads.
    static constexpr std::uint32_t key_previous = 0x4;
    static constexpr std::uint32_t key_next = 0x8;
    static constexpr std::uint32_t key_confirm = 0x10;
    static constexpr std::uint32_t key_back = 0x20;
    static constexpr std::uint32_t key_delete = 0x80;

    void reset() override;
    LinkupRequest confirm_entry(std::string player_name, std::uint8_t car, bool manual) override;
    void enter_waiting_room() override;
    void back_to_entry() override;
    void show_error(std::string message) override;

    LinkupInputResult handle_input(InputSnapshot const& input, network::SessionState const& session) override;
    bool item_enabled(std::uint64_t item, network::SessionState const& session) const override;
    bool editing_text(network::SessionState const&) const override { return editing_text(); }
    bool editing_text() const noexcept;
    // The page of the current stage; `texts` is the language's compiled record.
    MenuPage build_page(std::uint32_t language, network::SessionState const& session,
                        LinkupTexts const& texts) const override;

    LinkupStage stage() const noexcept { return stage_; }
    std::uint64_t selection() const override { return selection_; }
    bool hosting() const override { return hosting_; }
    std::string const& port_text() const noexcept { return port_text_; }
    std::string const& address_text() const noexcept { return address_text_; }
    std::string const& message() const noexcept { return message_; }
    bool text_edited() const noexcept { return text_edited_; }

  private:
    void to_menu();
    // The back key: out of the menu, back to the race choice from the waiting room, else to the menu.
    void back(LinkupInputResult& result);
    // The typed digits (and, for an address, dots and a colon) and the delete key, into the field.
    void edit_field(InputSnapshot const& input, LinkupInputResult& result);
    // The confirm key on the selected row of the stage.
    void confirm(network::SessionState const& session, LinkupInputResult& result);

    LinkupStage stage_ = LinkupStage::menu;
    std::uint64_t selection_ = 0;
    std::string port_text_ = "27015";
    std::string address_text_;
    std::string message_;
    bool hosting_ = true;
    bool text_edited_ = false;
};

} // namespace varn::frontend
