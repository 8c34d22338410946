/*
 * Drives a LinkupMenu with one input snapshot after another and checks the stage, selected row,
 * sound and requests that come back. The menu holds its own stage and typed text, while the
 * session state is passed in with each call, so a test can change the lobby between two key
 * presses. Order matters throughout: a key acts on the row and stage left by the keys before it.
 * The last test turns the same stages into menu pages and checks where their texts come from.
 */
#include "frontend/model/linkup_menu.hpp"
#include "frontend/model/linkup_texts.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

// Builds the input of a single update: a mask of pressed keys plus the characters typed with them.
// The focus flag keeps its default, so a test for lost focus has to clear it itself.
InputSnapshot keys(std::uint32_t pressed, std::string text = "")
{
    InputSnapshot input;
    input.pressed = pressed;
    input.text = std::move(text);
    return input;
}

constexpr std::uint32_t up = LinkupMenu::key_previous;
constexpr std::uint32_t down = LinkupMenu::key_next;
constexpr std::uint32_t ok = LinkupMenu::key_confirm;
constexpr std::uint32_t back = LinkupMenu::key_back;
constexpr std::uint32_t del = LinkupMenu::key_delete;

// Shared by the tests as the state with no session set up; the menu takes it as an argument and
// does not own it.
network::SessionState const idle;

TEST(LinkupMenu, UnfocusedInputChangesNothing)
{
    LinkupMenu menu;
    // Keys and text are both given, so that a leak through either path would move the row, change
    // the stage or play a sound.
    InputSnapshot input = keys(ok | down, "12");
    input.focused = false;
    LinkupInputResult const result = menu.handle_input(input, idle);
    EXPECT_FALSE(result.play_sound);
    EXPECT_EQ(menu.stage(), LinkupStage::menu);
    EXPECT_EQ(menu.selection(), 0u);
}

TEST(LinkupMenu, NavigationWrapsAndBackWins)
{
    LinkupMenu menu;
    LinkupInputResult moved = menu.handle_input(keys(up | down), idle);
    EXPECT_EQ(menu.selection(), 2u); // previous wins and wraps to BACK
    EXPECT_EQ(moved.sound, 0u);
    EXPECT_TRUE(moved.play_sound);
    // Back beats confirm and next in the same snapshot. It leaves the selection on row 2, which is
    // why the single next below wraps to row 0 and the confirm after it opens the host port.
    EXPECT_TRUE(menu.handle_input(keys(back | ok | down), idle).to_race_menu);
    menu.handle_input(keys(down), idle); // row 0
    LinkupInputResult const host = menu.handle_input(keys(ok), idle);
    EXPECT_EQ(menu.stage(), LinkupStage::host_port);
    EXPECT_EQ(host.sound, 2u);
    EXPECT_TRUE(menu.editing_text());
}

TEST(LinkupMenu, TypingThePortAndTheAddress)
{
    LinkupMenu menu;
    menu.handle_input(keys(ok), idle); // host
    // Sound 3 answers an accepted character, where a move gave 0 and a confirm 2.
    EXPECT_EQ(menu.handle_input(keys(0, "8"), idle).sound, 3u);
    EXPECT_EQ(menu.port_text(), "8");
    // The port field takes digits alone, so "9a.:" adds just the 9. The address field below also
    // accepts dots and a colon.
    menu.handle_input(keys(0, "9a.:"), idle);
    EXPECT_EQ(menu.port_text(), "89");
    menu.handle_input(keys(del), idle);
    menu.handle_input(keys(0, "1"), idle);
    EXPECT_EQ(menu.port_text(), "81");
    menu.handle_input(keys(0, "23456"), idle);
    EXPECT_EQ(menu.port_text(), "81234"); // five digits at most
    menu.handle_input(keys(down), idle);
    // The previous key moved the selection to row 1. Typed text goes to the field only while its
    // row is selected, so the 7 is lost.
    menu.handle_input(keys(0, "7"), idle); // not on the field
    EXPECT_EQ(menu.port_text(), "81234");
    menu.handle_input(keys(back), idle);
    EXPECT_EQ(menu.stage(), LinkupStage::menu);

    // Going back put the selection on row 0 again, although it stood on row 1 in the port stage;
    // one step down therefore reaches the join row.
    menu.handle_input(keys(down), idle);
    menu.handle_input(keys(ok), idle); // join
    EXPECT_EQ(menu.stage(), LinkupStage::join_address);
    // The text stops at 21 characters, enough for four groups of three digits, three dots, a colon
    // and a five-digit port. Neither the x nor the 9 behind it gets in.
    menu.handle_input(keys(0, "192.168.001.020:27015x9"), idle);
    EXPECT_EQ(menu.address_text(), "192.168.001.020:27015");
    // A reset keeps the typed address, so a player who returns need not enter it again.
    menu.reset();
    EXPECT_EQ(menu.address_text(), "192.168.001.020:27015");
    EXPECT_FALSE(menu.hosting());
}

