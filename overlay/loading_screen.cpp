/*
 * Prepares the loading picture once and then assembles frames from it. The constructor chooses
 * between upgraded files and the game's own pictures, uploads the results and keeps the fonts and
 * finished text lines. The artwork has to be settled first, because the side backdrop is either
 * built from it or matched to its size. frame() reads the stored members without changing them,
 * and lays everything out in 640 x 480 canvas units whichever artwork was loaded.
 */
#include "overlay/loading_screen.hpp"

#include "data/bfp_archive.hpp"
#include "data/image_decode.hpp"
#include "data/ui_artwork.hpp"
#include "gpu/texture_upload.hpp"
#include "track/track_table.hpp"

#include <SDL3/SDL_error.h>
#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace varn::race {
namespace {

// Indexed by track number without a bounds check, so the constructor's track table lookup, which
// rejects tracks above 9, has to run before this is read.
constexpr std::array<std::string_view, 10> track_names{
    "donington",       "silverstone", "thruxton",  "brands-hatch", "oulton-park",
    "donington-short", "croft",       "knockhill", "snetterton",   "lavaland"};

constexpr char const* artwork_message =
    "Loading artwork must retain its640x480 canvas at fourfold resolution";

// Canvas rows of the eight statistics lines, in heading and value pairs: 14 or 15 rows within a
// pair, 23 or 24 between pairs.
constexpr std::array<float, 8> statistics_rows{307, 321, 345, 360, 383, 398, 422, 436};

std::runtime_error sdl_error(char const* step)
{
    return std::runtime_error(std::string(step) + ": " + SDL_GetError());
}

// Rounds towards minus infinity, where the language's own division rounds towards zero: -7 / 2
// gives -3 there and -4 here.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

struct FontTexture {
    frontend::Font font;
    gpu::TexturePtr texture;
    bool smooth = false;
};

// The game font, drawn from its fourfold upgraded atlas `upgraded` when that exists.
FontTexture load_font(gpu::Renderer& renderer, BfpArchive const& archive, std::size_t member, bool mega,
                      std::filesystem::path const& root, std::string_view upgraded, char const* message)
{
    // The cells and widths always come from the archive's font; an upgraded file replaces only the
    // texture. That is why it must be exactly four times the atlas in both directions.
    FontTexture result{frontend::Font{archive.member(member).bytes()}, {}, false};
    SDL_Surface const& atlas = *result.font.atlas();
    if (mega && !root.empty()) {
        if (std::optional<std::filesystem::path> const file = find_ui_artwork(root, upgraded, true)) {
            SurfacePtr const image = load_ui_artwork_sized(*file, 4 * atlas.w, 4 * atlas.h, message);
            result.texture = gpu::upload_surface(renderer, image.get(), false, false);
            result.smooth = true;
            return result;
        }
    }
    result.texture = gpu::upload_surface(renderer, &atlas, true, false);
    return result;
}

} // namespace

