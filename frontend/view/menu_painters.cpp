/*
 * Paints the menu pages and the name entry screen onto the shared canvas, then uploads it. A page
 * is painted from its title down: the current screen and the page's flags pick one of four
 * layouts, the layout draws the body, and the selected row's help line closes the page. The lobby
 * layout writes its own help line, so it leaves by an early return. Drawing changes only the
 * canvas, so a throw before the upload sends nothing to the textures.
 */
#include "frontend/view/menu_painters.hpp"

#include "frontend/model/menu_rows.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "frontend/view/menu_artwork.hpp"
#include "frontend/view/painter_support.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace varn::frontend {
namespace {

constexpr int normal_colour = 40;
constexpr int value_colour = 97;

MenuRow const& first_row(MenuPage const& page)
{
    if (page.rows.empty()) {
        throw std::out_of_range("Frontend menu page has no rows");
    }
    return page.rows.front();
}

bool is_screen(ControllerView const& controller, Screen screen)
{
    return controller.screen() == screen;
}

// Shows only the status, one text picked by the selection, and the footer; the rows themselves are
// not listed.
void binding_layout(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page)
{
    std::uint32_t const language = painter_language(controller);
    std::uint64_t const selection = controller.selection();
    // The test comes before the lookup: selections 0..8 read controller texts 15..23, and a larger
    // one would run past that group.
    if (selection > 8) {
        throw std::out_of_range("Binding screen selection must be 0..8");
    }
    Canvas& canvas = r.canvas;
    canvas.fit_text(page.status, 2, 2, 41, 599, 120, normal_colour, true, false);
    canvas.fit_text(r.texts.menu_labels.controller[language][15 + selection], 2, 2, 41, 599, 150,
                    normal_colour, true, false);
    canvas.fit_text(page.footer, 2, 2, 41, 599, 360, value_colour, true, false);
}

void lobby_layout(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page)
{
    Canvas& canvas = r.canvas;
    MenuRow const& first = first_row(page);
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        MenuItem const& item = page.items[i];
        int const y = 82 + 28 * static_cast<int>(i);
        int const colour = item.ready ? value_colour : normal_colour;
        canvas.fit_text(item.name, 1, 2, 63, 236, y, colour, false, true);
        canvas.fit_text(item.car, 1, 2, 245, 366, y, colour, false, true);
        canvas.fit_text(item.tags, 2, 2, 375, 505, y + 2, colour, false, true);
        canvas.fit_text(item.ok, 1, 2, 525, 590, y, colour, false, true);
    }
    canvas.fit_text(page.footer, 1, 2, 73, 590, 315, value_colour, false, true);
    std::size_t const lines = std::min<std::size_t>(page.lines.size(), 6);
    for (std::size_t i = 0; i < lines; ++i) {
        int const step = 16 * static_cast<int>(i);
        // The first two lines stand at 302 and 318, the other four at 375, 391, 407 and 423, as i
        // keeps counting across the gap.
        int const y = i < 2 ? 302 + step : 343 + step;
        canvas.fit_text(page.lines[i], 2, 2, 41, 599, y, value_colour, true, true);
    }
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        int const y = 346 + 36 * static_cast<int>(i);
        bool const lit = controller.selection() == i && controller.item_available(i);
        canvas.fit_text(page.rows[i].label, 0, 1, 194, 599, y,
                        lit ? controller.selection_colour() : normal_colour, false, true);
    }
    canvas.fit_text(page.status, 2, 2, 41, 599, 411, value_colour, true, false);
    canvas.fit_text("ESC : " + first.help, 2, 2, 41, 599, 440, normal_colour, true, false);
}

void icon_layout(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page)
{
    // Called for its throw alone: with no rows per_page would be 0 and the remainder below would
    // divide by zero.
    first_row(page);
    Canvas& canvas = r.canvas;
    std::uint64_t const rows = page.rows.size();
    std::uint64_t const selection = controller.selection();
    std::uint64_t const per_page = std::min<std::uint64_t>(rows, 5);
    // The view moves in whole pages. With 12 rows and selection 7, first is 7 - 2 = 5 and end is
    // 10; selection 11 gives 10 and 12, a last page of two rows.
    std::uint64_t const first = selection - selection % per_page;
    std::uint64_t const end = std::min(first + per_page, rows);
    // Shown only when the rows need more than one page. For selection 11 of 12 rows it reads "3 /
    // 3": 11 / 5 + 1, and 12 rounded up to whole fives.
    if (per_page < rows) {
        std::string const indicator = std::to_string(selection / per_page + 1) + " / " +
                                      std::to_string((rows + per_page - 1) / per_page);
        canvas.fit_text(indicator, 2, 2, 520, 599, 75, normal_colour, false, true);
    }
    Screen const screen = controller.screen();
    bool const controller_screen = screen == Screen::controller_players ||
                                   screen == Screen::controller_options ||
                                   screen == Screen::controller_auto_configure;
    for (std::uint64_t m = first; m < end; ++m) {
        MenuRow const& row = page.rows[m];
        // The row count passed is per_page even on a short last page, so its rows stand where
        // those of a full page do.
        int const y = icon_menu_row_y(static_cast<int>(per_page), static_cast<int>(m - first));
        bool const selected = m == selection;
        bool lit = selected;
        bool unavailable = false;
        // Only the three controller screens ask for availability; on the others the selected row
        // is lit and no icon is crossed out.
        if (controller_screen) {
            lit = selected && controller.item_available(m);
            unavailable = !controller.item_available(m);
        }
        draw_menu_icon(r, static_cast<std::uint32_t>(row.id), 73, y, selected, unavailable);
        // m counts through all rows, not just the visible ones, so this picks rows 0..3 of
        // single_options whether or not they are marked as options.
        if (row.option || (screen == Screen::single_options && m < 4)) {
            draw_menu_arrow(r, "left", 47, y + 15, selected && row.left_arrow, true);
            draw_menu_arrow(r, "right", 164, y + 15, selected && row.right_arrow, true);
        }
        std::string const text = row.value.empty() ? row.label : row.label + " " + row.value;
        canvas.fit_text(text, 0, 1, 194, 599, y + 19, lit ? controller.selection_colour() : normal_colour,
                        false, true);
    }
    if (!page.status.empty()) {
        canvas.fit_text(page.status, 2, 2, 41, 599, 401, value_colour, true, false);
    }
}