TEST(LinkupMenu, ContinueNeedsAnEntry)
{
    LinkupMenu menu;
    menu.handle_input(keys(down), idle);
    menu.handle_input(keys(ok), idle); // join, empty address
    menu.handle_input(keys(down), idle);
    // Continue with nothing typed is refused: the stage stays, sound 4 plays, a message is set and
    // the selection jumps back to the field, so the next typed text lands there without another
    // move.
    LinkupInputResult const refused = menu.handle_input(keys(ok), idle);
    EXPECT_EQ(refused.sound, 4u);
    EXPECT_EQ(menu.message(), "Enter an IPv4 address and port");
    EXPECT_EQ(menu.selection(), 0u);
    EXPECT_EQ(menu.stage(), LinkupStage::join_address);
    menu.handle_input(keys(0, "10.0.0.1:5"), idle);
    menu.handle_input(keys(down), idle);
    EXPECT_TRUE(menu.handle_input(keys(ok), idle).to_name_entry);
    // The kind of request follows from the stage the menu is in, here join, and the endpoint is
    // the typed text unchanged. The call also moves the menu to connecting. The settings still
    // hold their default of 3 laps.
    LinkupRequest const request = menu.confirm_entry("ANN", 4, true);
    EXPECT_EQ(request.kind, LinkupRequestKind::join);
    EXPECT_EQ(request.endpoint, "10.0.0.1:5");
    EXPECT_EQ(request.player_name, "ANN");
    EXPECT_EQ(request.settings.laps, 3);
    EXPECT_EQ(menu.stage(), LinkupStage::connecting);
    // Leaving while connecting must hand out a leave request as well as change the stage, since
    // the attempt has already been requested.
    LinkupInputResult const left = menu.handle_input(keys(back), idle);
    ASSERT_TRUE(left.request);
    EXPECT_EQ(left.request->kind, LinkupRequestKind::leave);
    EXPECT_EQ(menu.stage(), LinkupStage::menu);

    menu.show_error("Session full");
    EXPECT_EQ(menu.stage(), LinkupStage::error);
    EXPECT_EQ(menu.message(), "Session full");
    // The menu remembers which entry stage it came from, even after a return to the first menu and
    // an error. It selects row 1, so a confirm would try the same entry again.
    menu.back_to_entry();
    EXPECT_EQ(menu.stage(), LinkupStage::join_address);
    EXPECT_EQ(menu.selection(), 1u);
}

TEST(LinkupMenu, WaitingRoomStartsOnlyForAReadyHost)
{
    LinkupMenu menu;
    menu.handle_input(keys(ok), idle); // host
    menu.confirm_entry("HOST", 0, false);
    menu.enter_waiting_room();
    network::SessionState lobby;
    lobby.phase = network::SessionPhase::lobby;
    lobby.local_player = 1;
    // The fifth value of a roster entry is the ready flag, false at first; the confirm below is
    // refused with sound 4 until it is set.
    lobby.roster = {{1, "HOST", 0, false, false, 2}};
    EXPECT_FALSE(menu.handle_input(keys(up), lobby).play_sound);
    EXPECT_EQ(menu.handle_input(keys(ok), lobby).sound, 4u);
    lobby.roster[0].ready = true;
    LinkupInputResult const start = menu.handle_input(keys(ok), lobby);
    ASSERT_TRUE(start.request);
    EXPECT_EQ(start.request->kind, LinkupRequestKind::start_race);
    // In the waiting room back asks to change the race and does not send the host out of the
    // session.
    EXPECT_TRUE(menu.handle_input(keys(back), lobby).change_race);

    // The joiner gets the very lobby in which the host could start. What differs is the path
    // through the menu, so the right to start depends on the role chosen there. Row 0 is disabled
    // for it and row 1 stays usable.
    LinkupMenu joiner;
    joiner.handle_input(keys(down), idle);
    joiner.handle_input(keys(ok), idle);
    joiner.enter_waiting_room();
    EXPECT_FALSE(joiner.handle_input(keys(ok), lobby).play_sound);
    EXPECT_FALSE(joiner.item_enabled(0, lobby));
    EXPECT_TRUE(joiner.item_enabled(1, lobby));
}