SurfacePtr build_loading_sides(SDL_Surface const& artwork)
{
    // 1 for the 640 pixel artwork and 4 for the 2560 pixel one; every coordinate below is scaled
    // by it.
    int const z = artwork.w / 640;
    // The fade below addresses pixels as four bytes each, so the artwork is brought to a known
    // 32-bit format first. The caller's surface stays as it is.
    SurfacePtr const source =
        adopt_surface(SDL_ConvertSurface(const_cast<SDL_Surface*>(&artwork), SDL_PIXELFORMAT_ABGR8888));
    if (!source) {
        throw sdl_error("Create loading side backdrop");
    }
    SurfacePtr sides = adopt_surface(SDL_CreateSurface(640 * z, 480 * z, SDL_PIXELFORMAT_ABGR8888));
    if (!sides) {
        throw sdl_error("Create loading side backdrop");
    }
    if (!SDL_FillSurfaceRect(sides.get(), nullptr, SDL_MapSurfaceRGB(sides.get(), 0, 0, 0))) {
        throw sdl_error("Clear loading side backdrop");
    }
    // A plain copy: the bands keep the artwork's own alpha.
    if (!SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE)) {
        throw sdl_error("Copy loading decoration");
    }
    for (SDL_Rect const band : {SDL_Rect{0, 0, 640 * z, 72 * z}, SDL_Rect{0, 222 * z, 640 * z, 11 * z}}) {
        SDL_Rect target = band;
        if (!SDL_BlitSurface(source.get(), &band, sides.get(), &target)) {
            throw sdl_error("Copy loading decoration");
        }
    }
    // Width of the fade. The loop reads from the converted source and writes to the backdrop, so
    // the two source spans are never overwritten while still needed.
    int const f = 16 * z;
    auto const* const from = static_cast<std::uint8_t const*>(source->pixels);
    auto* const to = static_cast<std::uint8_t*>(sides->pixels);
    for (int r = 0; r < 72 * z; ++r) {
        std::uint8_t const* const row = from + static_cast<std::ptrdiff_t>(r) * source->pitch;
        std::uint8_t* const out = to + static_cast<std::ptrdiff_t>(r) * sides->pitch;
        for (int j = 0; j < 152 * z; ++j) {
            // Weight of the second span: 0 at the left edge, so the fade starts on the artwork's
            // own pixel, and f from column f on, where only the second span remains.
            int const m = std::min(j, f);
            std::uint8_t const* const a = row + 4 * (8 * z + j);
            std::uint8_t const* const b = row + 4 * (250 * z + j);
            std::uint8_t* const pixel = out + 4 * (8 * z + j);
            for (int c = 0; c < 3; ++c) {
                // Adding 8 * z, half of f, rounds to nearest. At z = 1 and j = 4, values 100 and
                // 200 give (1200 + 800 + 8) / 16 = 125. Only three channels are mixed, so alpha
                // stays as the band copy left it.
                pixel[c] = static_cast<std::uint8_t>((a[c] * (f - m) + b[c] * m + 8 * z) / f);
            }
        }
    }
    return sides;
}

LoadingScreen::LoadingScreen(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t track,
                             bool mega, std::filesystem::path const& ui_root,
                             std::optional<LoadingStatistics> const& statistics)
{
    std::uint32_t const member = scene::track_table_entry(track).original_track;
    BfpArchive const loadhigh = assets.archive("data/loadhigh.bfp");
    std::filesystem::path root = ui_root;
    // Without mega an empty root stays empty, which skips the file searches below and leaves the
    // archive pictures.
    if (root.empty() && mega) {
        root = ui_artwork_root();
    }

    SurfacePtr artwork{nullptr, &SDL_DestroySurface};
    if (!root.empty()) {
        std::string const name = "loading/" + std::string(track_names[track]) + ".webp";
        if (std::optional<std::filesystem::path> const file = find_ui_artwork(root, name, mega)) {
            // A file that is found but has the wrong size throws; only a file that is not found
            // falls back to the archive.
            artwork = load_ui_artwork_sized(*file, 2560, 1920, artwork_message);
            artwork_fourfold_ = true;
        }
    }
    if (!artwork) {
        artwork = decode_bmp(loadhigh.member(member).bytes(), {});
        if (artwork->w != 640 || artwork->h != 480) {
            throw std::runtime_error(artwork_message);
        }
    }
    artwork_ = gpu::upload_surface(renderer, artwork.get(), false, false);

    SurfacePtr sides{nullptr, &SDL_DestroySurface};
    // A sides file is considered only beside fourfold artwork, since it must have the same size;
    // archive artwork gets a built backdrop.
    if (artwork_fourfold_) {
        if (std::optional<std::filesystem::path> const file =
                find_ui_artwork(root, "loading/sides.webp", mega)) {
            sides = load_ui_artwork_sized(*file, artwork->w, artwork->h,
                                          "Loading sides must match their artwork dimensions");
        }
    }
    if (!sides) {
        sides = build_loading_sides(*artwork);
    }
    if (sides->w != artwork->w || sides->h != artwork->h) {
        throw std::runtime_error("Loading sides must match their artwork dimensions");
    }
    sides_ = gpu::upload_surface(renderer, sides.get(), false, false);

    BfpArchive const image640 = assets.archive("data/image640.bfp");
    FontTexture network =
        load_font(renderer, image640, 24, mega, root, "hud/caption-small.webp",
                  "Loading network font must retain its original cells at fourfold resolution");
    network_font_ = std::move(network.font);
    network_texture_ = std::move(network.texture);
    network_font_smooth_ = network.smooth;

    if (statistics) {
        // Left false without statistics, in which case the eight lines stay empty and frame()
        // draws none of them.
        statistics_shown_ = true;
        lines_ = loading_statistics_lines(assets, track, *statistics);
        FontTexture stats =
            load_font(renderer, loadhigh, 0, mega, root, "loading/font.webp",
                      "Loading statistics font must retain its original cells at fourfold resolution");
        statistics_font_ = std::move(stats.font);
        statistics_texture_ = std::move(stats.texture);
        statistics_font_smooth_ = stats.smooth;
    }
}

