/*
 * Builds, for each language, the titles, rows and text groups that the menus show, and holds the
 * small formatter that joins such texts. compile_menu_text runs one LanguageCompiler per language
 * over a shared MenuLabels. Each compiler first writes what the built-in text table supplies, then
 * the championship texts from the game text archive, then the last pages. Inside the first stage
 * the order matters, because some pages copy texts out of groups filled just before them. Many
 * rows get an empty label here and carry only a help text, an icon and the option flag.
 */
#include "frontend/model/menu_labels.hpp"

#include "text/ascii_case.hpp"
#include "text/builtin_text.hpp"
#include "text/game_text.hpp"

#include <map>
#include <stdexcept>
#include <utility>

namespace varn::frontend {
namespace {

// Indexed by language in the order English, French, German, Italian, Spanish. The other
// per-language tables here use the same order, so a change of order has to be made in all of them.
constexpr std::array<std::string_view, 5> file_error_texts = {
    "CHAMPIONSHIP FILE ERROR", "ERREUR FICHIER CHAMPIONNAT", "MEISTERSCHAFT DATEIFEHLER",
    "ERRORE FILE CAMPIONATO", "ERROR ARCHIVO CAMPEONATO"};
constexpr std::array<std::string_view, 5> mega_detail_names = {"MEGA DETAIL", "DETAIL MEGA", "MEGA-DETAIL",
                                                               "DETTAGLIO MEGA", "DETALLE MEGA"};
constexpr std::array<std::string_view, 5> mega_detail_helps = {
    "USE UPGRADED CAR MODELS AND TEXTURES", "MODELES ET TEXTURES DE VOITURES AMELIORES",
    "VERBESSERTE AUTOMODELLE UND TEXTUREN", "MODELLI E TEXTURE AUTO MIGLIORATI",
    "MODELOS Y TEXTURAS DE COCHES MEJORADOS"};

// The built-in ids of the weather names, by weather 0..5.
constexpr std::array<std::uint32_t, 6> weather_ids = {51, 52, 55, 53, 54, 56};

// Builds the pages and groups of one language.
class LanguageCompiler {
  public:
    // Keeps a reference to the labels, so they must outlive the compiler. The language indexes the
    // five-entry tables above directly and must therefore be below 5.
    LanguageCompiler(MenuLabels& labels, std::uint32_t language) : labels_{labels}, language_{language} {}

    // The bare numbers passed here and to row() as help are ids in the built-in table. Id 0 is a
    // real text, used for the last row of several option pages.
    std::string text(std::uint32_t id) const { return builtin_text(id, language_); }

    // The enum value is the first index and the language the second. The result refers into the
    // shared labels, so writes through it are the output itself.
    MenuPage& page(MenuPageKind kind) { return labels_.pages[static_cast<std::size_t>(kind)][language_]; }

    // Appends one row, so the order of the calls is the order on the page. The help is given by id
    // and resolved here, with no_help giving an empty string; the option flag is set afterwards on
    // the row just added.
    void row(MenuPage& page, std::string label, std::uint32_t help_id, std::int32_t icon, bool arrows = false)
    {
        page.add_row(std::move(label), help_id == no_help ? std::string() : text(help_id), icon);
        page.rows.back().option = arrows;
    }

    // The groups and pages that come from the built-in texts alone.
    void builtin_groups()
    {
        // Must come before network_page, which takes its title and its last label from this group.
        LinkupTexts const& linkup = linkup_texts();
        network_page(linkup);
        // Only slots 0 to 7 are filled by this call; the reference is kept so that the weather
        // loop below can fill slots 8 to 13.
        RaceOptionTexts& race = race_option_texts();
        settings_page();
        sound_options_page();
        sound_texts();
        graphics_texts();
        // Must come before controller_pages, which builds the player rows from slots 9 and 10.
        ControllerTexts const& controller = controller_texts();
        controller_pages(controller);
        for (std::size_t w = 0; w < weather_ids.size(); ++w) {
            race[8 + w] = text(weather_ids[w]);
        }
        // The same word, id 91, also starts the player rows of the controller page, so the default
        // name and those rows agree.
        labels_.default_player_names[language_] = text(91) + " 1";
        race_menu_page();
        race_option_pages();
        championship_pages();
        championship_builtin_texts();
    }

