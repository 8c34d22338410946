/*
 * Builds the store of pictures, fonts, texts, canvases and textures that the front end draws from,
 * in two stages. The constructors take only the title artwork, and load() reads the menus' data
 * once, guarded by the loaded flag. Its steps depend on their order, because each works on what
 * earlier ones left in Impl: decoded pictures, then canvases, then the shared palette and texts,
 * then the composed base canvas and roll frames. Composition goes through the one canvas over the
 * drawing state, so each drawing step overwrites the last one's pixels.
 */
#include "frontend/view/frontend_resources.hpp"

#include "data/bfp_archive.hpp"
#include "data/image_decode.hpp"
#include "data/ui_artwork.hpp"
#include "frontend/model/default_records.hpp"
#include "frontend/view/extras_icon.hpp"
#include "frontend/view/frontend_frame.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/renderer.hpp"
#include "gpu/texture_upload.hpp"

#include <SDL3/SDL_pixels.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace varn::frontend {

namespace {

constexpr char const* picture_failure = "Frontend menu pictures must be 640x480 eight-bit indexed images";

SurfacePtr decode_member(BfpArchive const& archive, std::size_t index)
{
    return decode_bmp(archive.member(index).bytes(), {});
}

// The panel and roll pictures are read at canvas coordinates without further checks.
SurfacePtr decode_menu_picture(BfpArchive const& archive, std::size_t index)
{
    SurfacePtr picture = decode_member(archive, index);
    if (picture->w != canvas_width || picture->h != canvas_height ||
        picture->format != SDL_PIXELFORMAT_INDEX8) {
        throw std::runtime_error(picture_failure);
    }
    return picture;
}

gpu::TexturePtr canvas_texture(gpu::Renderer& renderer)
{
    return renderer.create_texture(640, 480, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                   SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
}

} // namespace

// Finds, for each scan line, where the quad's edges cross it and fills between the outermost
// crossings. The fill picture is read at the canvas pixel's own position, so the panel reveals a
// still picture and does not move or scale it.
void fill_roll_panel(Canvas& canvas, SDL_Surface const* fill, RollQuad const& quad)
{
    for (int y = 0; y < canvas_height; ++y) {
        float const line = static_cast<float>(y) + 0.5f;
        float low = 640.0f;
        float high = 0.0f;
        bool crossed = false;
        for (std::size_t e = 0; e < 4; ++e) {
            RollPoint const a = quad.corners[e];
            RollPoint const b = quad.corners[(e + 1) % 4];
            // The test is half-open, so a corner lying exactly on the line counts for only one of
            // two edges running through it. A level edge has equal ends and never passes, which
            // also keeps the division below from dividing by zero. An edge from (100, 10) to (200,
            // 20) meets row 14, sampled at 14.5, at x = 145.
            if (std::min(a.y, b.y) <= line && line < std::max(a.y, b.y)) {
                float const x = std::lerp(a.x, b.x, (line - a.y) / (b.y - a.y));
                low = std::min(low, x);
                high = std::max(high, x);
                crossed = true;
            }
        }
        if (!crossed) {
            continue;
        }
        // Rounding both ends up fills the whole columns from low up to but not including high:
        // 100.2 to 103.0 gives 101 and 102. The limits 0 and 640 keep a quad that reaches past the
        // canvas from writing outside the row.
        int const start = std::max(0, static_cast<int>(std::ceil(low)));
        int const end = std::min(640, static_cast<int>(std::ceil(high)));
        for (int x = start; x < end; ++x) {
            canvas.pixel(x, y) = surface_index(fill, x, y);
        }
    }
}

// Members are initialised in declaration order, and the canvas is declared last, so the drawing
// state it is given already exists. The body passes the member ui_root, since the parameter has
// been moved from by then.
FrontendResources::Impl::Impl(AssetStore const& assets_, gpu::Renderer& renderer_, std::uint32_t background_,
                              std::filesystem::path ui_root_)
    : assets(assets_), renderer(renderer_), background(background_), ui_root(std::move(ui_root_)),
      canvas(&renderer_,
             CanvasStorage{drawing.fonts, drawing.font_textures, drawing.overlays, drawing.indexed_canvas,
                           drawing.rgba_canvas, drawing.base_canvas, drawing.alias_table, drawing.drawn_mask,
                           drawing.mask_tracking, drawing.mega, drawing.honors})
{
    canvas.set_ui_root(ui_root);
}

FrontendResources::FrontendResources(AssetStore const& assets, gpu::Renderer& renderer,
                                     std::uint32_t background)
    : FrontendResources(assets, renderer, background, ui_artwork_root())
{
}

TitleArtwork read_title_artwork(std::filesystem::path const& ui_root)
{
    TitleArtwork artwork;
    artwork.title = load_title_image(ui_root);
    // The copyright picture is only checked here, from its header; its screen, seconds later,
    // decodes it, so the first frames hold neither its pixels nor its texture.
    check_copyright_artwork(ui_root);
    // Decoded in the byte order most swapchains take, so its upload is a plain copy.
    artwork.wide = require_ui_artwork(ui_root, "title-wide.webp", true, PixelOrder::blue_first);
    return artwork;
}

// The artwork argument is evaluated before the next constructor's body runs. Skipping the read for
// an index above 7 lets the index error be the one reported, not a possible artwork error.
FrontendResources::FrontendResources(AssetStore const& assets, gpu::Renderer& renderer,
                                     std::uint32_t background, std::filesystem::path const& ui_root)
    : FrontendResources(assets, renderer, background, ui_root,
                        background > 7 ? TitleArtwork{} : read_title_artwork(ui_root))
{
}

FrontendResources::FrontendResources(AssetStore const& assets, gpu::Renderer& renderer,
                                     std::uint32_t background, std::filesystem::path const& ui_root,
                                     TitleArtwork artwork)
    : impl_(std::make_unique<Impl>(assets, renderer, background, ui_root))
{
    if (background > 7) {
        throw std::runtime_error("Original frontend background index must be 0..7");
    }
    Impl& m = *impl_;
    // The title upload is put off only when a wide picture is there to stand in for it and the
    // renderer shows the alternative image. Without a wide picture the title is uploaded at once,
    // and an absent title leaves both members empty.
    if (artwork.title != nullptr && artwork.wide != nullptr && renderer.shows_alternative_image()) {
        m.title.pending = std::move(artwork.title);
    } else if (artwork.title != nullptr) {
        m.title.texture = gpu::upload_surface(renderer, artwork.title.get(), false, false);
    }
    if (artwork.wide != nullptr) {
        m.title.wide_texture = gpu::upload_window_picture(renderer, artwork.wide.get());
        m.title.wide_width = static_cast<std::uint32_t>(artwork.wide->w);
        m.title.wide_height = static_cast<std::uint32_t>(artwork.wide->h);
    }
}

// Defaulted here, where Impl is a complete type, because unique_ptr cannot delete the type that
// the public header only declares.
FrontendResources::~FrontendResources() = default;

bool FrontendResources::loaded() const noexcept
{
    return impl_->loaded;
}

namespace {

using Impl = FrontendResources::Impl;

// The icon sheets and the menu and caption fonts.
void load_fonts(Impl& m, BfpArchive const& frontend)
{
    // Archive members 0 to 3 are the icon sheets and 24 to 27 the menu fonts, so one index serves
    // both.
    for (std::size_t i = 0; i < 4; ++i) {
        m.artwork.icon_sheets[i] = decode_member(frontend, i);
        m.drawing.fonts[i] = Font(frontend.member(24 + i).bytes());
    }
    BfpArchive const images = m.assets.archive("data/image640.bfp");
    m.drawing.fonts[small_caption_font] = Font(images.member(24).bytes());
    m.drawing.fonts[big_caption_font] = Font(images.member(23).bytes());
    // Font 2 lends to fonts 0 and 1, so these calls must follow the loop that loads all of them.
    m.drawing.fonts[0].add_parentheses(m.drawing.fonts[2]);
    m.drawing.fonts[1].add_parentheses(m.drawing.fonts[2]);
}

// The menu pictures of background `b`, the marks and badges, and its alias table.
void load_artwork(Impl& m, BfpArchive const& frontend, std::size_t b)
{
    // Members 4 to 28 are common to all backgrounds. From 29 on, each background has a block of
    // five, of which offsets 0, 1 and 4 are read here and offset 2 in draw_roll_textures.
    // Background 2 thus takes its backdrop from 39, its panel from 40, its second panel from 41
    // and its alias table from 43.
    m.artwork.panel_decoration = decode_menu_picture(frontend, 4);
    m.artwork.backdrop = decode_menu_picture(frontend, 29 + 5 * b);
    m.artwork.panel_picture = decode_menu_picture(frontend, 30 + 5 * b);
    m.artwork.unavailable_mark = decode_member(frontend, 23);
    m.artwork.name_cursor = decode_member(frontend, 28);
    m.artwork.records_picture = decode_member(frontend, 22);
    for (std::size_t i = 0; i < 4; ++i) {
        m.artwork.award_badges[i] = decode_member(frontend, 18 + i);
    }
    SDL_Surface const* const cursor = m.artwork.name_cursor.get();
    gpu::check_sdl(cursor->w == 11 && cursor->h == 25 && cursor->format == SDL_PIXELFORMAT_INDEX8,
                   "Read authored name cursor");
    std::span<std::uint8_t const> const alias = frontend.member(33 + 5 * b).bytes();
    if (alias.size() != 65536) {
        throw std::runtime_error("Frontend alias table must have 256x256 entries");
    }
    m.drawing.alias_table.assign(alias.begin(), alias.end());
}

// The indexed and RGBA canvases and the textures they are shown through.
void create_canvases(Impl& m)
{
    m.drawing.indexed_canvas = adopt_surface(SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_INDEX8));
    gpu::check_sdl(m.drawing.indexed_canvas != nullptr, "Create frontend indexed canvas");
    // A pitch of 2560 is 640 pixels of 4 bytes with no padding, so the whole canvas is one
    // unbroken run of pixels.
    m.drawing.rgba_canvas = adopt_surface(SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_ABGR8888));
    gpu::check_sdl(m.drawing.rgba_canvas != nullptr && m.drawing.rgba_canvas->pitch == 2560,
                   "Create packed frontend RGBA canvas");
    m.frame.canvas_texture = canvas_texture(m.renderer);
    m.frame.snapshot_texture = canvas_texture(m.renderer);
}

