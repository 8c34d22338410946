/*
 * Runs the Linkup screens as a state machine over stage_, from the first menu through port or
 * address entry and connecting to the waiting room or an error. handle_input turns a frame of keys
 * into a LinkupInputResult, whose flags, request and sound are left for the caller to act on.
 * Steps that depend on the outside, such as a finished name entry or a failure, come in through
 * confirm_entry, enter_waiting_room, back_to_entry and show_error. hosting_ chooses between the
 * port and the address throughout, and build_page describes the current stage from the same state.
 */
#include "frontend/model/linkup_menu.hpp"

#include "frontend/model/linkup_texts.hpp"

#include <algorithm>

namespace varn::frontend {
namespace {

// The values match move, forward, typing and refused in MenuCue.
constexpr std::uint32_t cue_move = 0;
constexpr std::uint32_t cue_confirm = 2;
constexpr std::uint32_t cue_key = 3;
constexpr std::uint32_t cue_refused = 4;

// The flag is separate because cue 0 is a real sound. A later cue in the same frame replaces an
// earlier one.
void set_cue(LinkupInputResult& result, std::uint32_t cue)
{
    result.sound = cue;
    result.play_sound = true;
}

LinkupRequest leave_request()
{
    LinkupRequest request;
    request.kind = LinkupRequestKind::leave;
    return request;
}

} // namespace

// Leaves hosting_ and both typed texts alone, so the last port and address are offered again.
void LinkupMenu::reset()
{
    stage_ = LinkupStage::menu;
    selection_ = 0;
    message_.clear();
    text_edited_ = false;
}

void LinkupMenu::to_menu()
{
    stage_ = LinkupStage::menu;
    text_edited_ = false;
    selection_ = 0;
    message_.clear();
}

// Called once the player's name and car are known. hosting_ decides both the kind of request and
// which text becomes its endpoint, and the stage is already connecting when the request is
// returned.
LinkupRequest LinkupMenu::confirm_entry(std::string player_name, std::uint8_t car, bool manual)
{
    stage_ = LinkupStage::connecting;
    selection_ = 0;
    message_.clear();
    LinkupRequest request;
    request.kind = hosting_ ? LinkupRequestKind::host : LinkupRequestKind::join;
    request.endpoint = hosting_ ? port_text_ : address_text_;
    request.player_name = std::move(player_name);
    request.car = car;
    request.manual = manual;
    return request;
}

void LinkupMenu::enter_waiting_room()
{
    stage_ = LinkupStage::waiting_room;
    selection_ = 0;
    message_.clear();
}

void LinkupMenu::back_to_entry()
{
    stage_ = hosting_ ? LinkupStage::host_port : LinkupStage::join_address;
    // Row 1 is the continue row, so the player can try again at once and typing does not alter the
    // field until the cursor moves up to it.
    selection_ = 1;
    text_edited_ = false;
    message_.clear();
}

// The message is kept apart from the session's own error and takes precedence over it in
// build_page.
void LinkupMenu::show_error(std::string message)
{
    message_ = std::move(message);
    stage_ = LinkupStage::error;
    selection_ = 0;
}

bool LinkupMenu::editing_text() const noexcept
{
    return (stage_ == LinkupStage::host_port || stage_ == LinkupStage::join_address) && selection_ == 0;
}

// Only row 0 of the waiting room can be disabled. Starting needs the host, a session in the lobby
// phase, and the local player listed in the roster as ready; an empty roster therefore gives
// false.
bool LinkupMenu::item_enabled(std::uint64_t item, network::SessionState const& session) const
{
    if (stage_ != LinkupStage::waiting_room || item != 0) {
        return true;
    }
    return hosting_ && session.phase == network::SessionPhase::lobby &&
           std::any_of(session.roster.begin(), session.roster.end(),
                       [&session](network::RosterEntry const& e) {
                           return e.player_id == session.local_player && e.ready;
                       });
}

// Handles back first, then typing, moves and confirm. Typing does not end the frame, so a
// character and a move in one frame both take effect, with the move's sound.
LinkupInputResult LinkupMenu::handle_input(InputSnapshot const& input, network::SessionState const& session)
{
    LinkupInputResult result;
    if (!input.focused) {
        return result;
    }
    std::uint32_t const keys = input.pressed;
    if ((keys & key_back) != 0) {
        back(result);
        return result;
    }
    if (editing_text()) {
        edit_field(input, result);
    }
    // Relies on the order of LinkupStage: menu, host_port and join_address must come first, as
    // they have three rows and the later stages one. The clamp keeps the selection inside the
    // smaller pages.
    std::uint64_t const rows = stage_ <= LinkupStage::join_address ? 3 : 1;
    selection_ = std::min(selection_, rows - 1);
    if (stage_ != LinkupStage::waiting_room) {
        if ((keys & key_previous) != 0) {
            // Adding rows before subtracting keeps the unsigned value from wrapping below zero:
            // row 0 of 3 goes to row 2.
            selection_ = (selection_ + rows - 1) % rows;
            set_cue(result, cue_move);
            return result;
        }
        if ((keys & key_next) != 0) {
            selection_ = (selection_ + 1) % rows;
            set_cue(result, cue_move);
            return result;
        }
    }
    if ((keys & key_confirm) == 0) {
        return result;
    }
    confirm(session, result);
    return result;
}

// Leaving a connection attempt or an error also sends a leave request. In the waiting room the
// stage stays as it is and only change_race is reported.
void LinkupMenu::back(LinkupInputResult& result)
{
    switch (stage_) {
    case LinkupStage::menu:
        result.to_race_menu = true;
        break;
    case LinkupStage::waiting_room:
        result.change_race = true;
        break;
    case LinkupStage::connecting:
    case LinkupStage::error:
        result.request = leave_request();
        to_menu();
        break;
    default:
        to_menu();
        break;
    }
    set_cue(result, cue_confirm);
}

void LinkupMenu::edit_field(InputSnapshot const& input, LinkupInputResult& result)
{
    std::uint32_t const keys = input.pressed;
    std::string& field = hosting_ ? port_text_ : address_text_;
    std::size_t const limit = hosting_ ? 5 : 21;
    if ((keys & key_delete) != 0 && !field.empty()) {
        field.pop_back();
        // Deleting counts as editing, so the next character is appended to what remains instead of
        // replacing it.
        text_edited_ = true;
        set_cue(result, cue_key);
    }
    for (char c : input.text) {
        bool const accepted = (c >= '0' && c <= '9') || (!hosting_ && (c == '.' || c == ':'));
        if (!accepted) {
            continue;
        }
        // The first character typed after opening the field replaces the old text. Later ones are
        // appended up to the limit, and those beyond it are dropped without a sound.
        if (!text_edited_) {
            field.clear();
            text_edited_ = true;
        } else if (field.size() >= limit) {
            continue;
        }
        field.push_back(c);
        set_cue(result, cue_key);
    }
}

void LinkupMenu::confirm(network::SessionState const& session, LinkupInputResult& result)
{
    switch (stage_) {
    case LinkupStage::menu:
        if (selection_ == 2) {
            result.to_race_menu = true;
        } else {
            // Row 0 hosts and row 1 joins, the order in which build_page adds them.
            hosting_ = selection_ == 0;
            stage_ = hosting_ ? LinkupStage::host_port : LinkupStage::join_address;
            text_edited_ = false;
            selection_ = 0;
            message_.clear();
        }
        set_cue(result, cue_confirm);
        break;
    case LinkupStage::host_port:
    case LinkupStage::join_address:
        if (selection_ == 2) {
            to_menu();
            set_cue(result, cue_confirm);
        } else if (selection_ == 1) {
            std::string const& field = hosting_ ? port_text_ : address_text_;
            // A filled field only asks for name entry; the stage stays here until confirm_entry.
            // An empty one puts the cursor back on the field with a message. Confirming on the
            // field itself does nothing.
            if (!field.empty()) {
                result.to_name_entry = true;
                set_cue(result, cue_confirm);
            } else {
                message_ = hosting_ ? "Port must be between 1 and 65535" : "Enter an IPv4 address and port";
                selection_ = 0;
                set_cue(result, cue_refused);
            }
        }
        break;
    case LinkupStage::waiting_room:
        // For a player who joined, confirm does nothing here; back is the way out.
        if (hosting_) {
            if (item_enabled(selection_, session)) {
                LinkupRequest request;
                request.kind = LinkupRequestKind::start_race;
                result.request = request;
                set_cue(result, cue_confirm);
            } else {
                set_cue(result, cue_refused);
            }
        }
        break;
    case LinkupStage::connecting:
    case LinkupStage::error:
        result.request = leave_request();
        to_menu();
        set_cue(result, cue_confirm);
        break;
    }
}

} // namespace varn::frontend