    // The lobby's texts: its own, the weather names and the track names.
    LinkupTexts& linkup_texts()
    {
        // The slots are laid out in three runs: 0 to 16 from the id list, 17 to 22 for the
        // weathers and 23 to 32 for the tracks. A longer id list would run into the weather slots
        // unless both later offsets move too.
        LinkupTexts& linkup = labels_.linkup[language_];
        constexpr std::array<std::uint32_t, 17> linkup_ids = {114, 115, 116, 117, 118, 2,  0,   121, 7,
                                                              153, 1,   119, 120, 60,  61, 129, 130};
        for (std::size_t i = 0; i < linkup_ids.size(); ++i) {
            linkup.texts[i] = text(linkup_ids[i]);
        }
        linkup.host_icon = 50;
        linkup.join_icon = 49;
        // The table is needed because the ids do not rise with the weather: weather 2 takes id 55
        // and lands in slot 19, weather 3 takes id 53 and lands in slot 20.
        for (std::size_t w = 0; w < weather_ids.size(); ++w) {
            linkup.texts[17 + w] = text(weather_ids[w]);
        }
        // Track names come from the track table and not from a text id, so they are the same in
        // each language.
        for (std::size_t t = 0; t < 10; ++t) {
            linkup.texts[23 + t] = track_table()[t].name;
        }
        return linkup;
    }

    void network_page(LinkupTexts const& linkup)
    {
        // Slot 0 holds id 114 and slot 6 holds id 0, so the last row has the same label as the
        // last row of the single race and time trial pages.
        MenuPage& network = page(MenuPageKind::network_options);
        network.title = linkup.texts[0];
        row(network, {}, 48, 27, true);
        row(network, {}, 58, 28, true);
        row(network, {}, 68, 1, true);
        row(network, {}, 62, 31, true);
        row(network, linkup.texts[6], 43, 13);
    }

    // The race options' labels; the weather names follow them later.
    RaceOptionTexts& race_option_texts()
    {
        RaceOptionTexts& race = labels_.race_options[language_];
        constexpr std::array<std::uint32_t, 8> race_ids = {41, 44, 45, 59, 4, 5, 50, 28};
        for (std::size_t i = 0; i < race_ids.size(); ++i) {
            race[i] = text(race_ids[i]);
        }
        return race;
    }

    void settings_page()
    {
        MenuPage& settings = page(MenuPageKind::settings);
        settings.title = text(122);
        row(settings, text(123), 126, 33);
        row(settings, text(124), 127, 58);
        row(settings, text(125), 128, 20);
        row(settings, text(2), 3, 16);
    }

    void sound_options_page()
    {
        MenuPage& sound_page = page(MenuPageKind::sound_options);
        sound_page.title = text(69);
        row(sound_page, {}, 78, 19, true);
        row(sound_page, {}, 79, 18, true);
        row(sound_page, {}, 81, 18, true);
        row(sound_page, {}, 80, 14, true);
        row(sound_page, text(2), 3, 16);
    }

    void sound_texts()
    {
        // Slot i holds id 70 + i for the whole group. format_sound_level relies on this layout: it
        // reads slot 2, id 72, and slot 7, id 77.
        SoundTexts& sound = labels_.sound[language_];
        for (std::uint32_t i = 0; i < sound.size(); ++i) {
            sound[i] = text(70 + i);
        }
    }

    void graphics_texts()
    {
        // Slots 0 to 3 are ids 82 to 85. Slots 4 and 6 come from the tables at the top of the
        // file, and slots 7 and 8 are joined from a shared first part, id 86, with id 87 or 88
        // after a colon.
        GraphicsTexts& graphics = labels_.graphics[language_];
        for (std::uint32_t i = 0; i < 4; ++i) {
            graphics[i] = text(82 + i);
        }
        graphics[4] = std::string(mega_detail_names[language_]);
        graphics[5] = text(89);
        graphics[6] = std::string(mega_detail_helps[language_]);
        std::string const split = text(86);
        std::string const horizontal = text(87);
        std::string const vertical = text(88);
        graphics[7] = format_colon_pair({split, horizontal});
        graphics[8] = format_colon_pair({split, vertical});
        graphics[9] = text(90);
    }

    ControllerTexts& controller_texts()
    {
        // Three runs fill 24 slots: 0 to 11 from the list, 12 to 14 from ids 97 to 99, and 15 to
        // 23 from ids 102 to 110.
        ControllerTexts& controller = labels_.controller[language_];
        constexpr std::array<std::uint32_t, 12> controller_ids = {93,  94,  95,  96, 112, 111,
                                                                  113, 101, 100, 91, 92,  1};
        for (std::size_t i = 0; i < controller_ids.size(); ++i) {
            controller[i] = text(controller_ids[i]);
        }
        for (std::uint32_t i = 0; i < 3; ++i) {
            controller[12 + i] = text(97 + i);
        }
        for (std::uint32_t i = 0; i < 9; ++i) {
            controller[15 + i] = text(102 + i);
        }
        return controller;
    }