// The backdrop's palette on the canvas, with the black entries, shared by the extras icons and the
// backdrop.
void share_palette(Impl& m)
{
    // The new palette belongs to the indexed canvas, so create_canvases must have run. The
    // backdrop's colours are copied in first and entries 0 and 155 blackened after, since the copy
    // would otherwise overwrite the black.
    SDL_Palette* const palette = SDL_CreateSurfacePalette(m.drawing.indexed_canvas.get());
    SDL_Palette const* const source = SDL_GetSurfacePalette(m.artwork.backdrop.get());
    gpu::check_sdl(palette != nullptr && source != nullptr && source->ncolors == 256 &&
                       palette->ncolors == 256,
                   "Read frontend palette");
    gpu::check_sdl(SDL_SetPaletteColors(palette, source->colors, 0, 256), "Copy frontend palette");
    SDL_Color const black{0, 0, 0, 255};
    gpu::check_sdl(SDL_SetPaletteColors(palette, &black, 0, 1) &&
                       SDL_SetPaletteColors(palette, &black, 155, 1),
                   "Apply original frontend black palette entries");

    m.artwork.extras_icon = make_extras_icon(palette, 0);
    m.artwork.extras_icon_selected = make_extras_icon_selected(palette, 0);
    // Clearing first keeps a repeated load, after one that threw, from appending to old icons. The
    // loop leaves ten entries: kind k sits at 2 * (k - 1) and its selected form right after it, so
    // kind 3 is at 4 and 5.
    m.artwork.extras_icons.clear();
    for (std::uint32_t kind = 1; kind <= 5; ++kind) {
        m.artwork.extras_icons.push_back(make_extras_icon(palette, kind));
        m.artwork.extras_icons.push_back(make_extras_icon_selected(palette, kind));
    }
    // This drops the backdrop's hold on its former palette, so `source` must not be read from here
    // on. The upload comes after it so that the texture shows the blackened entries too.
    gpu::check_sdl(SDL_SetSurfacePalette(m.artwork.backdrop.get(), palette),
                   "Share frontend backdrop palette");
    m.frame.backdrop_texture = gpu::upload_surface(m.renderer, m.artwork.backdrop.get(), false, false);
}