gpu::Frame LoadingScreen::frame(std::uint32_t completed, std::uint32_t total,
                                std::span<std::string const> network_lines) const
{
    // Rejecting a total of 0 also protects the division that sizes the progress bar.
    if (total < 1 || completed > total) {
        throw std::logic_error("Loading progress requires completed resource stages");
    }
    gpu::Frame frame;
    frame.clear_colour = {16.0f / 255.0f, 24.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    // The frame receives bare texture pointers while this object keeps the textures, so the screen
    // must outlive the use of its frames.
    frame.backdrop = sides_.get();

    gpu::TextureBinding backdrop;
    backdrop.texture = artwork_.get();
    backdrop.alpha_test = 1;
    // Filtering and edge clamping go with the fourfold artwork, which is scaled to the canvas; the
    // 640 x 480 picture is drawn without them.
    backdrop.linear_filter = artwork_fourfold_ ? 1 : 0;
    backdrop.clamp = artwork_fourfold_ ? 1 : 0;
    frame.add_quad(0xffffffffu, 0xff000000u, 0.0f, 0.0f, 640.0f, 480.0f, 0.5f, backdrop);

    if (statistics_shown_) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            std::int64_t const w = statistics_font_.text_width(lines_[i]);
            std::int64_t const q = w * 65536 / 640;
            // Right-aligns the line in fixed point. The terms reduce to about 601.6 - w, rounded
            // down: width 100 gives q = 10240 and x = 501. A line wider than 601 makes the value
            // negative, hence the floor division.
            std::int64_t const x = floor_div((308015 - 5 * q) * 128, 65536);
            frontend::draw_font_text(frame, statistics_font_, statistics_texture_.get(),
                                     statistics_font_smooth_, lines_[i], static_cast<float>(x),
                                     statistics_rows[i], 1.0f, 0xffc8c8c8u, false);
        }
    }

    gpu::TextureBinding plain;
    plain.depth_write = 1;
    if (completed > 0) {
        // The bar is 257 units wide when full; 3 of 4 stages give 771 / 4 = 192. The product is
        // formed in 64 bits so that large counts cannot overflow.
        std::uint32_t const width = static_cast<std::uint32_t>(std::uint64_t{completed} * 257 / total);
        frame.add_quad(gpu::vertex_colour(0xffffff00u), 0xff000000u, 32.0f, 289.0f, static_cast<float>(width),
                       15.0f, 0.5f, plain);
    }

    if (!network_lines.empty()) {
        std::size_t const n = std::min<std::size_t>(network_lines.size(), 8);
        // The narrow panel ends at 312 and leaves the right side to the statistics; the wide one
        // ends at 616, with the same margin of 24 on both sides.
        float const panel = statistics_shown_ ? 288.0f : 592.0f;
        // Limits text to 14 units high and never enlarges it: a cell height of 28 gives 0.5. The
        // inner maximum avoids dividing by zero.
        float const cap =
            std::min(14.0f / static_cast<float>(std::max(network_font_.cell_height(), 1)), 1.0f);
        gpu::TextureBinding shade = plain;
        shade.blend = 1;
        frame.add_quad(0xd0000000u, 0xff000000u, 24.0f, 318.0f, panel, static_cast<float>(18 * n + 12), 0.5f,
                       shade);
        for (std::size_t i = 0; i < n; ++i) {
            auto const m = static_cast<float>(network_font_.text_width(network_lines[i]));
            // A line too wide for the panel less 12 units a side is shrunk to fit. In the 288
            // panel a width of 528 gives 264 / 528 = 0.5, if the height cap allows it, and x = 36.
            float const s = std::min((panel - 24.0f) / std::max(m, 1.0f), cap);
            float const x = (panel - m * s) / 2.0f + 24.0f;
            frontend::draw_font_text(frame, network_font_, network_texture_.get(), network_font_smooth_,
                                     network_lines[i], x, static_cast<float>(324 + 18 * i), s, 0xffeeeeeeu,
                                     true);
        }
    }
    return frame;
}

} // namespace varn::race