// Fills the first 17 texts by position, so the order of the words is what links them to titles,
// rows and help. The icon numbers come back as row ids in the page test.
LinkupTexts english()
{
    LinkupTexts texts;
    std::array<char const*, 17> const words{"LINKUP GAME",
                                            "HOST A NEW GAME",
                                            "JOIN GAME",
                                            "HOST A NEW GAME",
                                            "JOIN GAME IN PROGRESS",
                                            "BACK",
                                            "CONTINUE",
                                            "WAITING ROOM",
                                            "START RACE",
                                            "TRACK",
                                            "OK",
                                            "",
                                            "",
                                            "CAR BOOST",
                                            "COMPUTER CARS",
                                            "LINKUP SESSION LOST",
                                            "THE RACE HAS STARTED WITHOUT YOU"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        texts.texts[i] = words[i];
    }
    texts.host_icon = 50;
    texts.join_icon = 49;
    return texts;
}

TEST(LinkupMenu, PagesByStage)
{
    LinkupMenu menu;
    LinkupTexts const texts = english();
    MenuPage const first = menu.build_page(0, idle, texts);
    EXPECT_EQ(first.title, "LINKUP GAME");
    ASSERT_EQ(first.rows.size(), 3u);
    EXPECT_EQ(first.rows[0].id, 50);
    EXPECT_EQ(first.rows[1].help, "JOIN GAME IN PROGRESS");
    EXPECT_EQ(first.rows[2].id, 16);

    menu.handle_input(keys(ok), idle); // host
    MenuPage const port = menu.build_page(0, idle, texts);
    // An untouched port field shows 27015, yet the first typed digit in the typing test leaves "8"
    // alone: typing replaces the default and does not extend it.
    EXPECT_EQ(port.rows[0].label, "PORT : 27015");
    // The label record is still the English one here, so the translated word must come from the
    // built-in texts chosen by language number.
    EXPECT_EQ(menu.build_page(4, idle, texts).rows[0].label, "PUERTO : 27015");
    EXPECT_EQ(port.rows[0].help, "TYPE TO EDIT, BACKSPACE TO DELETE");
    EXPECT_EQ(port.status, "");

    menu.handle_input(keys(back), idle);
    menu.handle_input(keys(down), idle);
    menu.handle_input(keys(ok), idle); // join
    EXPECT_EQ(menu.build_page(0, idle, texts).status, "ENTER HOST IP:PORT, E.G. 192.168.1.20:27015");
    network::SessionState failed;
    // A session error is translated through the label record before it is shown, and it takes the
    // place of the entry hint.
    failed.error = "Host left the session";
    EXPECT_EQ(menu.build_page(0, failed, texts).status, "LINKUP SESSION LOST");
    menu.show_error("Session full");
    EXPECT_EQ(menu.build_page(0, failed, texts).status, "SESSION FULL"); // the message wins

    network::SessionState lobby;
    lobby.phase = network::SessionPhase::lobby;
    lobby.local_player = 2;
    lobby.host_player = 1;
    // Player 1 is the host and player 2 the local one, which decides the HOST and YOU tags. ANN is
    // ready and her car 12 appears as FLEX; BOB is not ready, and his car 1 is not named.
    lobby.roster = {
        {1, "HOST", 3, false, true, 2}, {2, "ANN", 12, false, true, 2}, {3, "BOB", 1, false, false, 2}};
    menu.enter_waiting_room();
    MenuPage const room = menu.build_page(0, lobby, texts);
    EXPECT_EQ(room.title, "WAITING ROOM");
    EXPECT_TRUE(room.item_rows);
    ASSERT_EQ(room.items.size(), 3u);
    EXPECT_EQ(room.items[0].tags, "HOST");
    EXPECT_EQ(room.items[1].car, "FLEX");
    EXPECT_EQ(room.items[1].ok, "OK");
    EXPECT_EQ(room.items[1].tags, "YOU");
    EXPECT_EQ(room.items[2].car, "");
    EXPECT_FALSE(room.items[2].ready);
    ASSERT_EQ(room.rows.size(), 1u);
    EXPECT_EQ(room.rows[0].label, ""); // a joiner's row
    EXPECT_EQ(room.rows[0].help, "BACK");
    EXPECT_EQ(room.lines.size(), 2u);
}

} // namespace
} // namespace varn::frontend
