/*
 * Paints the time trial records, the championship records and the championship standings. Each
 * painter clears the canvas, reads the language through painter_language, draws headings and rows
 * from the controller's data, and ends with the upload, so a throw on the way uploads nothing.
 * Some text is given left and right limits through fit_text, while text placed at an exact x goes
 * through shadowed.
 */
#include "frontend/view/records_painters.hpp"

#include "frontend/model/lap_time.hpp"
#include "frontend/model/menu_labels.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "frontend/view/painter_support.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <string>

namespace varn::frontend {
namespace {

// The overview's texts among the championship labels: the race word and the headings of a
// season the player dropped out of (out) and of a completed one (complete).
constexpr std::size_t overview_race_text = 7;
constexpr std::size_t overview_out_text = 11;
constexpr std::size_t overview_complete_text = 13;

constexpr int heading_colour = 40;
constexpr int highlight_colour = 97;
constexpr int row_colour = 144;

// texts[0] is the title; the other three each run from their column to the next, so the fourth
// column is only the right-hand limit, as with 63..188, 188..333 and 333..599.
void headings(Canvas& canvas, std::array<std::string, 4> const& texts, std::array<int, 4> const& columns)
{
    canvas.fit_text(texts[0], 3, 3, 41, 599, 24, -1, true, false);
    for (std::size_t i = 0; i < 3; ++i) {
        canvas.fit_text(texts[i + 1], 0, 1, columns[i], columns[i + 1], 78, heading_colour, false, true);
    }
}

void shadowed(Canvas& canvas, Font const& font, std::string_view text, int x, int y, int colour, int offset)
{
    canvas.draw_text(font, text, x, y, colour, 0, true, offset);
}

int glyph_width(Font const& font, char c)
{
    // A missing glyph would leave the time cells without a width, so it is an error instead of a
    // zero.
    FontGlyph const* glyph = font.glyph(c);
    if (glyph == nullptr) {
        throw std::runtime_error("Time Trial records need the glyphs '0' and ':' in menu font 0");
    }
    return glyph->width;
}

} // namespace

void paint_time_trial_records(FrontendResources::Impl& r, ControllerView const& controller)
{
    Canvas& canvas = r.canvas;
    canvas.clear();
    std::uint32_t const language = painter_language(controller);
    RecordLabels const& labels = r.texts.record_labels;
    headings(canvas, labels.time_trial_headings[language], {63, 188, 333, 599});

    TrackRecords const& records = shown_time_trial_records(r.texts.default_records, controller);
    bool const bonus_track =
        extras_for_race_mode(controller.extras(), controller.race_setup().mode).track_available(9);
    Font const& font = r.drawing.fonts[0];
    // Times are set in fixed cells, so digits stand in columns down the page even when their
    // glyphs differ in width.
    int const colon_cell = glyph_width(font, ':') + font.letter_spacing();
    int const digit_cell = glyph_width(font, '0') + font.letter_spacing();
    for (std::uint64_t i = 0; i < 5; ++i) {
        // The selection is the page: page 1 shows tracks 5..9. Page 2 would start at track 10,
        // where at() throws.
        std::uint64_t const t = i + 5 * controller.selection();
        TrackRecord const& record = records.at(t);
        // A hidden track leaves its slot, the last on page 1, empty; the other rows do not move.
        if (t == 9 && !bonus_track) {
            continue;
        }
        // Each slot is two text lines and 21 high: a cell height of 12 gives 45, so the third row
        // has offset 90 and y 214.
        int const offset = static_cast<int>(i) * (2 * font.cell_height() + 21);
        int const y = offset + 124;
        // The highlight names a track, not a slot, so it appears only on the page holding that
        // track.
        int const colour = controller.record_highlight() && *controller.record_highlight() == t
                               ? highlight_colour
                               : row_colour;
        shadowed(canvas, font, labels.track_names.at(t), 63, y, colour, 2);
        canvas.fit_text(record.driver, 0, 1, 333, 599, y, colour, false, true);

        std::string const time = format_lap_time(record.time_ms);
        int cell_x = 188;
        for (char const c : time) {
            int const cell = c == ':' || c == '.' ? colon_cell : digit_cell;
            std::string_view const character(&c, 1);
            int const width = font.text_width(character, 0, 0);
            // Centres the glyph in its cell: a width of 9 in a cell of 14 starts 7 - 4 = 3 to the
            // right.
            shadowed(canvas, font, character, cell_x + cell / 2 - width / 2, y, colour, 2);
            cell_x += cell;
        }
        if (!record.code.empty()) {
            shadowed(canvas, r.drawing.fonts[2], record.code, 188, offset + 142, highlight_colour, 1);
        }
        BadgeRect const& badge = labels.car_badges.at(record.car);
        // The badge is centred in a 48 wide space starting at 551: a width of 30 gives 9 + 551 =
        // 560.
        canvas.blit_indexed(r.artwork.records_picture.get(), badge.x, badge.y, badge.width, badge.height,
                            (48 - badge.width) / 2 + 551, y, true, false);
    }
    r.canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), false, false);
}