    // The page that picks a player to set up, and that player's controller options.
    void controller_pages(ControllerTexts const& controller)
    {
        MenuPage& players = page(MenuPageKind::controller_players);
        players.title = text(125);
        for (int n = 1; n <= 2; ++n) {
            // Needs a named string, because the array below stores only views; a temporary would
            // be gone before the label is formatted.
            std::string const number = std::to_string(n);
            std::array<std::string_view, 3> const parts = {controller[9], number, controller[10]};
            // Puts the number between ids 91 and 92. The icon follows the player: 24 for player 1
            // and 25 for player 2.
            row(players, format_menu_label("%s %d %s", parts), 111, 24 + n - 1);
        }
        row(players, text(2), 3, 16);

        MenuPage& options = page(MenuPageKind::controller_options);
        row(options, {}, 112, 51, true);
        row(options, text(94), 111, 57);
        row(options, {}, 113, 20, true);
        row(options, {}, no_help, 56);
        row(options, text(2), 3, 16);
    }

    void race_menu_page()
    {
        MenuPage& race_menu = page(MenuPageKind::race_menu);
        race_menu.title = text(19);
        row(race_menu, text(20), 23, 31);
        row(race_menu, text(21), 24, 2);
        row(race_menu, text(22), 25, 17);
        row(race_menu, text(11), 17, 50);
        // Stored apart from the page, so the race menu built here has four rows and this one is
        // not among them.
        MenuRow& showdown = labels_.showdown_row[language_];
        showdown = MenuRow{text(9), text(15), 32, false, true, true, {}};
    }

    // The single race's and the time trial's option pages.
    void race_option_pages()
    {
        // The four rows with empty labels leave the option flag false, unlike the matching rows of
        // the time trial page below.
        MenuPage& single = page(MenuPageKind::single_options);
        single.title = text(20);
        row(single, {}, 42, 25);
        row(single, {}, 48, 27);
        row(single, {}, 67, 1);
        row(single, {}, 58, 28);
        row(single, text(0), 43, 13);

        MenuPage& trial = page(MenuPageKind::time_trial_options);
        trial.title = text(22);
        row(trial, {}, 58, 28, true);
        row(trial, {}, 40, 30, true);
        row(trial, text(0), 43, 13);
    }

    void championship_pages()
    {
        MenuPage& championship_menu = page(MenuPageKind::championship_menu);
        championship_menu.title = text(21);
        row(championship_menu, text(27), 33, 34);
        row(championship_menu, text(26), 34, 30);

        MenuPage& championship_options = page(MenuPageKind::championship_options);
        // Copies the title set a few lines above, so the championship menu has to be filled first.
        championship_options.title = championship_menu.title;
        row(championship_options, {}, 49, 27, true);
        row(championship_options, text(0), 43, 13);
    }

    // The championship texts from the built-in table; game_texts fills the rest.
    void championship_builtin_texts()
    {
        ChampionshipTexts& championship = labels_.championship[language_];
        // Pairs of slot and text id. Together with slots 9 and 28 set below and the pairs in
        // game_texts, slots 0 to 28 are each written exactly once; keep the two lists disjoint
        // when adding a slot.
        constexpr std::array<std::pair<std::size_t, std::uint32_t>, 14> championship_ids{{{0, 46},
                                                                                          {1, 47},
                                                                                          {2, 91},
                                                                                          {3, 155},
                                                                                          {4, 30},
                                                                                          {5, 0},
                                                                                          {6, 2},
                                                                                          {8, 29},
                                                                                          {22, 31},
                                                                                          {23, 32},
                                                                                          {24, 35},
                                                                                          {25, 36},
                                                                                          {26, 37},
                                                                                          {27, 38}}};
        for (auto const& [index, id] : championship_ids) {
            championship[index] = text(id);
        }
        championship[28] = text(39);
        championship[9] = std::string(file_error_texts[language_]);
    }

