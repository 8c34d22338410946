/*
 * Builds the page of whichever menu screen the controller is on. build_menu makes a short-lived
 * Builder, which picks the page method by screen; that method usually copies the page for the
 * language from the labels and then overwrites rows, arrows and status from the controller's
 * state. Some pages are put together from scratch and borrow single rows or titles from other
 * label pages. Labels and controller are only read, so a page is a snapshot and has to be built
 * again after the state changes. Rows are addressed by fixed index, so their order in the label
 * pages matters here.
 */
#include "frontend/model/menu_builder.hpp"

#include "data/graphics_detail.hpp"
#include "frontend/model/binding_text.hpp"
#include "frontend/model/controller_view.hpp"
#include "frontend/model/label_characters.hpp"
#include "frontend/model/menu_builder_texts.hpp"
#include "frontend/model/player_codes.hpp"
#include "text/ascii_case.hpp"

#include <numeric>
#include <stdexcept>

namespace varn::frontend {
namespace {

using menu_texts::PageTexts;

// The arguments may be temporaries such as number(...): they and the list behind the span live
// until the caller's full expression ends, and the returned string does not refer to them.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> arguments)
{
    return format_menu_label(pattern, std::span<std::string_view const>(arguments.begin(), arguments.size()));
}

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// The initializer is positional, so a change in the order of MenuRow's fields changes what the
// three flags mean without a compile error. Callers adjust left_arrow, right_arrow or value
// afterwards where the defaults do not fit.
MenuRow value_row(std::string label, std::string_view help, std::int32_t id)
{
    return MenuRow{std::move(label), std::string(help), id, true, true, true, {}};
}

// The display name of a device as the binding screens print names.
std::string device_label(std::string const& name)
{
    // Letters are raised to capitals first, and each run of spaces or unprintable characters
    // shrinks to one space, with none at the start: "  usb   pad " becomes "USB PAD".
    std::string label;
    for (char c : name) {
        c = varn::frontend::ascii_upper(c);
        // A space is sent to the other branch even if it counts as a label character, since only
        // that branch prevents leading and doubled spaces.
        if (is_label_character(c) && c != ' ') {
            label.push_back(c);
        } else if (!label.empty() && label.back() != ' ') {
            label.push_back(' ');
        }
    }
    // Removing one character is enough, because the loop never adds two spaces in a row.
    if (!label.empty() && label.back() == ' ') {
        label.pop_back();
    }
    // A name with no printable character would leave the row blank, so a general word takes its
    // place.
    return label.empty() ? "GAMEPAD" : label;
}

// Distinguishes the three forms of the device setting: the word "auto", an empty string, and
// anything else, which names a particular device. controller_options makes the same distinction
// for the row's label.
std::int32_t device_icon(std::string const& device)
{
    return device == "auto" ? 20 : device.empty() ? 51 : 21;
}

// Holds references to the labels and the controller, so it must not outlive them; build_menu uses
// it as a temporary within one statement.
class Builder {
  public:
    Builder(MenuLabels const& labels, ControllerView const& controller)
        : labels_{labels}, c_{controller}, language_{controller.language()}
    {
        // Every table below is indexed with language_ directly, so the range is checked once here.
        // Unlike the linkup texts, which clamp, a language of 5 throws.
        if (language_ > 4) {
            throw std::logic_error("Invalid frontend language");
        }
        texts_ = &menu_texts::page_texts()[language_];
    }