void load_texts(Impl& m)
{
    m.texts.menu_labels = compile_menu_text(m.assets);
    m.texts.honors_labels = load_honors_labels(m.assets);
    m.texts.car_selection_labels = build_car_selection_labels();
    m.texts.track_selection_labels = build_track_selection_labels();
    m.texts.record_labels = build_record_labels();
    m.texts.default_records = default_time_trial_records();
    m.roll.keyframes = copy_roll_keyframes();
}

// The menu as it stands before any page: backdrop, panel and decoration.
void draw_base_canvas(Impl& m)
{
    // The panel rectangle comes from the menu labels, so load_texts must run first. The panel
    // picture is cut and placed at the same coordinates.
    PanelRect const& panel = m.texts.menu_labels.panel_rect;
    m.canvas.blit_indexed(m.artwork.backdrop.get(), 0, 0, 640, 480, 0, 0, false, false);
    m.canvas.blit_indexed(m.artwork.panel_picture.get(), panel.x, panel.y, panel.width, panel.height, panel.x,
                          panel.y, false, false);
    m.canvas.blit_indexed(m.artwork.panel_decoration.get(), 0, 0, 640, 480, 0, 0, true, false);
    m.drawing.base_canvas.assign(canvas_pixels, 0);
    for (int y = 0; y < canvas_height; ++y) {
        // Rows are copied one at a time because the surface may pad them, while base_canvas is
        // packed: row 2 starts at index 1280. The copy has to be taken before draw_roll_textures
        // paints over the canvas.
        std::memcpy(m.drawing.base_canvas.data() + static_cast<std::size_t>(y) * 640,
                    &surface_index(m.drawing.indexed_canvas.get(), 0, y), 640);
    }
}

