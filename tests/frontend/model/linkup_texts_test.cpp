/*
 * Checks the functions that turn link-up errors, lobby settings and race progress into screen
 * lines. Errors arrive as English sentences and are matched to short screen texts by language. An
 * optional label record can replace some built-in wordings, so several cases run with and without
 * it. The loading and pause lines read a LinkupRace, which the test moves on by hand with messages
 * from the other players.
 */
#include "frontend/model/linkup_texts.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

// The compiled record's texts that the tests read.
LinkupTexts record(std::uint32_t language)
{
    // Just the lost-session text depends on the language. The weather and track entries are the
    // first of their groups, so they serve index 0.
    LinkupTexts texts;
    texts.texts[linkup_text::host_left] = language == 2 ? "VERB.-RUNDE VERLOREN" : "LINKUP SESSION LOST";
    texts.texts[linkup_text::started_without_you] = "THE RACE HAS STARTED WITHOUT YOU";
    texts.texts[linkup_text::weather] = "DEFAULT";
    texts.texts[linkup_text::tracks] = "ZENDRAL GP";
    return texts;
}

TEST(LinkupTexts, FailureTexts)
{
    LinkupTexts const english = record(0);
    LinkupTexts const german = record(2);
    struct Case {
        std::uint32_t language;
        char const* english;
        LinkupTexts const* labels;
        std::string screen;
    };
    // With a record the lost-session error uses its text; with a null pointer the built-in
    // translation steps in, as the two German cases show. Sentences that are not known end in the
    // general network error, so raw English does not reach the screen. Language 7 still gets a
    // text, the Spanish one. Both forms of the address error, with and without an example, map to
    // the same hint.
    std::vector<Case> const cases{
        {0, "Port must be between 1 and 65535", nullptr, "PORT MUST BE 1 TO 65535"},
        {3, "Port must be between 1 and 65535", nullptr, "PORTA DA 1 A 65535"},
        {0, "Enter an IPv4 address and port", nullptr, "ENTER HOST IP:PORT, E.G. 192.168.1.20:27015"},
        {0, "Enter an IPv4 address and port, for example 192.168.1.20:27015", nullptr,
         "ENTER HOST IP:PORT, E.G. 192.168.1.20:27015"},
        {0, "Connection ended", nullptr, "NETWORK ERROR, TRY AGAIN"},
        {0, "Something else", nullptr, "NETWORK ERROR, TRY AGAIN"},
        {0, "Host left the session", &english, "LINKUP SESSION LOST"},
        {2, "Host left the session", &german, "VERB.-RUNDE VERLOREN"},
        {2, "Host left the session", nullptr, "NETZWERKSITZUNG VERLOREN"},
        {0, "Race started without you", &english, "THE RACE HAS STARTED WITHOUT YOU"},
        {0, "Race started without you", nullptr, "RACE STARTED WITHOUT YOU"},
        {0, "Unable to create ENet endpoint", nullptr, "CANNOT OPEN PORT, CHECK OTHER GAMES"},
        {7, "Session full", nullptr, "SESION LLENA"},
        {0, "", nullptr, ""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(localize_linkup_error(c.language, c.english, c.labels), c.screen) << c.english;
    }
}

TEST(LinkupTexts, LobbyLines)
{
    network::SessionState session;
    // Without labels the weather is printed as its index plus one, so 1 reads WEATHER 2. With
    // labels the entry for that index is used, and index 0 becomes DEFAULT.
    session.settings.weather = 1;
    EXPECT_EQ(build_linkup_lobby_rows(0, session, nullptr),
              (std::vector<std::string>{"ZENDRAL GP / WEATHER 2 / 3 LAPS",
                                        "COMPUTER CARS : NO / CAR BOOST : YES"}));
    session.settings.weather = 0;
    LinkupTexts const labels = record(0);
    EXPECT_EQ(build_linkup_lobby_rows(0, session, nullptr)[0], "ZENDRAL GP / WEATHER 1 / 3 LAPS");
    EXPECT_EQ(build_linkup_lobby_rows(0, session, &labels)[0], "ZENDRAL GP / DEFAULT / 3 LAPS");

    // Hosting adds address lines behind the two settings lines. With no endpoint known, a single
    // line still gives the port.
    session.hosting = true;
    session.port = 27015;
    EXPECT_EQ(build_linkup_lobby_rows(0, session, nullptr).back(),
              "HOST ADDRESS : NO LAN IPV4 FOUND / PORT 27015");
    // At most four addresses are listed. Six endpoints give 2 + 4 = 6 lines, and the last line
    // carries the remaining 6 - 4 = 2 as "2 MORE".
    for (int i = 1; i <= 6; ++i) {
        session.host_endpoints.push_back("10.0.0." + std::to_string(i) + ":27015");
    }
    std::vector<std::string> const six = build_linkup_lobby_rows(0, session, nullptr);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[2], "HOST ADDRESS : 10.0.0.1:27015");
    EXPECT_EQ(six[5], "HOST ADDRESS : 10.0.0.4:27015 / 2 MORE");
    EXPECT_EQ(linkup_car_name(12), "FLEX");
}

TEST(LinkupTexts, LoadingLinesCaptionAndNames)
{
    network::SessionState session;
    session.local_player = 1;
    session.host_player = 1;
    session.roster = {{1, "H"}, {2, "A"}, {3, "B"}, {4, "C"}};
    network::LobbySettings settings;
    settings.revision = 1;
    std::vector<network::RosterEntry> roster = session.roster;
    // The 5 given first is repeated as the first value of the messages below, which ties them to
    // this race.
    network::LinkupRace race(5, 1, 1, 1, roster, settings, {1, 1, 0, {0, 1, 2, 3}});
    // The local player 1 has loaded, so it is missing from the waiting list; the other three are
    // listed two to a line.
    race.publish_local(network::Loaded{});
    EXPECT_EQ(
        build_linkup_loading_lines(0, session, &race),
        (std::vector<std::string>{"LOADING NETWORK RACE", "WAITING FOR :", "A / B", "C", "ESC : CANCEL"}));
    EXPECT_EQ(build_linkup_loading_lines(0, session, nullptr),
              (std::vector<std::string>{"LOADING NETWORK RACE", "ESC : CANCEL"}));
    // A player who is not in the roster is shown by number, so a line can still be built.
    EXPECT_EQ(linkup_player_name(session, 9), "9");

    // All the others must report loaded before racing begins. The third message value is 1 here
    // and 2 in the pause messages that follow from the same senders.
    for (std::uint32_t id = 2; id <= 4; ++id) {
        race.receive(network::Message{5, id, 1, network::Loaded{}}, id, 0);
    }
    race.begin_racing();
    EXPECT_EQ(linkup_race_caption(0, session, &race), "");
    // Player 3 asks first and player 2 second, yet the caption reads "A, B": names follow the
    // roster, not the order of arrival.
    race.receive(network::Message{5, 3, 2, network::Pause{true}}, 3, 0);
    race.receive(network::Message{5, 2, 2, network::Pause{true}}, 2, 0);
    race.take_relays(); // the requests are announced once an update
    EXPECT_EQ(linkup_race_caption(0, session, &race), "PAUSED BY : A, B");
    EXPECT_EQ(linkup_race_caption(4, session, &race), "PAUSA POR : A, B");
    EXPECT_EQ(linkup_you_tag(1), "TOI");
    EXPECT_EQ(linkup_host_tag(9), "HOST");
}

} // namespace
} // namespace varn::frontend
