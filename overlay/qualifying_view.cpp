/*
 * Draws the large race captions and the result tables as quads appended to a gpu::Frame. The
 * constructor loads fonts, the car icon atlas and the texts once, and the const drawing methods
 * only read them. The caption methods choose a text and whether it shows, then end in
 * draw_caption, which either wraps it at spaces or squeezes it onto one line. Both kinds of
 * results end in draw_result_table, race results after conversion to a ResultTable. Text is
 * measured and drawn in upper case alike, since centring depends on the two agreeing.
 */
#include "overlay/qualifying_view.hpp"

#include "data/bfp_archive.hpp"
#include "data/image_decode.hpp"
#include "gpu/texture_upload.hpp"
#include "overlay/hud_atlas_cells.hpp"
#include "text/game_text.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace varn::race {
namespace {

constexpr std::uint32_t glyph_colour = 0xffc8c8c8u;

// Upper-cased, kerned width in `font` with `extra` per character.
int text_width(frontend::Font const& font, std::string_view text, int extra)
{
    // Clamped because the font's width is 64 bits wide and the cast to int could otherwise change
    // its value.
    std::int64_t const width = font.kerned_width(upper_text(text), extra);
    return static_cast<int>(std::clamp<std::int64_t>(width, -0x7fffffff, 0x7fffffff));
}

// Draws `text` upper-cased from pen x at canvas row y.
void draw_text(gpu::Frame& frame, CanvasPlacement const& canvas, frontend::Font const& font,
               SDL_GPUTexture* texture, bool mega, std::string_view text, std::int64_t pen, std::int64_t y,
               int extra)
{
    add_canvas_text(frame, canvas, font, texture, mega, upper_text(text), static_cast<float>(pen),
                    static_cast<float>(y), 1.0f, extra, glyph_colour);
}

std::string time_text(char const* sign, std::uint32_t ms)
{
    char text[40];
    // Hundredths are cut off, not rounded, and minutes do not roll over into hours: 83456 gives
    // "1:23.45" and 3600000 gives "60:00.00".
    std::snprintf(text, sizeof text, "%s%u:%02u.%02u", sign, ms / 60000, (ms / 1000) % 60, (ms % 1000) / 10);
    return text;
}

// The text with its first "%d" replaced by `value`; npos when there is none.
std::size_t placeholder(std::string const& text)
{
    // Gives only the position; draw_race_finish_caption puts the number in.
    return text.find("%d");
}

} // namespace

bool target_caption_visible(unsigned position, unsigned target, std::uint64_t elapsed_ms)
{
    // With target at least 18, target - 3 below cannot wrap around and lies well above the hidden
    // positions 0..4. For target = 18, positions 5..14 show steadily and 15..17 blink.
    if (target <= std::max(position, 17u)) {
        throw std::runtime_error("Qualifying caption requires an original POINTS target");
    }
    if (position < target - 3) {
        return position > 4;
    }
    return elapsed_ms % 1000 <= 659;
}

QualifyingView::QualifyingView(AssetStore const& assets, gpu::Renderer& renderer, unsigned language,
                               bool mega, std::filesystem::path const& font_override_dir)
{
    // Checked before any loading, and fonts_ is assigned in the body rather than initialised, so a
    // bad language is reported ahead of font and archive errors.
    if (language > 4) {
        throw std::runtime_error("Qualifying view requires original language0..4");
    }
    fonts_ = load_overlay_fonts(assets, renderer, mega, font_override_dir);
    BfpArchive const archive = assets.archive("data/image640.bfp");
    icons_ = decode_bmp(archive.member(language == 0 ? 33 : 32).bytes(), {});
    icon_texture_ = gpu::upload_surface(renderer, icons_.get(), true, false);
    // Checked once here, so draw_result_table can turn these cells into texture coordinates
    // without testing them against the atlas again.
    for (AtlasRect const& r : car_icon_cells) {
        if (r.x + r.w > icons_->w || r.y + r.h > icons_->h) {
            throw std::runtime_error("Qualifying car icon exceeds its original atlas");
        }
    }
    auto const text = frontend::read_game_text(assets, language, frontend::result_text);
    status_ = text.at(3);
    // Texts 14..16 are the captions of places 1..3; text 17 serves all later places and needs a
    // "%d".
    for (std::size_t place = 0; place < 4; ++place) {
        finish_captions_[place] = text.at(14 + static_cast<std::uint32_t>(place));
    }
    target_ = text.at(50);
    final_status_ = text.at(51);
    title_ = text.at(52);
    qualifying_title_ = text.at(53);
    race_title_ = text.at(56);
}

int QualifyingView::caption_width(std::string_view text, int extra) const
{
    return text_width(fonts_.caption, text, extra);
}

