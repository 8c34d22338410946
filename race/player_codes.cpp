/*
 * Holds the fixed table of player-name codes and answers questions about it: text to id, id to
 * text, which menu lists a code and which race mode accepts it. The functions keep no state, and
 * the spans and texts they return point into constants that last for the whole program.
 */
#include "race/player_codes.hpp"

#include "race/race_mode.hpp"

#include <algorithm>
#include <array>

namespace varn {
namespace {

// An id is also the index into this table, so a row out of place would give the wrong text and
// flag.
constexpr std::array<PlayerCode, player_code_count> codes{{
    {0, "QZTELWA", 1},   {1, "BRVOXK", 1},     {2, "PLUVENK", 1},   {3, "GWERAL", 1},    {4, "DROSKIVN", 1},
    {5, "HUPENTIQ", 1},  {6, "ZOLVEKAT", 1},   {7, "WIBRENSU", 1},  {8, "KAPLUVEZ", 1},  {9, "TRONVELK", 1},
    {10, "FESKOLB", 1},  {11, "VUNTRA", 1},    {12, "LAKWUPE", 0},  {13, "RIMPADES", 1}, {14, "ZEBRUQ", 1},
    {15, "TIRVAKU", 1},  {16, "BLAUNIXE", 1},  {17, "POLKRADA", 1}, {18, "SEWRIN", 1},   {19, "GUNDERAL", 1},
    {20, "WOPRISTA", 1}, {21, "KLOVEDANT", 1},
}};

constexpr std::array<std::int32_t, 3> unlocks_menu{18, 15, 21};
constexpr std::array<std::int32_t, 5> camera_menu{0, 1, 10, 13, 16};
constexpr std::array<std::int32_t, 6> effects_menu{2, 3, 9, 5, 6, 7};
constexpr std::array<std::int32_t, 5> racing_menu{17, 4, 8, 11, 19};

} // namespace

std::span<PlayerCode const> player_codes() noexcept
{
    return codes;
}

std::string_view player_code_text(std::uint32_t id) noexcept
{
    return id < player_code_count ? codes[id].text : std::string_view{};
}

std::optional<std::uint32_t> find_player_code(std::string_view text) noexcept
{
    for (auto const& code : codes) {
        if (code.text == text) {
            return static_cast<std::uint32_t>(code.id);
        }
    }
    return std::nullopt;
}

bool player_code_always_selectable(std::uint32_t id) noexcept
{
    return id < player_code_count && codes[id].always_selectable != 0;
}

std::span<std::int32_t const> extras_menu_codes(std::uint32_t group) noexcept
{
    switch (group) {
    case 0:
        return unlocks_menu;
    case 1:
        return camera_menu;
    case 2:
        return effects_menu;
    case 3:
        return racing_menu;
    default:
        return {};
    }
}

bool player_code_allowed(std::uint32_t id, race::RaceMode race_mode) noexcept
{
    if (id >= player_code_count || id == 12) {
        return false;
    }
    auto const among = [id](std::initializer_list<std::uint32_t> ids) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // Single race and time trial fall to the default and take every code except 12, which was
    // turned away above. Championship refuses the car and track codes 15 and 18, while linkup
    // accepts them.
    switch (race_mode) {
    case race::RaceMode::championship:
        return among({0, 1, 10, 19});
    case race::RaceMode::linkup:
        return among({0, 1, 10, 15, 18});
    default:
        return true;
    }
}

} // namespace varn
