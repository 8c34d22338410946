#pragma once

#include "network/linkup_race.hpp"
#include "network/session_state.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::frontend {

// The Linkup texts of one language inside the compiled menu text. An empty text counts as
// missing where a built-in replacement exists (car boost, computer cars, host left, started
// without you, weather and track names).
struct LinkupLabels {
    std::string title = "LINKUP GAME";
    std::string host = "HOST A NEW GAME";
    std::string join = "JOIN GAME";
    std::string host_help;
    std::string join_help;
    std::string back = "BACK";
    std::string continue_label = "CONTINUE";
    std::string waiting_room = "WAITING ROOM";
    std::string start_race = "START RACE";
    std::string track = "TRACK";
    std::string ok = "OK";
    std::string session_name_prompt;
    std::string player_name_prompt;
    std::string car_boost;
    std::string computer_cars;
    std::string host_left;
    std::string started_without_you;
    std::int32_t host_icon = 20;
    std::int32_t join_icon = 20;
    std::array<std::string, 6> weather_names;
    std::array<std::string, 10> track_names;
};

// The compiled record of a language (0 English .. 4 Spanish; above 4 reads as 4), with the given
// track names.
LinkupLabels compiled_linkup_labels(std::uint32_t language, std::array<std::string, 10> const& track_names);

// The screen text of an English failure text; empty stays empty.
std::string localize_linkup_error(std::uint32_t language, std::string_view english, LinkupLabels const* labels);
std::string linkup_join_prompt(std::uint32_t language);
std::string linkup_you_tag(std::uint32_t language);
std::string linkup_host_tag(std::uint32_t language);
// The names of the entry fields.
std::string linkup_port_field_name(std::uint32_t language);
std::string linkup_address_field_name(std::uint32_t language);
// The car name of a car index (above 9 reads as 9).
std::string linkup_car_name(std::uint32_t car);

// Two or three to six lines: the race settings, the switches and, on a host, its addresses.
std::vector<std::string> build_linkup_lobby_rows(std::uint32_t language, network::SessionState const& session,
                                                 LinkupLabels const* labels);
// The loading title, the players not yet loaded two to a line, the cancel hint.
std::vector<std::string> build_linkup_loading_lines(std::uint32_t language, network::SessionState const& session,
                                                    network::LinkupRace const* race);
// "PAUSED BY : names" while the race is paused by connected players; else empty.
std::string linkup_race_caption(std::uint32_t language, network::SessionState const& session,
                                network::LinkupRace const* race);
// The roster name of a player id, else the id in decimal.
std::string linkup_player_name(network::SessionState const& session, std::uint32_t player);

} // namespace varn::frontend