    MenuPage build()
    {
        // Screens that share a method are told apart again inside it by c_.screen(). A new Screen
        // value with a generic menu needs a case here, or building its page throws.
        switch (c_.screen()) {
        case Screen::language:
            return labels_.page(MenuPageKind::language, language_);
        case Screen::main_menu:
            return main_menu();
        case Screen::settings:
            return settings();
        case Screen::sound_options:
            return sound();
        case Screen::graphics_options:
            return graphics();
        case Screen::controller_players:
            return controller_players();
        case Screen::controller_options:
        case Screen::controller_native_options:
            return controller_options();
        case Screen::controller_auto_configure:
            return auto_configure();
        case Screen::controller_keyboard_bindings:
        case Screen::controller_gamepad_bindings:
            return bindings();
        case Screen::extras:
            return extras();
        case Screen::extras_unlocks:
        case Screen::extras_camera:
        case Screen::extras_effects:
        case Screen::extras_racing:
            return extras_page();
        case Screen::race_menu:
            return race_menu();
        case Screen::network_linkup:
            // The linkup page is left to the controller, which is handed the whole linkup table
            // and not just the record of the current language.
            return c_.build_linkup_page(labels_.linkup);
        case Screen::network_options:
            return network_options();
        case Screen::single_options:
            return single_options();
        case Screen::time_trial_options:
            return time_trial_options();
        case Screen::championship_menu:
            return championship_menu();
        case Screen::championship_options:
            return championship_options();
        case Screen::championship_load_slots:
        case Screen::championship_save_slots:
            return slots();
        case Screen::championship_save_prompt:
        case Screen::championship_save_overwrite:
            return save_question();
        case Screen::championship_save_feedback:
            return save_feedback();
        case Screen::difficulty:
            return labels_.page(MenuPageKind::difficulty, language_);
        default:
            throw std::logic_error("Frontend screen has no generic menu");
        }
    }

  private:
    RaceOptionTexts const& race() const { return labels_.race_options[language_]; }
    ChampionshipTexts const& championship() const { return labels_.championship[language_]; }
    ControllerTexts const& controller() const { return labels_.controller[language_]; }
    // Race texts 4 and 5 are the yes and no words; save_question uses the same two as its answers.
    std::string yes_no(bool value) const { return race()[value ? 4 : 5]; }

    // The six weather names are race texts 8 to 13, so weather 2 reads text 10. A larger value
    // would pick an unrelated text or run past the table, hence the throw.
    std::string checked_weather() const
    {
        std::uint32_t const weather = c_.race_setup().weather;
        if (weather > 5) {
            throw std::out_of_range("Weather is outside 0..5");
        }
        return race()[8 + weather];
    }

    MenuPage main_menu()
    {
        MenuPage page = labels_.page(MenuPageKind::main_menu, language_);
        MenuRow extras{"EXTRAS", std::string(texts_->extras_hint), 256, false, true, true, {}};
        // EXTRAS goes in at index 3, or at the end of a shorter page, since an insert position
        // past the end is undefined. Rows from index 3 on move down by one, so their index here
        // differs from that in the label page.
        page.rows.insert(page.rows.begin() +
                             std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(page.rows.size())),
                         std::move(extras));
        return page;
    }

    MenuPage settings()
    {
        MenuPage page = labels_.page(MenuPageKind::settings, language_);
        // The error text itself is not shown; it only decides whether the translated message
        // appears. The other pages treat their error strings in the same way.
        if (!c_.settings_error().empty()) {
            page.status = texts_->settings_sound_retry;
        }
        return page;
    }

    MenuPage sound()
    {
        MenuPage page = labels_.page(MenuPageKind::sound_options, language_);
        // Rows 0 to 3 are written by plain index below, so the count is checked first. The fifth
        // row keeps its text from the labels.
        if (page.rows.size() != 5) {
            throw std::logic_error("Invalid Sound Setup menu");
        }
        SoundTexts const& sound = labels_.sound[language_];
        audio::Settings const& audio = c_.draft_preferences().audio;
        std::uint32_t const volumes[2] = {audio.effects_volume, audio.music_volume};
        for (std::size_t i = 0; i < 2; ++i) {
            // The volume runs from 0 to 100 and is drawn in steps of ten: 70 is passed as level 7,
            // and 75 also gives 7.
            page.rows[i].label =
                format_sound_level(labels_, sound, sound[i], static_cast<int>(volumes[i] / 10));
            // An arrow disappears at the end of the range, so the row shows in which direction the
            // value can still move.
            page.rows[i].left_arrow = volumes[i] > 0;
            page.rows[i].right_arrow = volumes[i] < 100;
        }
        // Sound texts 6 and 7 are the on and off words; controller_options borrows them for its
        // feedback row.
        page.rows[2].label = format(labels_.format_label_value, {sound[3], sound[audio.game_music ? 6 : 7]});
        page.rows[3].label = sound[audio.stereo_effects ? 5 : 4];
        // A failed save takes precedence over the saved message. Other pages with both messages
        // keep this order.
        if (!c_.settings_error().empty()) {
            page.status = texts_->save_failed;
        } else if (c_.settings_saved()) {
            page.status = texts_->saved;
        }
        return page;
    }

