#include "frontend/view/frontend_frame.hpp"

#include "data/graphics_detail.hpp"
#include "data/ui_artwork.hpp"
#include "frontend/model/extras_state.hpp"
#include "frontend/model/menu_builder.hpp"
#include "frontend/model/screen.hpp"
#include "frontend/view/canvas.hpp"
#include "frontend/view/championship_honors.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "frontend/view/honors_painter.hpp"
#include "frontend/view/menu_artwork.hpp"
#include "frontend/view/menu_painters.hpp"
#include "frontend/view/painter_support.hpp"
#include "frontend/view/records_painters.hpp"
#include "frontend/view/roll_warp.hpp"
#include "frontend/view/selection_painters.hpp"
#include "frontend/view/track_preview.hpp"
#include "gpu/renderer.hpp"
#include "gpu/texture_upload.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace varn::frontend {
namespace {

constexpr float frame_width = 640.0f;
constexpr float frame_height = 480.0f;

// The menu frame pieces that roll: main panel, title strip, help strip.
constexpr std::array<WarpRect, 3> roll_pieces = {
    {{33.0f, 61.0f, 574.0f, 360.0f}, {49.0f, 15.0f, 550.0f, 39.0f}, {57.0f, 441.0f, 534.0f, 12.0f}}};

// Opaque, nearest sampling, depth write requested.
gpu::TextureBinding plain_binding(SDL_GPUTexture* texture)
{
    gpu::TextureBinding binding;
    binding.texture = texture;
    binding.depth_write = 1;
    return binding;
}

// Alpha blended with smooth sampling, as the artwork overlays are drawn.
gpu::TextureBinding artwork_binding(SDL_GPUTexture* texture)
{
    gpu::TextureBinding binding = plain_binding(texture);
    binding.blend = 1;
    binding.linear_filter = 1;
    binding.clamp = 1;
    return binding;
}

void add_screen_quad(gpu::Frame& frame, gpu::TextureBinding const& binding)
{
    frame.add_quad(0xffffffffu, 0xff000000u, 0.0f, 0.0f, frame_width, frame_height, 0.5f, binding);
}

void page_key(std::string& key, MenuPage const& page)
{
    key += page.title;
    key += page.status;
    key += page.footer;
    for (std::string const& line : page.lines) {
        key += ':';
        key += line;
    }
    for (MenuItem const& item : page.items) {
        for (std::string const* text : {&item.name, &item.car, &item.ok, &item.tags}) {
            key += ':';
            key += *text;
        }
        key += item.ready ? ":ok" : ":selecting";
    }
    for (MenuRow const& row : page.rows) {
        // The separators are NUL characters appended one at a time, which std::string stores and
        // compares like any other character.
        key += '\0';
        key += row.label;
        key += row.value;
        key += '\0';
        key += row.help;
    }
}

void record_key(std::string& key, TrackRecord const& record, char const* separator)
{
    key += std::to_string(record.time_ms);
    key += separator;
    key += record.driver;
    key += separator;
    key += std::to_string(record.car);
}

void paint_dialog(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page,
                  std::uint8_t highlight)
{
    Canvas& canvas = r.canvas;
    canvas.clear();
    canvas.fit_text(page.title, 4, 4, 41, 599, 144, 97, true, true);
    // The feedback screen shows its title alone. On the other dialogs the rows are 42 apart from y
    // = 221, so the second is at 263, and only the selected one takes the highlight colour.
    if (controller.screen() != Screen::championship_save_feedback) {
        for (std::size_t i = 0; i < page.rows.size(); ++i) {
            int const colour = controller.selection() == i ? highlight : 40;
            canvas.fit_text(page.rows[i].label, 4, 4, 41, 599, 221 + 42 * static_cast<int>(i), colour, true,
                            true);
        }
    }
    canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), false, false);
}

