#pragma once

// The members of the front-end resources, shared by the painters, the menu artwork and the frame
// composition. Not an interface outside the front end.

#include "data/asset_store.hpp"
#include "data/surface_ptr.hpp"
#include "frontend/model/menu_labels.hpp"
#include "frontend/model/record_labels.hpp"
#include "frontend/model/screen.hpp"
#include "frontend/model/selection_labels.hpp"
#include "frontend/view/canvas.hpp"
#include "frontend/view/championship_honors.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "frontend/view/menu_roll.hpp"
#include "frontend/view/track_preview.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"
#include "race/track_record.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varn::frontend {

struct FrontendResources::Impl {
    Impl(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t background,
         std::filesystem::path ui_root);

    // Lent or given for the resources' whole life.
    AssetStore const& assets;
    gpu::Renderer& renderer;
    std::uint32_t background = 0;
    std::filesystem::path ui_root; // the UI artwork root
    bool loaded = false;

    // The title and copyright screens' pictures.
    struct TitlePictures {
        gpu::TexturePtr texture;
        // The 4:3 title picture, decoded but not yet uploaded: a wide window shows the wide one, so
        // its first frame does without it. Uploaded when a 4:3 window first shows the title,
        // dropped once the title is left.
        SurfacePtr pending = adopt_surface(nullptr);
        gpu::TexturePtr copyright_texture; // read and uploaded on first need
        gpu::TexturePtr wide_texture;
        std::uint32_t wide_width = 0;
        std::uint32_t wide_height = 0;
    } title;

    // The textures a menu frame is drawn from.
    struct FrameTextures {
        gpu::TexturePtr canvas_texture; // the live canvas, 640x480
        gpu::TexturePtr backdrop_texture;
        gpu::TexturePtr mega_backdrop_texture; // created on first need
        gpu::TexturePtr mega_frame_texture;    // created on first need
        gpu::TexturePtr snapshot_texture;      // the masked canvas, 640x480
        gpu::TexturePtr previous_snapshot_texture;
        std::uint32_t mega_backdrop_width = 0;
        std::uint32_t mega_backdrop_height = 0;
    } frame;

    // The rolling menu panel between two screens, and the frame it rolls from.
    struct MenuRoll {
        std::array<gpu::TexturePtr, 14> textures;
        RollKeyframes keyframes{};
        gpu::Frame last_menu_frame;
        gpu::Frame source_frame;
        std::uint64_t start = 0;
        std::int32_t direction = 1;
        bool intro = false;
        bool active = false;
        std::int32_t last_row_icon = 0;
    } roll;

    // The texts of the menus, read with the resources.
    struct Texts {
        MenuLabels menu_labels;
        HonorsLabels honors_labels;
        CarSelectionLabels car_selection_labels;
        TrackSelectionLabels track_selection_labels;
        RecordLabels record_labels;
        TrackRecords default_records{};
    } texts;

    // The artwork decoded with the resources, painted into the canvas.
    struct Artwork {
        std::array<SurfacePtr, 4> icon_sheets{adopt_surface(nullptr), adopt_surface(nullptr),
                                              adopt_surface(nullptr), adopt_surface(nullptr)};
        SurfacePtr panel_decoration = adopt_surface(nullptr);
        SurfacePtr backdrop = adopt_surface(nullptr); // shares the front-end palette once loaded
        SurfacePtr panel_picture = adopt_surface(nullptr);
        SurfacePtr unavailable_mark = adopt_surface(nullptr);
        SurfacePtr name_cursor = adopt_surface(nullptr); // 11x25 INDEX8
        SurfacePtr records_picture = adopt_surface(nullptr);
        SurfacePtr extras_icon = adopt_surface(nullptr);          // kind 0
        SurfacePtr extras_icon_selected = adopt_surface(nullptr); // kind 0
        std::vector<SurfacePtr> extras_icons;                     // kinds 1..5, normal then selected
        std::array<SurfacePtr, 4> award_badges{adopt_surface(nullptr), adopt_surface(nullptr),
                                               adopt_surface(nullptr), adopt_surface(nullptr)};
    } artwork;

    // The pictures one screen makes on first need and keeps while it shows the same thing.
    struct ScreenPictures {
        std::optional<TrackPreview> track_preview;
        std::optional<std::uint32_t> preview_track; // the track the preview was made for
        gpu::TexturePtr honors_texture;
        std::optional<std::uint32_t> honors_picture;                 // the quarter the honors texture shows
        std::map<std::string, gpu::TexturePtr> menu_artwork_cache;   // by resolved path
        std::map<std::string, gpu::TexturePtr> garage_artwork_cache; // by resolved path
    } pictures;

    // What the canvas draws with and into (its CanvasStorage), and the overlays of the last frame.
    struct Drawing {
        std::array<Font, frontend_font_count> fonts; // menu fonts 0..3, small caption, big caption
        std::array<FontTextureCache, frontend_font_count> font_textures;
        std::vector<OverlayEntry> overlays;
        std::vector<OverlayEntry> previous_overlays;
        SurfacePtr indexed_canvas = adopt_surface(nullptr); // 640x480 INDEX8, the front-end palette
        SurfacePtr rgba_canvas = adopt_surface(nullptr);    // 640x480 ABGR8888, pitch 2560
        std::vector<std::uint8_t> base_canvas;              // 307200 indices: backdrop, panel, decoration
        std::vector<std::uint8_t> drawn_mask = std::vector<std::uint8_t>(canvas_pixels, 0);
        bool mask_tracking = false;
        std::vector<std::uint8_t> alias_table; // 65536
        bool mega = false;
        bool honors = false;
    } drawing;

    // What the last composed frame showed: an unchanged key draws no new canvas.
    struct FrameCache {
        std::optional<Screen> screen;
        std::uint64_t entry_time = 0;
        std::uint64_t selection = 0;
        std::uint32_t language = 0;
        std::uint8_t highlight = 0;
        std::string key;
    } cache;

    Canvas canvas; // over `drawing`, so made after it
};

// Fills the quad's scan lines (sampled at y + 0.5) with the 640x480 fill picture's indices at the
// same pixels: the main panel of a roll backdrop.
void fill_roll_panel(Canvas& canvas, SDL_Surface const* fill, RollQuad const& quad);

} // namespace varn::frontend
