/*
 * Appends the pause overlay's panel and text quads to a gpu::Frame and only reads the menu. draw
 * chooses the path: a closed menu gives just the caption box, an open one its page and then the
 * notice box if there is a notice. Layout is worked out in 640x480 canvas pixels, partly through
 * integer screen fractions, and the CanvasPlacement handed along with the quads maps it to the
 * drawable. Lines are string_views, so each drawing method holds the strings behind them until its
 * last quad is added.
 */
#include "overlay/pause_view.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace varn::race {
namespace {

constexpr std::uint32_t lit = 0xffc8c8c8u;
constexpr std::uint32_t dim = 0xff323232u;

// Integer screen fractions of 640 columns (truncated), and back.
std::int64_t xfrac(std::int64_t x)
{
    // The dropped remainder can cost a pixel on the way back: 1 gives 65536 / 640 = 102, and
    // xpx(102) is 510 / 512 = 0. Multiples of 5 are exact, so 200 gives 20480 and returns as 200.
    return x * 65536 / 640;
}

std::int64_t xpx(std::int64_t f)
{
    std::int64_t const n = f * 5;
    // Rounds down on both sides of zero, where plain division would round negatives up: f = -1
    // gives n = -5 and -(516 / 512) = -1.
    return n >= 0 ? n / 512 : -((-n + 511) / 512);
}

// At most three lines whose width times `factor` is at most 592, broken before a space where
// one is found.
std::vector<std::string_view> break_lines(frontend::Font const& font, std::string_view text, float factor)
{
    std::vector<std::string_view> lines;
    std::vector<std::int64_t> prefix;
    while (!text.empty() && lines.size() < 3) {
        // Kerning looks one character back only, so the prefix widths add up in one pass.
        prefix.assign(1, 0);
        char previous = '\0';
        for (char const c : text) {
            prefix.push_back(prefix.back() + font.kerned_advance(c, previous));
            previous = c;
        }
        std::size_t const length = text.size();
        std::size_t n = length;
        // Stops at 1, so a character wider than the limit still makes a line and the outer loop
        // advances.
        while (n > 1 && static_cast<float>(prefix[n]) * factor > 592.0f) {
            --n;
        }
        std::size_t line = n;
        if (n < length) {
            // Starts at n itself, as a space right behind the last fitting character lets all n
            // stay: "AB CD" with n = 2 breaks at index 2 into "AB". Index 0 is left out because a
            // break there would make an empty line. Without a space the word is cut at n.
            for (std::size_t q = std::min(n, length - 1); q >= 1; --q) {
                if (text[q] == ' ') {
                    line = q;
                    break;
                }
            }
        }
        lines.push_back(text.substr(0, line));
        text.remove_prefix(line);
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
    }
    return lines;
}

} // namespace

std::vector<std::string_view> wrap_pause_text(frontend::Font const& font, std::string_view text)
{
    std::vector<std::string_view> lines;
    while (font.kerned_width(text) > 639) {
        std::size_t line = std::string_view::npos;
        for (std::size_t space = text.find(' '); space != std::string_view::npos;
             space = text.find(' ', space + 1)) {
            if (font.kerned_width(text.substr(0, space)) > 639) {
                break;
            }
            line = space;
        }
        if (line == std::string_view::npos) {
            throw std::runtime_error("Original pause word exceeds the authored canvas");
        }
        lines.push_back(text.substr(0, line));
        // Drops only the space broken at; unlike in break_lines, further spaces stay at the front
        // of the next line.
        text.remove_prefix(line + 1);
    }
    lines.push_back(text);
    return lines;
}

// Members are initialised in the order the class declares them, labels_ before fonts_, which puts
// the labels' errors first.
PauseView::PauseView(AssetStore const& assets, gpu::Renderer& renderer, unsigned language, bool mega,
                     std::filesystem::path const& font_override_dir)
    : labels_(assets, language), fonts_(load_overlay_fonts(assets, renderer, mega, font_override_dir))
{
}

void PauseView::draw(gpu::Frame& frame, PauseMenu const& menu, unsigned width, unsigned height,
                     std::string_view notice, std::string_view caption) const
{
    if (width == 0 || height == 0) {
        return;
    }
    if (!menu.is_open()) {
        draw_pause_caption(frame, width, height, caption);
        return;
    }
    CanvasPlacement const canvas = canvas_placement(width, height);
    draw_page(frame, canvas, menu);
    if (!notice.empty()) {
        draw_notice(frame, canvas, notice);
    }
}