// The cases here and in frontend_content_key belong together: what a painter reads must be part of
// that key or of the other cached values, or the canvas keeps its old picture. The three dialogs
// have no case of their own there, so they get their built page from its default branch, as the
// generic painter does.
void paint(FrontendResources::Impl& resources, ControllerView const& controller, MenuPage const& page,
           std::uint8_t highlight)
{
    switch (controller.screen()) {
    case Screen::championship_overview:
        paint_championship_overview(resources, controller);
        break;
    case Screen::championship_save_prompt:
    case Screen::championship_save_overwrite:
    case Screen::championship_save_feedback:
        paint_dialog(resources, controller, page, highlight);
        break;
    case Screen::championship_honors:
        paint_championship_honors(resources, controller);
        break;
    case Screen::time_trial_records:
        paint_time_trial_records(resources, controller);
        break;
    case Screen::championship_records:
        paint_championship_records(resources, controller);
        break;
    case Screen::name_entry:
        paint_name_entry(resources, controller);
        break;
    case Screen::car_selection:
        paint_car_selection(resources, controller);
        break;
    case Screen::track_selection:
        paint_track_selection(resources, controller);
        break;
    default:
        paint_menu_page(resources, controller, page);
        break;
    }
}

// Hands the leaving page over to the roll. Its frame holds plain texture pointers, so the overlays
// and the snapshot it was drawn with move along and are held until the roll ends. The repaint
// later in the same compose call then fills the new snapshot, not the old one. If a roll is still
// running, its source is replaced by the page now leaving.
void start_roll(FrontendResources::Impl& r, std::uint64_t start, std::int32_t direction, bool intro)
{
    r.roll.active = true;
    r.roll.intro = intro;
    r.roll.start = start;
    r.roll.direction = direction;
    r.roll.source_frame = std::move(r.roll.last_menu_frame);
    r.roll.last_menu_frame = gpu::Frame{};
    r.drawing.previous_overlays = std::move(r.drawing.overlays);
    r.drawing.overlays.clear();
    r.frame.previous_snapshot_texture = std::move(r.frame.snapshot_texture);
    r.frame.snapshot_texture =
        r.renderer.create_texture(640, 480, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                  SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
}

// The kept copy of a menu frame: no backdrop, no Mega frame, the masked canvas snapshot drawn
// with the alpha test in place of the live canvas.
gpu::Frame kept_menu_frame(FrontendResources::Impl const& r, gpu::Frame const& frame)
{
    gpu::Frame kept = frame;
    kept.backdrop = nullptr;
    kept.ui_background_image = gpu::UiImage{};
    SDL_GPUTexture* const mega_frame = r.frame.mega_frame_texture.get();
    // Without this test a null mega_frame would match, and erase, each draw that has no texture.
    if (mega_frame != nullptr) {
        std::erase_if(kept.draws,
                      [mega_frame](gpu::DrawBatch const& b) { return b.binding.texture == mega_frame; });
    }
    for (gpu::DrawBatch& batch : kept.draws) {
        // The live canvas is overwritten by the next page, so a kept draw must point at the
        // snapshot, which start_roll sets aside.
        if (batch.binding.texture == r.frame.canvas_texture.get()) {
            batch.binding.texture = r.frame.snapshot_texture.get();
            batch.binding.alpha_test = 1;
        }
    }
    return kept;
}

// k picks the key frame. Drawing goes from back to front: first the frame artwork, either warped
// from the Mega frame or a ready picture for this k, then the three pieces of the page that is
// visible at this point of the turn.
void roll_frame_content(FrontendResources::Impl& r, gpu::Frame& out, std::uint32_t k, bool mega)
{
    RollKeyframes const& keys = r.roll.keyframes;
    if (mega) {
        gpu::Frame layer;
        add_screen_quad(layer, artwork_binding(r.frame.mega_frame_texture.get()));
        RollQuad around;
        RollQuad const& panel = keys[k][0];
        // The corners of the 640x480 frame as fractions of the main panel, which starts at (33,
        // 61) and measures 574x360. The right edge is (640 - 33) / 574, about 1.057, and the
        // bottom (480 - 61) / 360, about 1.164. Values outside 0 to 1 extend the panel's quad, so
        // the artwork around the panel turns with it.
        constexpr std::array<std::array<float, 2>, 4> corners = {{{-33.0f / 574.0f, -61.0f / 360.0f},
                                                                  {-33.0f / 574.0f, 419.0f / 360.0f},
                                                                  {607.0f / 574.0f, 419.0f / 360.0f},
                                                                  {607.0f / 574.0f, -61.0f / 360.0f}}};
        for (std::size_t i = 0; i < 4; ++i) {
            around.corners[i] = trapezoid_point(panel, corners[i][0], corners[i][1]);
        }
        warp_frame_into_quad(out, layer, WarpRect{0.0f, 0.0f, frame_width, frame_height}, around);
    } else {
        add_screen_quad(out, plain_binding(r.roll.textures[k].get()));
    }
    if (k == 6) {
        return; // the panel is edge-on: only the backdrop shows
    }
    gpu::Frame const* source = nullptr;
    // The intro has no page to leave, so no pieces are drawn before key frame 7.
    if (r.roll.intro) {
        source = k > 5 ? &r.roll.last_menu_frame : nullptr;
    } else if (k == 0 || (r.roll.direction == 1 && k < 6) || (r.roll.direction == -1 && k > 5)) {
        // Key frame 6 separates the two pages. Forwards, 1 to 5 show the leaving page and 7
        // onwards the new one; backwards it is the reverse, so with direction -1, k = 8 takes the
        // source frame and k = 3 the new page. Key frame 0 shows the leaving page in both
        // directions.
        source = &r.roll.source_frame;
    } else {
        source = &r.roll.last_menu_frame;
    }
    if (source == nullptr) {
        return;
    }
    for (std::size_t j = 0; j < roll_pieces.size(); ++j) {
        if (mega) {
            // In the Mega look the title and help strips are placed relative to the main panel's
            // quad, so they move with it as one board; otherwise each piece follows its own quad.
            warp_frame_into_quad(out, *source, roll_pieces[j], keys[k][0], roll_pieces[0]);
        } else {
            warp_frame_into_quad(out, *source, roll_pieces[j], keys[k][j]);
        }
    }
}

} // namespace