int QualifyingView::title_spacing(std::string_view title) const
{
    int extra = 0;
    // The loop also ends at -32 without a fit, hence the second measurement below. A title of ten
    // characters 660 wide measures 650, 640 and 630 at -1, -2 and -3; 640 is still too wide, so -3
    // is returned.
    while (caption_width(title, extra) >= 640 && extra > -32) {
        --extra;
    }
    if (caption_width(title, extra) >= 640) {
        throw std::runtime_error("Qualifying title cannot fit the authored canvas");
    }
    return extra;
}

void QualifyingView::draw_caption(gpu::Frame& frame, std::string_view text, bool wrap, unsigned width,
                                  unsigned height) const
{
    if (width == 0 || height == 0) {
        return;
    }
    std::vector<std::string_view> lines;
    if (wrap) {
        std::string_view rest = text;
        // Each round cuts at the last space whose preceding text fits and drops that space. All
        // lines are found before drawing starts, so a word that is too wide throws with no quad of
        // this caption added.
        while (caption_width(rest) >= 640) {
            std::size_t line = std::string_view::npos;
            for (std::size_t space = rest.find(' '); space != std::string_view::npos;
                 space = rest.find(' ', space + 1)) {
                if (caption_width(rest.substr(0, space)) >= 640) {
                    break;
                }
                line = space;
            }
            if (line == std::string_view::npos) {
                throw std::runtime_error("Original qualifying caption word exceeds its authored canvas");
            }
            lines.push_back(rest.substr(0, line));
            rest.remove_prefix(line + 1);
        }
        lines.push_back(rest);
    } else {
        lines.push_back(text);
    }
    CanvasPlacement const canvas = canvas_placement(width, height);
    std::int64_t y = 103;
    for (std::string_view const line : lines) {
        // Wrapped lines already fit and keep normal spacing. The same extra must go into the width
        // and the drawing, or a squeezed title would sit off centre.
        int const extra = wrap ? 0 : title_spacing(line);
        int const w = caption_width(line, extra);
        draw_text(frame, canvas, fonts_.caption, fonts_.caption_texture.get(), fonts_.mega, line, 320 - w / 2,
                  y, extra);
        y += fonts_.caption.cell_height() + 3;
    }
}

void QualifyingView::draw_title(gpu::Frame& frame, unsigned width, unsigned height) const
{
    draw_caption(frame, title_, false, width, height);
}

void QualifyingView::draw_status_caption(gpu::Frame& frame, bool final, std::uint64_t elapsed_ms,
                                         unsigned width, unsigned height) const
{
    if (final) {
        draw_caption(frame, final_status_, true, width, height);
    } else if (elapsed_ms % 1000 <= 659) {
        draw_caption(frame, status_, true, width, height);
    }
}

void QualifyingView::draw_target_caption(gpu::Frame& frame, RaceMode kind, unsigned position, unsigned target,
                                         std::uint64_t elapsed_ms, unsigned width, unsigned height) const
{
    // The target check runs before draw_caption looks at the size, so a bad target throws even for
    // a zero width or height.
    if (target_caption_visible(position, target, elapsed_ms)) {
        draw_target_text(frame, kind, width, height);
    }
}

void QualifyingView::draw_target_text(gpu::Frame& frame, RaceMode kind, unsigned width, unsigned height) const
{
    draw_caption(frame, kind == RaceMode::time_trial ? final_status_ : target_, true, width, height);
}

void QualifyingView::draw_race_finish_caption(gpu::Frame& frame, unsigned place, unsigned width,
                                              unsigned height) const
{
    if (place < 1 || place > 16) {
        throw std::runtime_error("Race finish caption requires actual position1..16");
    }
    if (place <= 3) {
        draw_caption(frame, finish_captions_[place - 1], false, width, height);
        return;
    }
    std::string const& text = finish_captions_[3];
    std::size_t const at = placeholder(text);
    if (at == std::string::npos) {
        throw std::runtime_error("Original race finish caption lacks its rank placeholder");
    }
    // Skips the two characters of "%d": "A%dB" with place 7 becomes "A7B". The joined string is a
    // temporary that lives until draw_caption returns, long enough for the views taken of it
    // there.
    draw_caption(frame, text.substr(0, at) + std::to_string(place) + text.substr(at + 2), false, width,
                 height);
}

void QualifyingView::draw_qualifying_results(gpu::Frame& frame, ResultTable const& table, unsigned width,
                                             unsigned height) const
{
    draw_result_table(frame, table, false, width, height, 16);
}

void QualifyingView::draw_race_results(gpu::Frame& frame, RaceResults const& results, unsigned width,
                                       unsigned height) const
{
    ResultTable table;
    // Copies all sixteen rows, used or not; actor_count then limits how many are checked and
    // drawn, and a count of 0 or above 16 throws in draw_result_table.
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        RaceResultRow const& row = results.rows[i];
        table.rows[i] = {row.actor, row.car, row.finish_ms, row.driver_name};
    }
    draw_result_table(frame, table, true, width, height, results.actor_count);
}