    // There is no label page to copy here. The title and the last row are taken from rows 1 and 3
    // of the settings page, where at() throws if that page is too short. The values come from the
    // draft preferences, so the page follows changes while they are being edited.
    MenuPage graphics()
    {
        auto const& g = texts_->graphics;
        Preferences const& draft = c_.draft_preferences();
        MenuPage page;
        page.title = labels_.page(MenuPageKind::settings, language_).rows.at(1).label;
        std::uint32_t const w = draft.video.width;
        std::uint32_t const h = draft.video.height;
        // The greatest common divisor is 0 only when both sizes are 0; using 1 then avoids a
        // division by zero. For 1920 by 1080 the divisor is 120 and the ratio 16:9.
        std::uint32_t const divisor = std::gcd(w, h) == 0 ? 1 : std::gcd(w, h);
        std::string ratio = number(w / divisor) + ":" + number(h / divisor);
        // 1280 by 800 reduces to 8:5, which is customarily written 16:10.
        if (w / divisor == 8 && h / divisor == 5) {
            ratio = "16:10";
        }
        MenuRow resolution = value_row(number(w) + "X" + number(h), g[7], 59);
        resolution.value = "(" + ratio + ")";
        page.rows.push_back(std::move(resolution));
        add_value_row(page, g[0], std::string(draft.video.fullscreen ? g[4] : g[5]), 257);
        add_value_row(page, g[1], std::string(draft.video.vsync ? g[4] : g[5]), 258);
        // A limit of 0 is shown as a word instead of a number.
        add_value_row(page, g[2],
                      draft.video.fps_limit == 0 ? std::string(g[6]) : number(draft.video.fps_limit), 259);
        page.add_row(std::string(g[3]), std::string(g[8]), 29);
        GraphicsTexts const& detail = labels_.graphics[language_];
        // Detail texts 0 to 4 are the level names and the ones after them are help and
        // split-screen texts, so a level of 5 would show a help text as the row's label.
        if (draft.graphics_detail > 4) {
            throw std::out_of_range("Graphics detail is outside 0..4");
        }
        page.rows.push_back(value_row(detail[draft.graphics_detail],
                                      is_mega(draft.graphics_detail) ? detail[6] : detail[5], 53));
        page.rows.push_back(value_row(detail[draft.split_vertical ? 8 : 7], detail[9], 6));
        page.add_row(labels_.page(MenuPageKind::settings, language_).rows.at(3).label, std::string(g[9]), 16);
        if (!c_.settings_error().empty()) {
            page.status = g[11];
        } else if (c_.settings_saved()) {
            page.status = g[10];
        }
        return page;
    }

    // Joins label and value as "label : value". Rows made here share the help text of the
    // resolution row.
    void add_value_row(MenuPage& page, std::string_view label, std::string value, std::int32_t id)
    {
        page.rows.push_back(value_row(std::string(label) + " : " + value, texts_->graphics[7], id));
    }

    MenuPage controller_players()
    {
        MenuPage page = labels_.page(MenuPageKind::controller_players, language_);
        Preferences const& draft = c_.draft_preferences();
        // A label page with fewer than two rows keeps its icons, as neither index may be touched
        // then.
        if (page.rows.size() >= 2) {
            page.rows[0].id = device_icon(draft.player_one.input_device);
            page.rows[1].id = device_icon(draft.player_two.input_device);
        }
        if (!c_.settings_error().empty()) {
            page.status = texts_->back_retries;
        }
        return page;
    }