    void game_texts(BfpArchive const& archive)
    {
        // The language texts start at archive member 2, so language 0 reads member 2 and language
        // 4 reads member 6.
        std::map<std::uint32_t, std::string> entries =
            scan_game_text(archive.member(language_ + 2).bytes(), menu_label_text);
        ChampionshipTexts& championship = labels_.championship[language_];
        constexpr std::array<std::pair<std::size_t, std::uint32_t>, 13> game_ids{{{7, 58},
                                                                                  {10, 10},
                                                                                  {11, 90},
                                                                                  {12, 50},
                                                                                  {13, 41},
                                                                                  {14, 46},
                                                                                  {15, 43},
                                                                                  {16, 105},
                                                                                  {17, 45},
                                                                                  {18, 96},
                                                                                  {19, 92},
                                                                                  {20, 93},
                                                                                  {21, 68}}};
        for (auto const& [index, entry] : game_ids) {
            // A missing entry makes at() throw std::out_of_range, which ends the whole
            // compilation. Each string is moved out of the map, so an entry number may appear only
            // once in the list; a second use would find a moved-from string.
            championship[index] = std::move(entries.at(entry));
        }
    }

    void last_pages()
    {
        MenuPage& difficulty = page(MenuPageKind::difficulty);
        difficulty.title = text(63);
        row(difficulty, text(64), 66, 7);
        row(difficulty, text(98), 66, 7);
        row(difficulty, text(65), 66, 7);

        MenuPage& language = page(MenuPageKind::language);
        language.title = text(150);
        // The language names are literals, so they read the same whichever language is active;
        // only the title and the help are translated.
        row(language, "ENGLISH", 151, 8);
        row(language, "FRANCAIS", 151, 9);
        row(language, "DEUTSCH", 151, 10);

        MenuPage& main = page(MenuPageKind::main_menu);
        main.title = text(6);
        row(main, text(7), 13, 3);
        row(main, text(10), 16, 26);
        row(main, text(8), 14, 36);
        row(main, text(12), 18, 7);
    }

  private:
    // Cannot be 0, since that is a valid text id.
    static constexpr std::uint32_t no_help = 0xFFFFFFFF;

    MenuLabels& labels_;
    std::uint32_t language_;
};

} // namespace

// The labels stay local until the return, so an exception from the archive or a missing entry
// leaves the caller without a half-filled result. The archive is opened once and shared by all
// languages.
MenuLabels compile_menu_text(AssetStore const& store)
{
    MenuLabels labels;
    BfpArchive const archive = store.archive(game_text_archive);
    labels.format_label_number = "%s : %d";
    labels.format_count_words = "%d %s %s";
    labels.format_label_colon = "%s: %s";
    labels.format_label_value = "%s : %s";
    labels.format_level = "%s %s %d";
    labels.format_pair = "%s %s";
    labels.panel_rect = PanelRect{33, 60, 574, 360};
    for (std::uint32_t language = 0; language < language_count; ++language) {
        LanguageCompiler compiler(labels, language);
        compiler.builtin_groups();
        compiler.game_texts(archive);
        compiler.last_pages();
    }
    return labels;
}

// Replaces each %s or %d with the next argument, so "%s %s %d" with A, B and 3 gives "A B 3". Both
// placeholders copy text as it is, so numbers must already be strings, and a percent sign inside
// an argument is not expanded. The counts must match exactly: too few or too many arguments throw
// std::runtime_error.
std::string format_menu_label(std::string_view format, std::span<std::string_view const> arguments)
{
    std::string result;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            result.push_back(format[i]);
            continue;
        }
        // A percent sign at the end or before another letter is an error too, so a literal percent
        // sign cannot be written in a format, not even doubled.
        if (i + 1 >= format.size() || (format[i + 1] != 's' && format[i + 1] != 'd') ||
            next >= arguments.size()) {
            throw std::runtime_error("Invalid compiled menu label format");
        }
        result.append(arguments[next++]);
        // Steps over the placeholder's letter, which would otherwise be copied into the result.
        ++i;
    }
    if (next != arguments.size()) {
        throw std::runtime_error("Missing compiled menu label substitution");
    }
    return result;
}

std::string format_colon_pair(std::array<std::string_view, 2> const& texts)
{
    return format_menu_label("%s: %s", texts);
}

std::string format_sound_level(MenuLabels const& labels, SoundTexts const& sound, std::string_view name,
                               int level)
{
    // Level 0 shows a word in place of a number: the name followed by slot 7. Any other level,
    // such as 3, gives the name, slot 2 and "3".
    if (level == 0) {
        std::array<std::string_view, 2> const parts = {name, sound[7]};
        return format_menu_label(labels.format_pair, parts);
    }
    // Must live until the call below returns, because parts only views it.
    std::string const number = std::to_string(level);
    std::array<std::string_view, 3> const parts = {name, sound[2], number};
    return format_menu_label(labels.format_level, parts);
}

std::string to_upper_ascii(std::string_view text)
{
    return ascii_upper(text);
}

} // namespace varn::frontend