gpu::Frame frontend_pipeline_samples()
{
    gpu::Frame frame;
    for (gpu::TextureBinding const& state :
         {plain_binding(nullptr), artwork_binding(nullptr), overlay_binding(nullptr, 1),
          track_face_binding(false, nullptr, false)}) {
        gpu::DrawBatch sample;
        sample.binding = state;
        frame.draws.push_back(sample);
    }
    return frame;
}

std::string frontend_content_key(FrontendResources::Impl& r, ControllerView const& controller, MenuPage& page,
                                 bool& page_built)
{
    page = MenuPage{};
    page_built = false;
    std::string key;
    RaceSetup const& setup = controller.race_setup();
    switch (controller.screen()) {
    case Screen::name_entry:
        key += controller.player_name(controller.selection_player());
        // Each blink of the cursor changes the key and so repaints the canvas.
        key += controller.name_cursor_visible() ? '\1' : '\0';
        key += controller.extras_error();
        key += setup.mode != race::RaceMode::linkup ? ":offline"
               : controller.linkup_hosting()        ? ":session"
                                                    : ":player";
        break;
    case Screen::car_selection: {
        std::uint64_t const player = controller.selection_player();
        ExtrasState const extras = extras_for_race_mode(controller.extras(), setup.mode);
        key += std::to_string(controller.selected_car(player));
        key += controller.manual_transmission(player) ? ":manual" : ":auto";
        // Whether cars 8 and 9 can be chosen depends on the extras and the race mode, so it has to
        // be in the key beside the selected car.
        key += extras.car_available(8) ? ":8" : "";
        key += extras.car_available(9) ? ":9" : "";
        if (setup.mode == race::RaceMode::championship) {
            key += controller.championship_error();
        }
        break;
    }
    case Screen::track_selection: {
        std::uint32_t const track = controller.track();
        key += std::to_string(track) + ":" + std::to_string(setup.weather);
        key += controller.track_available() ? ":open" : ":locked";
        record_key(key, shown_time_trial_records(r.texts.default_records, controller).at(track), "");
        break;
    }
    case Screen::championship_honors: {
        auto const& honors = controller.honors().value();
        key += std::to_string(honors.quarter) + ":" + std::to_string(honors.medal);
        for (HonorsCaption const& caption :
             build_honors_captions(r.texts.honors_labels, honors, controller.language())) {
            key += ':';
            key += caption.text;
        }
        key += controller.championship_error();
        break;
    }
    case Screen::championship_overview: {
        race::ChampionshipState const& state = controller.championship().value();
        key += std::to_string(state.round) + ":" + std::to_string(state.race) + ":" +
               std::to_string(race::championship_phase_number(state.phase));
        key += state.player_name;
        key += controller.championship_error();
        // drivers is indexed by the size of points, so it must hold at least as many entries.
        for (std::size_t i = 0; i < state.points.size(); ++i) {
            key += ":" + std::to_string(state.points[i]) + ":" + state.drivers[i].name;
        }
        break;
    }
    case Screen::championship_records:
        // This screen builds no page, so its cached highlight is 0; the colour has to be in the
        // key for a change of it to repaint.
        key += std::to_string(controller.records_highlight_colour());
        key += controller.championship_records_error();
        if (race::ChampionshipRecords const* rows = held_championship_records(controller)) {
            for (race::ChampionshipRecord const& row : *rows) {
                key += ":" + row.driver + ":" + std::to_string(row.points) + ":" + std::to_string(row.round);
                for (std::uint32_t award : row.awards) {
                    key += ":" + std::to_string(award);
                }
            }
        }
        break;
    case Screen::time_trial_records: {
        if (extras_for_race_mode(controller.extras(), setup.mode).track_available(9)) {
            key += "lava";
        }
        key += controller.record_highlight() ? std::to_string(*controller.record_highlight()) : "none";
        for (TrackRecord const& record : shown_time_trial_records(r.texts.default_records, controller)) {
            record_key(key, record, ":");
            key += ":" + record.code;
        }
        break;
    }
    default:
        // The page built here serves twice, as text for the key and as input for the painter, so
        // both see the same content.
        build_menu(page, r.texts.menu_labels, controller);
        page_built = true;
        page_key(key, page);
        break;
    }
    return key;
}