// Each frame of the menu roll, its panel filled and decorated, uploaded.
void draw_roll_textures(Impl& m, BfpArchive const& frontend, std::size_t b)
{
    SurfacePtr const second_panel = decode_menu_picture(frontend, 31 + 5 * b);
    for (std::size_t f = 0; f < m.roll.textures.size(); ++f) {
        SurfacePtr const decoration = decode_menu_picture(frontend, 4 + f);
        m.canvas.blit_indexed(m.artwork.backdrop.get(), 0, 0, 640, 480, 0, 0, false, false);
        // The two panel pictures alternate every three frames: frames 0 to 2 use the first, 3 to 5
        // the second, and so on, with 12 and 13 on the first.
        SDL_Surface const* const fill = (f / 3) % 2 == 1 ? second_panel.get() : m.artwork.panel_picture.get();
        fill_roll_panel(m.canvas, fill, m.roll.keyframes[f][0]);
        m.canvas.blit_indexed(decoration.get(), 0, 0, 640, 480, 0, 0, true, false);
        // The blit turns indices into colours through the canvas palette. With blending off it
        // replaces the previous frame's pixels in the RGBA canvas, which all frames share.
        gpu::check_sdl(SDL_SetSurfaceBlendMode(m.drawing.indexed_canvas.get(), SDL_BLENDMODE_NONE) &&
                           SDL_BlitSurface(m.drawing.indexed_canvas.get(), nullptr,
                                           m.drawing.rgba_canvas.get(), nullptr),
                       "Convert original menu roll backdrop");
        m.roll.textures[f] = gpu::upload_surface(m.renderer, m.drawing.rgba_canvas.get(), false, false);
    }
}

} // namespace

// The flag is set last, so a step that throws leaves it false and a later call starts again from
// the first step.
void FrontendResources::load()
{
    Impl& m = *impl_;
    if (m.loaded) {
        return;
    }
    std::size_t const b = m.background;
    BfpArchive const frontend = m.assets.archive("data/frontend.bfp");
    load_fonts(m, frontend);
    load_artwork(m, frontend, b);
    create_canvases(m);
    share_palette(m);
    load_texts(m);
    draw_base_canvas(m);
    draw_roll_textures(m, frontend, b);
    m.renderer.prepare_pipelines(frontend_pipeline_samples(), true, {});
    m.loaded = true;
}

std::array<std::string, 5> const& FrontendResources::default_names() const
{
    if (!impl_->loaded) {
        throw std::logic_error("Frontend resources must load before name defaults are requested");
    }
    // The reference points into Impl, so it is valid only as long as this object.
    return impl_->texts.menu_labels.default_player_names;
}

void clear_menu_canvas(FrontendResources& resources)
{
    resources.impl().canvas.clear();
}

} // namespace varn::frontend
