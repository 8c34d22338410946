#pragma once

#include "data/asset_store.hpp"
#include "frontend/model/menu_page.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varn::frontend {

// The screens with a page template in MenuLabels::pages.
enum class MenuPageKind : std::uint32_t {
    language = 0,
    main_menu = 1,
    race_menu = 2,
    single_options = 3,
    time_trial_options = 4,
    championship_menu = 5,
    championship_options = 6,
    difficulty = 7,
    settings = 8,
    sound_options = 9,
    controller_players = 10,
    controller_options = 11, // also serves controller_native_options
    network_options = 12,
};
inline constexpr std::size_t menu_page_kind_count = 13;

// The texts of the Linkup screens: 0..16 the screen words, 17..22 the weather names by
// weather 0..5, 23..32 the ten track names.
struct LinkupTexts {
    std::array<std::string, 33> texts;
    std::int32_t host_icon = 20;
    std::int32_t join_icon = 20;

    bool operator==(LinkupTexts const&) const = default;
};

// Index names of the championship texts.
namespace championship_text {
inline constexpr std::size_t short_championship = 0, full_championship = 1, player = 2, points = 3, round = 4,
                             continue_ = 5, back = 6, overview = 7, no_saved_games = 8, file_error = 9,
                             save_prompt = 14, save_slots = 15, save_overwrite = 16, saved = 17,
                             not_saved = 18, extra_row = 19, empty_slot = 20, slot_format = 21, short_ = 22,
                             full = 23, load_slot_1 = 24;
}

using ChampionshipTexts = std::array<std::string, 29>;
// PLAYERS, LAP, RACE, QUALIFY, YES, NO, WEATHER, LOAD BEST LAP, then the weather names 0..5.
using RaceOptionTexts = std::array<std::string, 14>;
// EFFECTS, CD MUSIC, VOLUME, GAME MUSIC, MONO SFX, STEREO SFX, ON, OFF.
using SoundTexts = std::array<std::string, 8>;
// KEYBOARD, CONFIGURE KEYBOARD, CONFIGURE JOYSTICK, SENSITIVITY, the device, configure and
// sensitivity helps, CHOOSE KEY FOR, CHOOSE BUTTON OR KEY FOR, PLAYER, CONTROLS, OK, then the
// sensitivity levels 1..3 and the nine action names.
using ControllerTexts = std::array<std::string, 24>;
// The detail names 0..4, the detail help, the upgraded detail help, the two split labels and
// the split help.
using GraphicsTexts = std::array<std::string, 10>;

struct PanelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(PanelRect const&) const = default;
};

// Every fixed menu text of the five languages, compiled once while the front-end resources load.
struct MenuLabels {
    std::array<std::array<MenuPage, 5>, menu_page_kind_count> pages;
    std::array<LinkupTexts, 5> linkup;
    std::array<MenuRow, 5> showdown_row;
    std::array<ChampionshipTexts, 5> championship;
    std::array<std::string, 5> default_player_names;
    std::array<RaceOptionTexts, 5> race_options;
    std::string format_label_number;
    std::string format_count_words;
    std::string format_label_colon;
    std::string format_label_value;
    std::array<SoundTexts, 5> sound;
    std::string format_level;
    std::string format_pair;
    std::array<ControllerTexts, 5> controller;
    std::array<GraphicsTexts, 5> graphics;
    PanelRect panel_rect;

    MenuPage const& page(MenuPageKind kind, std::uint32_t language) const
    {
        return pages.at(static_cast<std::size_t>(kind)).at(language);
    }
};

// Compiles the labels from the built-in texts and the game's text tables of "data/config.bfp".
// Throws the archive's errors and std::runtime_error "Championship labels are missing from
// original GSTRINGS" when a table lacks the entries up to 105.
MenuLabels compile_menu_text(AssetStore const& store);

// Fills the "%s" and "%d" placeholders with the arguments in order. Throws std::runtime_error
// "Invalid compiled menu label format" for any other use of '%' or too few arguments, and
// "Missing compiled menu label substitution" when arguments remain.
std::string format_menu_label(std::string_view format, std::span<std::string_view const> arguments);

// "%s: %s" of the two texts.
std::string format_colon_pair(std::array<std::string_view, 2> const& texts);

// "NAME OFF" for level 0, else "NAME VOLUME level".
std::string format_sound_level(MenuLabels const& labels, SoundTexts const& sound, std::string_view name,
                               int level);

// A copy with 'a'..'z' raised; every other byte kept.
std::string to_upper_ascii(std::string_view text);

} // namespace varn::frontend