    std::string player_title() const
    {
        // The controller counts players from 0 and the title from 1.
        return controller()[9] + " " + number(c_.controller_player() + 1) + " " + controller()[10];
    }

    // The part of the device setting before the colon tells the kind of device. The pages use it
    // to choose between the wheel and the gamepad texts.
    bool joystick_device() const
    {
        return c_.configured_player_input().input_device.starts_with("joystick:");
    }

    // Serves two screens. The native one replaces all rows but the last with dead zone, reset and
    // feedback; the ordinary one keeps the five label rows and fills in the device, configuration,
    // sensitivity and native options.
    MenuPage controller_options()
    {
        MenuPage page = labels_.page(MenuPageKind::controller_options, language_);
        InputProfile const& profile = c_.configured_player_input();
        bool const joystick = joystick_device();
        bool const native = c_.screen() == Screen::controller_native_options;
        page.title = player_title();
        if (native) {
            page.title += " - " + std::string(joystick ? texts_->wheel_options : texts_->gamepad_options);
            // The row has to be copied before clear() destroys it; it is put back as the last row
            // of the rebuilt list.
            MenuRow back = page.rows.at(4);
            page.rows.clear();
            MenuRow deadzone =
                value_row(std::string(texts_->deadzone) + " : " + number(profile.input_deadzone),
                          texts_->deadzone_help, 20);
            // The dead zone runs from 0 to 30, and each arrow is hidden at its own end.
            deadzone.left_arrow = profile.input_deadzone > 0;
            deadzone.right_arrow = profile.input_deadzone < 30;
            page.rows.push_back(std::move(deadzone));
            page.rows.push_back(value_row(std::string(texts_->reset), texts_->reset_help, 20));
            std::string const feedback = std::string(joystick ? texts_->force_feedback : texts_->vibration) +
                                         " : " + labels_.sound[language_][profile.input_rumble ? 6 : 7];
            page.rows.push_back(
                value_row(feedback, joystick ? texts_->wheel_feedback_help : texts_->vibration_help, 20));
            page.rows.push_back(std::move(back));
            return page;
        }
        std::string const& device = profile.input_device;
        // A reference into page.rows: adding or removing rows while it is in use could leave it
        // dangling, so the code below only edits existing rows.
        MenuRow& device_row = page.rows.at(0);
        device_row.label = device == "auto" ? std::string(texts_->automatic)
                           : device.empty() ? controller()[0]
                                            : device_label(c_.configured_device_name());
        device_row.id = device_icon(device);
        if (device == "auto") {
            device_row.help = texts_->together;
        }
        std::vector<std::string> const choices = c_.input_device_choices();
        // The empty setting counts as the first choice and choices.back() as the last. With no
        // choices listed the right arrow stays on.
        device_row.left_arrow = !device.empty();
        device_row.right_arrow = choices.empty() || device != choices.back();
        page.rows.at(1).label = texts_->configure;
        if (joystick) {
            page.rows.at(1).help = texts_->wheel_configure_help;
        }
        // Sensitivity is clamped to 1 to 3 and picks controller text 12, 13 or 14; a stored value
        // of 7 reads as 3 and shows text 14.
        page.rows.at(2).label = format(
            labels_.format_label_value,
            {controller()[3],
             controller().at(11 + static_cast<std::size_t>(std::clamp(profile.input_sensitivity, 1, 3)))});
        page.rows.at(3).label = joystick ? texts_->wheel_options : texts_->gamepad_options;
        page.rows.at(3).help = joystick ? texts_->wheel_native_help : texts_->pad_native_help;
        // Only a setting that names a particular device can be reported as disconnected; "auto"
        // and the empty setting cannot.
        bool const specific = !device.empty() && device != "auto";
        // One status line serves four messages, so the order is the priority: a failed save, a
        // completed save, a missing device, and last the hint for a configuration row that is not
        // available.
        if (!c_.settings_error().empty()) {
            page.status = texts_->back_retries;
        } else if (c_.settings_saved()) {
            page.status = texts_->saved;
        } else if (specific && !c_.configured_device_connected()) {
            page.status = texts_->disconnected;
        } else if (c_.selection() == 1 && !c_.item_available(1)) {
            page.status = texts_->select_gamepad;
        }
        return page;
    }