void PauseView::draw_page(gpu::Frame& frame, CanvasPlacement const& canvas, PauseMenu const& menu) const
{
    frontend::Font const& caption = fonts_.caption;
    frontend::Font const& small = fonts_.small;
    // Text is fetched and wrapped before the first quad, so a word that is too wide throws with
    // nothing of the page in the frame. `page` owns the strings that title and items point into.
    PausePage const page = pause_page_text(labels_, menu);
    std::vector<std::string_view> const title = wrap_pause_text(caption, page.title);
    std::vector<std::vector<std::string_view>> items;
    items.reserve(page.items.size());
    for (std::string const& item : page.items) {
        items.push_back(wrap_pause_text(small, item));
    }
    std::int64_t widest = 0;
    for (std::string_view const line : title) {
        widest = std::max(widest, caption.kerned_width(line));
    }
    for (auto const& item : items) {
        for (std::string_view const line : item) {
            widest = std::max(widest, small.kerned_width(line));
        }
    }
    std::int64_t const h1 = caption.cell_height();
    std::int64_t const h2 = small.cell_height();
    std::int64_t const t = canvas_row_fraction((h1 + 3) * static_cast<std::int64_t>(title.size()) + 143);

    // half is the left edge of a panel widest + 40 wide and centred on 320; g is that width times
    // 65536. For widest = 200, half is 200, g / 640 is 24576, and the panel gets x 200 and width
    // 240.
    std::int64_t const half = (600 - widest) / 2;
    std::int64_t const g = (320 - half) * 131072;
    std::int64_t panel_x = 0;
    std::int64_t panel_width = 572;
    // The limit is 288 * 131072, so this branch needs half above 32, a widest line of at most 534.
    if (g < 37'749'120) {
        panel_x = xpx(xfrac(half));
        std::int64_t const w = xpx(g / 640);
        panel_width = w - w % 4;
    } else {
        // 29491 is the fraction of 288 pixels, taken from the centre: for widest = 600 this is 0 +
        // 32768 - 29491 = 3277, and xpx gives 32.
        panel_x = xpx(xfrac(half) + ((g / 640) >> 1) - 29491);
    }
    std::int64_t const n = static_cast<std::int64_t>(items.size());
    std::int64_t const h = fraction_canvas_row(1965 + 3932 * n);
    add_canvas_panel(frame, canvas, static_cast<float>(panel_x),
                     static_cast<float>(fraction_canvas_row(t + 656)), static_cast<float>(panel_width),
                     static_cast<float>(h - h % 4), canvas_panel_colour);

    for (std::size_t i = 0; i < title.size(); ++i) {
        std::int64_t const w = caption.kerned_width(title[i]);
        add_canvas_text(frame, canvas, caption, fonts_.caption_texture.get(), fonts_.mega, title[i],
                        static_cast<float>(320 - w / 2),
                        static_cast<float>((h1 + 3) * static_cast<std::int64_t>(i) + 143), 1.0f, 0, lit);
    }
    for (std::size_t j = 0; j < items.size(); ++j) {
        // Computed from t for each item instead of adding up whole rows, so rounding does not
        // build up down the list.
        std::int64_t const y = fraction_canvas_row(t + 1311 + 3932 * static_cast<std::int64_t>(j));
        std::uint32_t const colour = j == menu.selection() ? lit : dim;
        for (std::size_t k = 0; k < items[j].size(); ++k) {
            std::int64_t const w = small.kerned_width(items[j][k]);
            add_canvas_text(frame, canvas, small, fonts_.small_texture.get(), fonts_.mega, items[j][k],
                            static_cast<float>(320 - w / 2),
                            static_cast<float>(y + (h2 + 3) * static_cast<std::int64_t>(k)), 1.0f, 0, colour);
        }
    }
}

void PauseView::draw_notice(gpu::Frame& frame, CanvasPlacement const& canvas, std::string_view notice) const
{
    frontend::Font const& small = fonts_.small;
    std::string const text = upper_text(notice);
    std::vector<std::string_view> const lines = break_lines(small, text, 1.0f);
    std::int64_t const step = small.cell_height() + 3;
    // The box grows upwards from a fixed bottom edge at 478. With a cell height of 17, two lines
    // give c = 40: the panel starts at 426 and is 52 high, the text rows are 432 and 452.
    std::int64_t const c = static_cast<std::int64_t>(lines.size()) * step;
    add_canvas_panel(frame, canvas, 16.0f, static_cast<float>(466 - c), 608.0f, static_cast<float>(c + 12),
                     canvas_panel_colour);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::int64_t const w = small.kerned_width(lines[k]);
        add_canvas_text(frame, canvas, small, fonts_.small_texture.get(), fonts_.mega, lines[k],
                        static_cast<float>(320 - w / 2),
                        static_cast<float>(472 - c + static_cast<std::int64_t>(k) * step), 1.0f, 0, lit);
    }
}

void PauseView::draw_pause_caption(gpu::Frame& frame, unsigned width, unsigned height,
                                   std::string_view caption) const
{
    if (width == 0 || height == 0 || caption.empty()) {
        return;
    }
    CanvasPlacement const canvas = canvas_placement(width, height);
    frontend::Font const& small = fonts_.small;
    std::string const text = upper_text(caption);
    // Shrinks a tall font to 14 pixels but never enlarges one; the max keeps a zero cell height
    // out of the division. A cell height of 28 gives f = 0.5 and a step of 17, and break_lines
    // must get the same f to measure lines as they are drawn.
    float const f = std::min(14.0f / static_cast<float>(std::max(small.cell_height(), 1)), 1.0f);
    std::vector<std::string_view> const lines = break_lines(small, text, f);
    auto const step = static_cast<std::int64_t>(static_cast<float>(small.cell_height()) * f) + 3;
    add_canvas_panel(frame, canvas, 16.0f, 58.0f, 608.0f,
                     static_cast<float>(step * static_cast<std::int64_t>(lines.size()) + 12),
                     canvas_panel_colour);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        auto const w = static_cast<float>(small.kerned_width(lines[k]));
        add_canvas_text(frame, canvas, small, fonts_.small_texture.get(), fonts_.mega, lines[k],
                        320.0f - w * f / 2.0f, static_cast<float>(64 + static_cast<std::int64_t>(k) * step),
                        f, 0, lit);
    }
}

} // namespace varn::race