void option_layout(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page)
{
    Canvas& canvas = r.canvas;
    bool const linkup = is_screen(controller, Screen::network_linkup);
    // No check for an empty page is made here: the loop draws nothing and paint_menu_page throws
    // at its selection test.
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        MenuRow const& row = page.rows[i];
        bool const lit = controller.selection() == i && controller.item_available(i);
        int const y = linkup ? 76 + 32 * static_cast<int>(i) : option_row_y(static_cast<int>(i));
        if (row.option) {
            draw_menu_arrow(r, "left", 53, y - 3, lit, true);
            draw_menu_arrow(r, "right", 563, y - 3, lit, true);
        }
        canvas.fit_text(row.label, 1, 2, 91, 549, y, lit ? controller.selection_colour() : normal_colour,
                        true, true);
    }
    canvas.fit_text(page.status, 2, 2, 41, 599, 401, value_colour, true, false);
}

void upload_canvas(FrontendResources::Impl& r)
{
    r.canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), false, false);
}

// The Extras save failure in the menu languages that have one; the others show the English line.
constexpr std::array<char const*, 5> extras_failure = {"COULD NOT SAVE EXTRAS", "ECHEC SAUVEGARDE EXTRAS",
                                                       "EXTRAS SPEICHERN FEHLGESCHLAGEN",
                                                       "COULD NOT SAVE EXTRAS", "COULD NOT SAVE EXTRAS"};

} // namespace

void paint_menu_page(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page)
{
    r.canvas.clear();
    r.canvas.fit_text(page.title, 3, 3, 41, 599, 24, -1, true, false);
    Screen const screen = controller.screen();
    if (screen == Screen::controller_keyboard_bindings || screen == Screen::controller_gamepad_bindings) {
        binding_layout(r, controller, page);
    } else if (page.item_rows) {
        // This layout has drawn help and status itself; returning here also skips the selection
        // test, so the selection may lie outside the rows.
        lobby_layout(r, controller, page);
        upload_canvas(r);
        return;
    } else if (!page.text_rows) {
        icon_layout(r, controller, page);
    } else {
        option_layout(r, controller, page);
    }
    // Guards the index below. It runs after the layout, so on a throw the canvas is partly drawn
    // but not uploaded.
    if (controller.selection() >= page.rows.size()) {
        throw std::out_of_range("Frontend menu selection is outside the page rows");
    }
    r.canvas.fit_text(page.rows[controller.selection()].help, 2, 2, 41, 599, 440, normal_colour, true, false);
    upload_canvas(r);
}

void paint_name_entry(FrontendResources::Impl& r, ControllerView const& controller)
{
    Canvas& canvas = r.canvas;
    canvas.clear();
    std::uint32_t const language = painter_language(controller);
    auto const& texts = r.texts.car_selection_labels.texts[language];
    RaceSetup const& setup = controller.race_setup();
    std::uint64_t const player = controller.selection_player();

    std::string title = texts[10];
    // The player number appears only with two players and is counted from 1: player 1 reads " -
    // P2".
    if (setup.players == 2) {
        title += " - P" + std::to_string(player + 1);
    }
    canvas.fit_text(title, 3, 3, 41, 599, 24, -1, true, false);

    std::string const& prompt =
        setup.mode == race::RaceMode::linkup
            ? r.texts.menu_labels.linkup[language].texts[controller.linkup_hosting() ? 11 : 12]
            : texts[11];
    canvas.fit_text(prompt, 0, 0, 41, 599, 161, normal_colour, true, true);

    std::string const name(controller.player_name(player));
    canvas.fit_text(name, 0, 0, 0, 600, 219, value_colour, true, true);
    if (controller.name_cursor_visible()) {
        int const width = r.drawing.fonts[0].text_width(name, 0, 0);
        // Half the width, rounded up, is added to 301: a name 45 wide puts the cursor at 301 + 45
        // - 22 = 324, just past the end of a name centred on 300.
        canvas.blit_indexed(r.artwork.name_cursor.get(), 0, 0, 11, 25, 301 + width - width / 2, 215, true,
                            false);
    }
    // The error only decides whether the line is shown; the wording comes from the table, which
    // has one entry for each language 0..4 let through by painter_language.
    if (!controller.extras_error().empty()) {
        canvas.fit_text(extras_failure[language], 2, 2, 41, 599, 401, value_colour, true, false);
    }
    canvas.fit_text(texts[12], 2, 2, 41, 599, 440, normal_colour, true, false);
    upload_canvas(r);
}

} // namespace varn::frontend