    MenuPage auto_configure()
    {
        MenuPage const& options = labels_.page(MenuPageKind::controller_options, language_);
        MenuPage page;
        page.title = player_title();
        page.add_row(controller()[1], controller()[5], 57);
        page.add_row(controller()[2], controller()[5], 21);
        // Borrows the last row of the controller options page; at() throws if that page has fewer
        // than five rows.
        page.rows.push_back(options.rows.at(4));
        if (!c_.settings_error().empty()) {
            page.status = texts_->back_retries;
        } else if (c_.selection() == 1 && !c_.configured_device_connected()) {
            page.status = texts_->connect_gamepad;
        }
        return page;
    }

    // Shows the nine bindings from the controller's edit copy, so a newly captured key is visible
    // as soon as that copy changes. Their names are controller texts 15 to 23, in the same order
    // as the bindings.
    MenuPage bindings()
    {
        MenuPage page;
        page.title = player_title();
        page.text_rows = true;
        for (std::size_t i = 0; i < 9; ++i) {
            page.add_row(controller()[15 + i] + " : " + binding_text(c_.binding_edit()[i]),
                         std::string(texts_->cancel), 0);
        }
        bool const keyboard = c_.screen() == Screen::controller_keyboard_bindings;
        // A duplicate binding replaces the usual instruction, which differs between keyboard,
        // joystick and gamepad.
        if (c_.binding_duplicate()) {
            page.status = texts_->binding_used;
        } else if (keyboard) {
            page.status = controller()[7];
        } else {
            page.status = joystick_device() ? std::string(texts_->move_axis) : controller()[8];
        }
        // The footer is there only while the controller waits for a key or button to bind.
        if (c_.binding_capture_waiting()) {
            page.footer = controller()[11];
        }
        return page;
    }

    MenuPage extras()
    {
        auto const& e = texts_->extras;
        MenuPage page;
        page.title = "EXTRAS";
        // Runs parallel to the group names in extras texts 5 to 8 and the help in 9 to 12.
        // extras_page takes its title from 5 + group, so the group numbers must keep this order.
        constexpr std::array<std::int32_t, 4> icons = {261, 260, 19, 3};
        for (std::size_t g = 0; g < 4; ++g) {
            page.add_row(std::string(e[5 + g]), std::string(e[9 + g]), icons[g]);
        }
        page.add_row(std::string(e[0]), std::string(e[4]), 16);
        if (!c_.extras_error().empty()) {
            page.status = e[3];
        }
        return page;
    }

    // Builds the list of one group from its codes, so a code added to the group gets a row by
    // itself once it has an entry in extras_options.
    MenuPage extras_page()
    {
        auto const& e = texts_->extras;
        std::uint32_t const group = extras_group(c_.screen());
        MenuPage page;
        page.title = e[5 + group];
        page.text_rows = true;
        for (std::int32_t code : extras_menu_codes(group)) {
            auto const& options = menu_texts::extras_options();
            auto const option =
                std::find_if(options.begin(), options.end(), [&](menu_texts::ExtrasOption const& o) {
                    return o.code == static_cast<std::uint64_t>(code);
                });
            // Without this check a code that has no entry would dereference the end iterator; the
            // exception names the table to be completed.
            if (option == options.end()) {
                throw std::logic_error("Missing Extras effect label");
            }
            // The state is read from the controller on every build, so a toggle shows up the next
            // time the page is built.
            bool const active = c_.extras().code_active(static_cast<std::uint32_t>(code));
            page.rows.push_back(
                value_row(std::string(option->name[language_]) + " : " + std::string(active ? e[1] : e[2]),
                          option->description[language_], 0));
        }
        page.add_row(std::string(e[0]), std::string(e[4]), 0);
        if (!c_.extras_error().empty()) {
            page.status = e[3];
        }
        return page;
    }