gpu::Frame& compose_frontend_frame(gpu::Frame& out, FrontendResources& resources,
                                   ControllerView const& controller)
{
    return compose_frontend_frame(out, resources.impl(), controller);
}

namespace {

gpu::Frame title_frame(FrontendResources::Impl& r)
{
    // The pending picture is uploaded once, the first time the renderer is not showing the wide
    // alternative. Its surface is then released, and later calls find it null.
    if (r.title.pending != nullptr && !r.renderer.shows_alternative_image()) {
        r.title.texture = gpu::upload_surface(r.renderer, r.title.pending.get(), false, false);
        r.title.pending.reset();
    }
    // Until then (a wide window) the wide picture stands in: the renderer shows it whole, and
    // only a swapchain that came back 4:3 in a resize would draw it squeezed, for one frame.
    SDL_GPUTexture* const title =
        r.title.texture != nullptr ? r.title.texture.get() : r.title.wide_texture.get();
    gpu::Frame frame;
    add_screen_quad(frame, plain_binding(title));
    frame.alternative_ui_image =
        gpu::UiImage{r.title.wide_texture.get(), r.title.wide_width, r.title.wide_height, true, true};
    return frame;
}

gpu::Frame copyright_frame(FrontendResources::Impl& r)
{
    r.title.pending.reset(); // the title never shows again
    if (r.title.copyright_texture == nullptr) {
        SurfacePtr const picture = load_copyright_image(r.ui_root, true);
        r.title.copyright_texture = gpu::upload_surface(r.renderer, picture.get(), false, false);
    }
    gpu::Frame frame;
    frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
    add_screen_quad(frame, plain_binding(r.title.copyright_texture.get()));
    return frame;
}

// Starts a roll on entering a menu screen from another, advances the running one and lets go of
// what it kept once it ends; the roll's key frame.
std::uint32_t advance_roll(FrontendResources::Impl& r, ControllerView const& controller,
                           std::uint64_t entered)
{
    Screen const screen = controller.screen();
    if (!r.cache.screen) {
        if (screen == Screen::language) {
            start_roll(r, entered, 1, true);
        }
    } else if (*r.cache.screen != screen || r.cache.entry_time != entered) {
        // Both pages need a panel; otherwise a roll still running is cut short and what it kept is
        // dropped below.
        if (!screen_has_menu_panel(screen) || !screen_has_menu_panel(*r.cache.screen)) {
            r.roll.active = false;
        } else {
            // last_row_icon is the id of the row selected on the last kept menu frame; the value
            // 16 forces a backward roll whatever direction the controller gives.
            start_roll(r, entered, r.roll.last_row_icon == 16 ? -1 : controller.roll_direction(), false);
        }
    }
    std::uint32_t key_frame = 0;
    if (r.roll.active) {
        std::uint64_t const now = controller.menu_clock_ns();
        // The unsigned subtraction would wrap if the clock were behind the start: with now = 400
        // and start = 500 the elapsed time is taken as 0.
        RollFrame const roll =
            roll_frame(now > r.roll.start ? now - r.roll.start : 0, r.roll.direction, r.roll.intro);
        key_frame = roll.frame;
        r.roll.active = roll.active;
    }
    // Runs on each call without a roll, where clearing the empty members again changes nothing. On
    // the call that ends a roll the returned key frame goes unused, because compose_frontend_frame
    // tests the active flag itself.
    if (!r.roll.active) {
        r.roll.source_frame = gpu::Frame{};
        r.drawing.previous_overlays.clear();
        r.frame.previous_snapshot_texture.reset();
    }
    return key_frame;
}

// What the canvas was painted from; any change paints it again.
struct PaintedContent {
    Screen screen = Screen::title;
    std::uint64_t entered = 0;
    std::uint8_t highlight = 0;
    // A reference, so the string must outlive this struct; compose_frontend_frame holds both as
    // locals, the string declared first.
    std::string const& key;
    bool mega = false;
};

bool painted_unchanged(FrontendResources::Impl const& r, ControllerView const& controller,
                       PaintedContent const& content)
{
    // An empty cache.screen means that nothing has been painted yet. The entry time tells a second
    // visit to the same screen from the first.
    return r.cache.screen && *r.cache.screen == content.screen && r.cache.entry_time == content.entered &&
           r.cache.selection == controller.selection() && r.cache.language == controller.language() &&
           r.cache.highlight == content.highlight && r.cache.key == content.key &&
           r.drawing.mega == content.mega;
}

void repaint_content(FrontendResources::Impl& r, ControllerView const& controller, MenuPage const& page,
                     PaintedContent const& content)
{
    r.drawing.mega = content.mega;
    r.drawing.honors = controller.screen() == Screen::championship_honors;
    r.drawing.overlays.clear();
    // Mark and sweep: the marks are cleared here, painting sets them again on the captions it
    // uses, and those left unmarked in the two caption fonts are erased afterwards. Without this,
    // textures of old texts would pile up.
    for (FontTextureCache& cache : r.drawing.font_textures) {
        for (auto& entry : cache) {
            entry.second.used = false;
        }
    }
    paint(r, controller, page, content.highlight);
    // A roll keeps the captions of the page it leaves until it ends.
    if (!r.roll.active) {
        for (std::size_t font : {small_caption_font, big_caption_font}) {
            std::erase_if(r.drawing.font_textures[font],
                          [](auto const& entry) { return !entry.second.used; });
        }
    }
    // advance_roll compares the next frame with the screen and entry time stored here. Storing
    // them before it has run for this frame would hide the change of screen, and no roll would
    // start.
    r.cache.screen = content.screen;
    r.cache.entry_time = content.entered;
    r.cache.selection = controller.selection();
    r.cache.language = controller.language();
    r.cache.highlight = content.highlight;
    r.cache.key = content.key;
}

// The screen's own frame: its artwork, the canvas and its overlays over the backdrop.
gpu::Frame screen_frame(FrontendResources::Impl& r, ControllerView const& controller, bool mega)
{
    Screen const screen = controller.screen();
    gpu::Frame frame;
    bool const honors = screen == Screen::championship_honors;
    if (honors) {
        add_screen_quad(frame, plain_binding(r.pictures.honors_texture.get()));
    } else if (mega) {
        load_mega_menu_artwork(r);
        add_screen_quad(frame, artwork_binding(r.frame.mega_frame_texture.get()));
    }
    gpu::TextureBinding canvas = plain_binding(r.frame.canvas_texture.get());
    // With artwork beneath it the canvas needs the alpha test, or its empty areas would cover that
    // artwork; otherwise it is drawn opaque.
    canvas.alpha_test = mega || honors ? 1 : 0;
    add_screen_quad(frame, canvas);
    r.canvas.emit_overlays(frame);
    if (honors) {
        frame.backdrop = r.pictures.honors_texture.get();
    } else if (mega) {
        frame.ui_background_image =
            gpu::UiImage{r.frame.mega_backdrop_texture.get(), r.frame.mega_backdrop_width,
                         r.frame.mega_backdrop_height, true};
    } else {
        frame.backdrop = r.frame.backdrop_texture.get();
    }
    if (screen == Screen::track_selection) {
        draw_track_preview(r.pictures.track_preview.value(), frame, controller.track_available(),
                           controller.track_preview_angle());
    }
    return frame;
}

// The frame of a running roll: the kept frames warped over the same backdrop.
gpu::Frame rolled_frame(FrontendResources::Impl& r, gpu::Frame const& frame, std::uint32_t key_frame,
                        bool mega)
{
    gpu::Frame rolled;
    // The backdrop is taken over unwarped, so it stands still while the pages turn in front of it.
    rolled.backdrop = frame.backdrop;
    rolled.ui_background_image = frame.ui_background_image;
    roll_frame_content(r, rolled, key_frame, mega);
    return rolled;
}

} // namespace