void paint_championship_records(FrontendResources::Impl& r, ControllerView const& controller)
{
    Canvas& canvas = r.canvas;
    canvas.clear();
    std::uint32_t const language = painter_language(controller);
    headings(canvas, r.texts.record_labels.championship_headings[language], {63, 283, 431, 599});
    // Without records the headings stay alone on the screen; the error line further down does not
    // depend on the rows.
    if (race::ChampionshipRecords const* rows = held_championship_records(controller)) {
        Font const& font = r.drawing.fonts[0];
        for (std::size_t k = 0; k < rows->size(); ++k) {
            race::ChampionshipRecord const& row = (*rows)[k];
            int const y = 122 + static_cast<int>(k) * (font.cell_height() + 17);
            int const colour = k == 0 ? controller.records_highlight_colour() : row_colour;
            canvas.fit_text(row.driver, 0, 1, 63, 283, y, colour, false, true);
            shadowed(canvas, font, std::to_string(row.points), 283, y, colour, 2);
            shadowed(canvas, font, std::to_string(row.round), 431, y, colour, 2);
            for (std::size_t a = 0; a < 4; ++a) {
                // The award is the index of its badge; at() throws on one beyond the table. The
                // four badges stand at 513, 530, 547 and 564.
                SDL_Surface const* badge = r.artwork.award_badges.at(row.awards[a]).get();
                canvas.blit_indexed(badge, 0, 0, 16, 16, 513 + 17 * static_cast<int>(a), y, true, false);
            }
        }
    }
    if (!controller.championship_records_error().empty()) {
        canvas.fit_text(r.texts.menu_labels.championship[language][championship_text::file_error], 2, 2, 41,
                        599, 440, heading_colour, true, true);
    }
    r.canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), false, false);
}

void paint_championship_overview(FrontendResources::Impl& r, ControllerView const& controller)
{
    Canvas& canvas = r.canvas;
    canvas.clear();
    std::uint32_t const language = painter_language(controller);
    // value() throws when no championship is held, before anything but the clearing is drawn.
    race::ChampionshipState const& state = controller.championship().value();
    ChampionshipTexts const& texts = r.texts.menu_labels.championship[language];

    canvas.fit_text(texts[state.full_length ? championship_text::full_championship
                                            : championship_text::short_championship],
                    3, 3, 41, 599, 24, -1, true, false);
    if (state.phase == race::ChampionshipPhase::complete || state.phase == race::ChampionshipPhase::out) {
        canvas.fit_text(texts[state.phase == race::ChampionshipPhase::complete ? overview_complete_text
                                                                               : overview_out_text],
                        4, 4, 41, 599, 74, highlight_colour, true, true);
    } else {
        // Round and race are stored from 0: round 0 and race 2 read as 1 / 12 and 3.
        std::string const heading = texts[championship_text::round] + " " + std::to_string(state.round + 1) +
                                    " / 12   " + texts[overview_race_text] + " " +
                                    std::to_string(state.race + 1);
        canvas.fit_text(heading, 1, 2, 41, 599, 74, highlight_colour, true, true);
    }
    canvas.fit_text(texts[championship_text::player], 1, 2, 105, 449, 111, heading_colour, false, true);
    canvas.fit_text(texts[championship_text::points], 1, 2, 453, 550, 111, heading_colour, false, true);

    std::array<std::uint32_t, 16> order{};
    std::iota(order.begin(), order.end(), 0u);
    // Sorts actor numbers, leaving the state as it is. Equal points keep actor order: points 10,
    // 30, 30 for actors 0, 1, 2 give 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&state](std::uint32_t a, std::uint32_t b) {
        return state.points[a] > state.points[b];
    });
    std::uint64_t const page = controller.selection();
    // Must come before the loop, which indexes order without a check: page 1 reads places 8..15 of
    // the 16.
    if (page > 1) {
        throw std::out_of_range("Championship overview page must be 0 or 1");
    }
    for (std::uint32_t k = 0; k < 8; ++k) {
        std::uint32_t const p = static_cast<std::uint32_t>(8 * page) + k;
        std::uint32_t const actor = order[p];
        int const y = 147 + 28 * static_cast<int>(k);
        bool const player = actor == state.player_actor;
        int const colour = player ? highlight_colour : row_colour;
        std::string const& name = player ? state.player_name : state.drivers[actor].name;
        canvas.fit_text(std::to_string(p + 1), 1, 2, 63, 100, y, colour, false, true);
        canvas.fit_text(to_upper_ascii(name), 1, 2, 105, 449, y, colour, false, true);
        canvas.fit_text(std::to_string(state.points[actor]), 1, 2, 453, 550, y, colour, false, true);
    }
    canvas.fit_text(std::to_string(page + 1) + " / 2", 2, 2, 510, 599, 389, heading_colour, false, true);
    if (!controller.championship_error().empty()) {
        canvas.fit_text(texts[championship_text::file_error], 2, 2, 41, 599, 410, highlight_colour, true,
                        false);
    }
    canvas.fit_text(texts[championship_text::continue_] + " / " + texts[championship_text::back], 2, 2, 41,
                    599, 440, heading_colour, true, false);
    r.canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), false, false);
}

} // namespace varn::frontend