    MenuPage race_menu()
    {
        MenuPage page = labels_.page(MenuPageKind::race_menu, language_);
        // The additional row goes at the end, so the indices of the other rows are the same
        // whether or not it is available.
        if (c_.extras().special_championship_available()) {
            page.rows.push_back(labels_.showdown_row[language_]);
        }
        return page;
    }

    // Passes both race texts 1 and 2 along with the count, leaving the choice of wording to the
    // format function. Shared by the network and single race pages.
    std::string laps_label() const
    {
        return format(labels_.format_count_words, {number(c_.race_setup().laps), race()[1], race()[2]});
    }

    MenuPage network_options()
    {
        MenuPage page = labels_.page(MenuPageKind::network_options, language_);
        // Checked ahead of the row count, so an invalid weather throws even when the label page is
        // too short to show it.
        std::string const weather = checked_weather();
        LinkupTexts const& linkup = labels_.linkup[language_];
        if (page.rows.size() >= 4) {
            page.rows[0].label = laps_label();
            page.rows[1].label = weather;
            // Texts 13 and 14 of the linkup record are the car_boost and computer_cars roles of
            // linkup_text; renumbering those roles means changing the indices here and in
            // single_options.
            page.rows[2].label =
                format(labels_.format_label_value, {linkup.texts[13], yes_no(c_.race_setup().car_boost)});
            page.rows[3].label =
                format(labels_.format_label_value, {linkup.texts[14], yes_no(c_.linkup_computer_cars())});
        }
        return page;
    }

    MenuPage single_options()
    {
        MenuPage page = labels_.page(MenuPageKind::single_options, language_);
        RaceSetup const& setup = c_.race_setup();
        // Both conditions are checked before any row is written: four rows are set by plain index,
        // and the weather is added to 8 to find its name. The fifth row is left as it is.
        if (page.rows.size() != 5 || setup.weather > 5) {
            throw std::logic_error("Invalid single race menu state");
        }
        page.rows[0].label = format(labels_.format_label_number, {race()[0], number(setup.players)});
        page.rows[1].label = laps_label();
        // The third row depends on the number of players: one player gets the qualifying switch,
        // more get car boost.
        if (setup.players == 1) {
            page.rows[2].label = format(labels_.format_label_colon, {race()[3], yes_no(setup.qualifying)});
        } else {
            page.rows[2].label = format(labels_.format_label_value,
                                        {labels_.linkup[language_].texts[13], yes_no(setup.car_boost)});
            // The label page's help for this row belongs to the qualifying switch, so car boost
            // takes its help from the third row of the network options, where the same setting
            // stands.
            auto const& network = labels_.page(MenuPageKind::network_options, language_).rows;
            if (network.size() > 2) {
                page.rows[2].help = network[2].help;
            }
        }
        page.rows[3].label = format(labels_.format_label_value, {race()[6], race()[8 + setup.weather]});
        return page;
    }

    MenuPage time_trial_options()
    {
        MenuPage page = labels_.page(MenuPageKind::time_trial_options, language_);
        std::string const weather = checked_weather();
        if (page.rows.size() >= 2) {
            page.rows[0].label = format(labels_.format_label_value, {race()[6], weather});
            page.rows[1].label =
                format(labels_.format_label_value, {race()[7], yes_no(c_.race_setup().load_best_lap)});
        }
        return page;
    }

    MenuPage championship_menu()
    {
        MenuPage page = labels_.page(MenuPageKind::championship_menu, language_);
        if (!c_.championship_error().empty()) {
            page.status = championship()[championship_text::file_error];
        }
        return page;
    }