namespace varn::frontend {

// Builds a fresh page on each call and changes no state. The rows must keep the order that confirm
// expects from selection_.
MenuPage LinkupMenu::build_page(std::uint32_t language, network::SessionState const& session,
                                LinkupTexts const& texts) const
{
    auto const text = [&texts](std::size_t role) { return texts.texts[role]; };
    MenuPage page;
    // The menu's own message comes first; the session's error shows only when there is none.
    page.status = localize_linkup_error(language, message_.empty() ? session.error : message_, &texts);
    switch (stage_) {
    case LinkupStage::menu:
        page.title = text(linkup_text::title);
        page.add_row(text(linkup_text::host), text(linkup_text::host_help), texts.host_icon);
        page.add_row(text(linkup_text::join), text(linkup_text::join_help), texts.join_icon);
        page.add_row(text(linkup_text::back), "", 16);
        break;
    case LinkupStage::host_port:
    case LinkupStage::join_address:
        page.title = text(linkup_text::title);
        page.add_row((hosting_ ? linkup_port_field_name(language) : linkup_address_field_name(language)) +
                         " : " + (hosting_ ? port_text_ : address_text_),
                     linkup_entry_help(language), 20);
        page.add_row(text(linkup_text::continue_), "", 29);
        page.add_row(text(linkup_text::back), "", 16);
        // The prompt fills the status line only while no error needs it.
        if (!hosting_ && page.status.empty()) {
            page.status = linkup_join_prompt(language);
        }
        break;
    case LinkupStage::connecting:
        page.title = linkup_connecting_title(language);
        page.add_row(text(linkup_text::back), "", 16);
        break;
    case LinkupStage::waiting_room:
        page.title = text(linkup_text::waiting_room);
        page.item_rows = true;
        for (network::RosterEntry const& entry : session.roster) {
            MenuItem item;
            item.name = entry.name;
            // Car and OK mark stay blank until the player is ready.
            item.car = entry.ready ? linkup_car_name(entry.car) : "";
            item.ok = entry.ready ? text(linkup_text::ok) : "";
            item.ready = entry.ready;
            if (entry.player_id == session.host_player) {
                item.tags = linkup_host_tag(language);
            }
            if (entry.player_id == session.local_player) {
                // A host looking at their own entry gets both tags, joined by a slash.
                item.tags += (item.tags.empty() ? "" : "/") + linkup_you_tag(language);
            }
            page.items.push_back(std::move(item));
        }
        page.lines = build_linkup_lobby_rows(language, session, &texts);
        // Still one row for a player who joined, with an empty label, to match the single row in
        // handle_input.
        page.add_row(hosting_ ? text(linkup_text::start_race) : "", text(linkup_text::back), 3);
        break;
    case LinkupStage::error:
        page.title = text(linkup_text::title);
        page.add_row(text(linkup_text::back), "", 16);
        break;
    }
    return page;
}

} // namespace varn::frontend
