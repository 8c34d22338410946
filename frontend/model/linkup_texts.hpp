#pragma once

#include "frontend/model/menu_labels.hpp"
#include "network/linkup_race.hpp"
#include "network/session_state.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::frontend {

// Roles of LinkupTexts::texts.
namespace linkup_text {
inline constexpr std::size_t title = 0, host = 1, join = 2, host_help = 3, join_help = 4, back = 5,
                             continue_ = 6, waiting_room = 7, start_race = 8, track = 9, ok = 10,
                             session_name_prompt = 11, player_name_prompt = 12, car_boost = 13,
                             computer_cars = 14, host_left = 15, started_without_you = 16, weather = 17,
                             tracks = 23;
}

// The screen text of an English failure text; empty stays empty.
std::string localize_linkup_error(std::uint32_t language, std::string_view english,
                                  LinkupTexts const* labels);
std::string linkup_join_prompt(std::uint32_t language);
std::string linkup_you_tag(std::uint32_t language);
std::string linkup_host_tag(std::uint32_t language);
// The help line of the entry field and the title of the connecting stage.
std::string linkup_entry_help(std::uint32_t language);
std::string linkup_connecting_title(std::uint32_t language);
// The names of the entry fields.
std::string linkup_port_field_name(std::uint32_t language);
std::string linkup_address_field_name(std::uint32_t language);
// The car name of a car index (above 9 reads as 9).
std::string linkup_car_name(std::uint32_t car);

// Two or three to six lines: the race settings, the switches and, on a host, its addresses.
std::vector<std::string> build_linkup_lobby_rows(std::uint32_t language, network::SessionState const& session,
                                                 LinkupTexts const* labels);
// The loading title, the players not yet loaded two to a line, the cancel hint.
std::vector<std::string> build_linkup_loading_lines(std::uint32_t language,
                                                    network::SessionState const& session,
                                                    network::LinkupRace const* race);
// "PAUSED BY : names" while the race is paused by connected players; else empty.
std::string linkup_race_caption(std::uint32_t language, network::SessionState const& session,
                                network::LinkupRace const* race);
// The roster name of a player id, else the id in decimal.
std::string linkup_player_name(network::SessionState const& session, std::uint32_t player);

} // namespace varn::frontend