    MenuPage championship_options()
    {
        MenuPage page = labels_.page(MenuPageKind::championship_options, language_);
        // The only row that varies; the others come from the labels unchanged.
        if (!page.rows.empty()) {
            page.rows[0].label = championship()[c_.race_setup().full_championship ? 1 : 0];
        }
        return page;
    }

    // Builds both the load and the save list. The load page shows a single explanatory row when
    // there is nothing to load, while the save page lists every slot and ends with an additional
    // row.
    MenuPage slots()
    {
        using namespace championship_text;
        ChampionshipTexts const& t = championship();
        bool const load = c_.screen() == Screen::championship_load_slots;
        MenuRow const& load_row = labels_.page(MenuPageKind::championship_menu, language_).rows.at(1);
        ChampionshipSlots const& slots = c_.championship_slots();
        MenuPage page;
        page.text_rows = true;
        page.title = load ? load_row.label : t[save_slots];
        // A slot that could not be read shows its rows too: the player learns the save exists.
        bool const any = std::any_of(slots.begin(), slots.end(), [](ChampionshipSlot const& s) {
            return s.state.has_value() || !s.error.empty();
        });
        // On the save page empty slots are useful targets, so only the load page stops here.
        if (load && !any) {
            page.add_row(t[no_saved_games], load_row.help, 0);
            return page;
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            ChampionshipSlot const& slot = slots[i];
            std::string const slot_number = number(i + 1);
            std::string label;
            std::string help;
            if (slot.state) {
                // The name before :: is looked up among namespaces and types only, so the member
                // function race() does not get in the way of the namespace race.
                race::ChampionshipState const& state = *slot.state;
                // The remainder keeps the index within 0 to 15, and at() still throws if the
                // points table is shorter than that.
                std::string const points = number(state.points.at(state.player_actor % 16));
                label = slot_number + " " +
                        (load ? state.player_name
                              : format(t[slot_format],
                                       {slot_number, state.player_name, number(state.round + 1), points}));
                // Rounds hold two races each, so with both counted from 0, round 3 and race 1 give
                // 2 * 3 + 1 + 1 = 8. Widening round to 64 bits first keeps the doubling from
                // wrapping. The points text is written with its namespace because the local
                // variable points hides it.
                help = t[state.full_length ? full : short_] + " - " + t[round] + " " +
                       number(2 * std::uint64_t{state.round} + state.race + 1) + " - " +
                       t[championship_text::points] + " " + points;
            } else {
                label = slot_number + " " + (slot.error.empty() ? t[empty_slot] : t[file_error]);
                // An empty slot on the save page is a place to save to, not to load from.
                help = load ? t[load_slot_1 + i] : t[save_slots];
            }
            page.add_row(std::move(label), std::move(help), 0);
        }
        if (!load) {
            page.add_row(t[extra_row], t[extra_row], 16);
        }
        return page;
    }

    MenuPage save_question()
    {
        MenuPage page;
        // Both questions have the same two answers, so only the title tells a first save from an
        // overwrite.
        page.title = championship()[c_.screen() == Screen::championship_save_prompt
                                        ? championship_text::save_prompt
                                        : championship_text::save_overwrite];
        // Yes is row 0 and no is row 1; whatever reads the selection depends on this order.
        page.add_row(race()[4], {}, 0);
        page.add_row(race()[5], {}, 0);
        return page;
    }

    MenuPage save_feedback()
    {
        // The dialog painter draws no rows on this screen: the outcome is the title.
        MenuPage page;
        page.title = championship()[c_.save_feedback_active() ? championship_text::saved
                                                              : championship_text::not_saved];
        return page;
    }

    MenuLabels const& labels_;
    ControllerView const& c_;
    std::uint32_t language_;
    // Null until the constructor has checked the language, since forming the element's address
    // earlier could index past the table.
    PageTexts const* texts_ = nullptr;
};

} // namespace

// The page is built completely before it is assigned, so if building throws, out keeps its
// previous content.
void build_menu(MenuPage& out, MenuLabels const& labels, ControllerView const& controller)
{
    out = Builder(labels, controller).build();
}

} // namespace varn::frontend