gpu::Frame& compose_frontend_frame(gpu::Frame& out, FrontendResources::Impl& r,
                                   ControllerView const& controller)
{
    Screen const screen = controller.screen();
    if (screen == Screen::title) {
        out = title_frame(r);
        return out;
    }
    if (screen == Screen::copyright) {
        out = copyright_frame(r);
        return out;
    }
    if (!r.loaded) {
        throw std::logic_error("Frontend resources must load on the copyright screen");
    }

    std::uint64_t const entered = controller.screen_entered_ns();
    // Has to run before the repaint: it compares with the cache of the previous frame, and moves
    // the old snapshot and overlays away before the painters make new ones.
    std::uint32_t const key_frame = advance_roll(r, controller, entered);

    MenuPage page;
    bool page_built = false;
    std::string const key = frontend_content_key(r, controller, page, page_built);
    bool const mega = is_mega(controller.draft_preferences().graphics_detail);
    // Screens without a built page get 0, so a changing selection colour does not repaint them.
    std::uint8_t const highlight = page_built ? controller.selection_colour() : 0;
    PaintedContent const content{screen, entered, highlight, key, mega};
    if (!painted_unchanged(r, controller, content)) {
        repaint_content(r, controller, page, content);
    }

    gpu::Frame frame = screen_frame(r, controller, mega);
    if (screen_has_menu_panel(screen)) {
        // Kept on each menu frame, rolling or not, and before rolled_frame is called: during a
        // roll this is the arriving page that it warps, and afterwards the source of the next
        // roll.
        r.roll.last_menu_frame = kept_menu_frame(r, frame);
        r.roll.last_row_icon = page_built && controller.selection() < page.rows.size()
                                   ? page.rows[controller.selection()].id
                                   : 0;
    }
    if (r.roll.active) {
        out = rolled_frame(r, frame, key_frame, mega);
    } else {
        out = std::move(frame);
    }
    return out;
}

} // namespace varn::frontend