void QualifyingView::draw_result_table(gpu::Frame& frame, ResultTable const& table, bool race, unsigned width,
                                       unsigned height, unsigned rows) const
{
    if (rows < 1 || rows > 16) {
        throw std::runtime_error("Result table requires 1..16 drivers");
    }
    if (width == 0 || height == 0) {
        return;
    }
    CanvasPlacement const canvas = canvas_placement(width, height);
    frontend::Font const& caption = fonts_.caption;
    frontend::Font const& small = fonts_.small;
    std::int64_t const f0 = canvas_row_fraction(caption.cell_height() + 31);
    // One slot more than there are rows, as entry `rows` marks the lower end of the table. Each
    // step goes through the whole canvas row in top[i], so a row's rounding carries into the next
    // and a single multiplication could land on other pixels.
    std::array<std::int64_t, 17> fraction{};
    std::array<std::int64_t, 17> top{};
    fraction[0] = f0 + 2621;
    for (unsigned i = 0; i <= rows; ++i) {
        top[i] = fraction_canvas_row(fraction[i]);
        if (i < rows) {
            fraction[i + 1] = canvas_row_fraction(top[i] + small.cell_height() + 3) - 983;
        }
    }
    // In fractions the panel begins 1310 above the first row and ends at fraction[rows]: f0 + 1311
    // plus the height adds up to exactly that, so the panel follows the row count.
    add_canvas_panel(frame, canvas, 63.0f, static_cast<float>(fraction_canvas_row(f0 + 1311)), 511.0f,
                     static_cast<float>(fraction_canvas_row(fraction[rows] - fraction[0] + 1310)),
                     canvas_panel_colour);

    std::string const& title = race ? race_title_ : qualifying_title_;
    int const extra = title_spacing(title);
    draw_text(frame, canvas, caption, fonts_.caption_texture.get(), fonts_.mega, title,
              320 - caption_width(title, extra) / 2, 28, extra);

    SDL_GPUTexture* const small_texture = fonts_.small_texture.get();
    for (unsigned i = 0; i < rows; ++i) {
        ResultRow const& row = table.rows[i];
        // The car number must be tested before it indexes car_icon_cells. Only qualifying times
        // are limited, to one hour. Rows are tested as they are reached, so a bad one throws after
        // the panel, title and earlier rows are in the frame.
        if (row.car > 9 || row.driver_name.size() > 15 || (!race && row.time_ms > 3'600'000)) {
            throw std::runtime_error("Qualifying result row exceeds its original record bounds");
        }
        std::int64_t const y = top[i];
        draw_text(frame, canvas, small, small_texture, fonts_.mega, std::to_string(i + 1), 89, y, 0);

        AtlasRect const icon = car_icon_cells[row.car];
        gpu::TextureBinding binding;
        binding.texture = icon_texture_.get();
        binding.alpha_test = 1;
        binding.clamp = 1;
        binding.depth_write = 1;
        binding.indexed_point = SDL_ISPIXELFORMAT_INDEXED(icons_->format) ? 1 : 0;
        // add_quad gets drawable pixels, unlike the text helper, so scale and offset are applied
        // here. The icon is centred on column 166 and 14 rows below the row's top.
        float const s = canvas.scale;
        float const x0 = static_cast<float>(166 - icon.w / 2);
        float const y0 = static_cast<float>(y + 14 - icon.h / 2);
        frame.add_quad(0xffffffffu, 0xff000000u, x0 * s + canvas.x, y0 * s + canvas.y,
                       static_cast<float>(icon.w) * s, static_cast<float>(icon.h) * s, 0.5f, binding);
        // Maps the quad's texture coordinates from the whole atlas to the icon's cell. This relies
        // on add_quad having just appended its four vertices at the end. For a cell at x 64, 32
        // wide, in a 256 wide atlas, u = 0 becomes 0.25 and u = 1 becomes 0.375.
        for (std::size_t corner = frame.vertices.size() - 4; corner < frame.vertices.size(); ++corner) {
            gpu::Vertex& vertex = frame.vertices[corner];
            vertex.u = (vertex.u * static_cast<float>(icon.w) + static_cast<float>(icon.x)) /
                       static_cast<float>(icons_->w);
            vertex.v = (vertex.v * static_cast<float>(icon.h) + static_cast<float>(icon.y)) /
                       static_cast<float>(icons_->h);
        }

        draw_text(frame, canvas, small, small_texture, fonts_.mega, row.driver_name, 204, y, 0);
        bool const leader = !race || i == 0;
        // Qualifying rows and the race's first row show their full time, later race rows the gap
        // to the first: 301250 against 300000 shows as "+0:01.25". The min turns a time below the
        // first row's into a gap of 0 instead of letting the unsigned subtraction wrap.
        std::uint32_t const shown =
            leader ? row.time_ms : row.time_ms - std::min(row.time_ms, table.rows[0].time_ms);
        // The race's first time has no "+" and starts 12 pixels further right than the gaps below
        // it.
        draw_text(frame, canvas, small, small_texture, fonts_.mega, time_text(leader ? "" : "+", shown),
                  race && i == 0 ? 447 : 435, y, 0);
    }
}

} // namespace varn::race
