/*
 * Feeds hand-made input snapshots to a LinkupMenu and checks both what each call returns (cue,
 * request, leave flags) and the stage, selection and text the menu keeps. Every test builds a
 * fresh menu on row 0, and key presses accumulate, so each check depends on the calls before it.
 * An idle session state accompanies the menu and entry stages, while the waiting room is given a
 * lobby with a roster.
 */
#include "network/linkup_menu.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

// Builds the input of one call. Pressed is a bit mask, so several keys can arrive together, and
// focus keeps its default, which the tests that expect a reaction depend on.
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

network::SessionState const idle;

TEST(LinkupMenu, UnfocusedInputChangesNothing)
{
    LinkupMenu menu;
    // Both the keys and the text would have an effect in a focused window.
    InputSnapshot input = keys(ok | down, "12");
    input.focused = false;
    LinkupMenuResult const result = menu.handle_input(input, idle);
    EXPECT_FALSE(result.cue_set);
    EXPECT_EQ(menu.stage(), LinkupStage::menu);
    EXPECT_EQ(menu.selection(), 0u);
}

TEST(LinkupMenu, NavigationWrapsAndBackWins)
{
    LinkupMenu menu;
    LinkupMenuResult moved = menu.handle_input(keys(up | down), idle);
    EXPECT_EQ(menu.selection(), 2u); // previous wins and wraps to BACK
    // Cue 0 is a real cue, so cue_set is what tells it from silence.
    EXPECT_EQ(moved.cue, 0u);
    EXPECT_TRUE(moved.cue_set);
    // Back suppresses the other two keys entirely: the selection stays on row 2, which is why the
    // next down wraps to row 0 and confirm opens the host's port entry.
    EXPECT_TRUE(menu.handle_input(keys(back | ok | down), idle).leave_screen);
    menu.handle_input(keys(down), idle); // row 0
    LinkupMenuResult const host = menu.handle_input(keys(ok), idle);
    EXPECT_EQ(menu.stage(), LinkupStage::host_port);
    EXPECT_EQ(host.cue, 2u);
    EXPECT_TRUE(menu.editing_text());
}

TEST(LinkupMenu, TypingThePortAndTheAddress)
{
    LinkupMenu menu;
    menu.handle_input(keys(ok), idle); // host
    EXPECT_EQ(menu.handle_input(keys(0, "8"), idle).cue, 3u);
    EXPECT_EQ(menu.port_text(), "8");
    // Only the digit is accepted in a port; the letter, dot and colon are ignored.
    menu.handle_input(keys(0, "9a.:"), idle);
    EXPECT_EQ(menu.port_text(), "89");
    menu.handle_input(keys(del), idle);
    menu.handle_input(keys(0, "1"), idle);
    EXPECT_EQ(menu.port_text(), "81");
    // The field holds 81, so 2, 3 and 4 fill it and 5 and 6 are refused.
    menu.handle_input(keys(0, "23456"), idle);
    EXPECT_EQ(menu.port_text(), "81234"); // five digits at most
    menu.handle_input(keys(down), idle);
    menu.handle_input(keys(0, "7"), idle); // not on the field
    EXPECT_EQ(menu.port_text(), "81234");
    menu.handle_input(keys(back), idle);
    EXPECT_EQ(menu.stage(), LinkupStage::menu);

    // One press down reaches JOIN, so going back from the port entry had returned the selection to
    // row 0.
    menu.handle_input(keys(down), idle);
    menu.handle_input(keys(ok), idle); // join
    EXPECT_EQ(menu.stage(), LinkupStage::join_address);
    // The address and port take 21 characters; neither the x nor the 9 after it is kept.
    menu.handle_input(keys(0, "192.168.001.020:27015x9"), idle);
    EXPECT_EQ(menu.address_text(), "192.168.001.020:27015");
    // Resetting the menu keeps the typed address, so it need not be entered again.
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
    // Confirming an empty entry keeps the stage and puts the selection back on the field, so the
    // text typed next is accepted without another key.
    LinkupMenuResult const refused = menu.handle_input(keys(ok), idle);
    EXPECT_EQ(refused.cue, 4u);
    EXPECT_EQ(menu.message(), "Enter an IPv4 address and port");
    EXPECT_EQ(menu.selection(), 0u);
    EXPECT_EQ(menu.stage(), LinkupStage::join_address);
    menu.handle_input(keys(0, "10.0.0.1:5"), idle);
    menu.handle_input(keys(down), idle);
    // Confirming only reports that the entry is complete; the join request is made by
    // confirm_entry, once the player's name is known.
    EXPECT_TRUE(menu.handle_input(keys(ok), idle).entry_confirmed);
    LinkupRequest const request = menu.confirm_entry("ANN", 4, true);
    EXPECT_EQ(request.action, LinkupAction::join);
    EXPECT_EQ(request.entry_text, "10.0.0.1:5");
    EXPECT_EQ(request.player_name, "ANN");
    EXPECT_EQ(request.settings.laps, 3);
    EXPECT_EQ(menu.stage(), LinkupStage::connecting);
    LinkupMenuResult const left = menu.handle_input(keys(back), idle);
    ASSERT_TRUE(left.request);
    EXPECT_EQ(left.request->action, LinkupAction::leave);
    EXPECT_EQ(menu.stage(), LinkupStage::menu);

    menu.show_error("Session full");
    EXPECT_EQ(menu.stage(), LinkupStage::error);
    EXPECT_EQ(menu.message(), "Session full");
    // The menu still knows that the failed attempt was a join, even after passing through its
    // first stage, and returns with the continue row selected.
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
    lobby.phase = network::phase_lobby;
    // The local player's number matches the roster entry, whose ready flag decides below whether
    // confirm is refused with cue 4 or starts the race.
    lobby.local_player = 1;
    lobby.roster = {{1, "HOST", 0, false, false, 2}};
    EXPECT_FALSE(menu.handle_input(keys(up), lobby).cue_set);
    EXPECT_EQ(menu.handle_input(keys(ok), lobby).cue, 4u);
    lobby.roster[0].ready = true;
    LinkupMenuResult const start = menu.handle_input(keys(ok), lobby);
    ASSERT_TRUE(start.request);
    EXPECT_EQ(start.request->action, LinkupAction::start_race);
    EXPECT_TRUE(menu.handle_input(keys(back), lobby).leave_waiting_room);

    LinkupMenu joiner;
    joiner.handle_input(keys(down), idle);
    joiner.handle_input(keys(ok), idle);
    joiner.enter_waiting_room();
    // The lobby is the one that just let the host start. The joiner is still refused because the
    // role comes from the path taken through the menu, not from the session state.
    EXPECT_FALSE(joiner.handle_input(keys(ok), lobby).cue_set);
    EXPECT_FALSE(joiner.item_enabled(0, lobby));
    EXPECT_TRUE(joiner.item_enabled(1, lobby));
}

} // namespace
} // namespace varn::frontend
