#pragma once

// The members of the front-end resources, shared by the painters, the menu artwork and the frame
// composition. Not an interface outside the front end.

#include "data/asset_store.hpp"
#include "data/surface_ptr.hpp"
#include "frontend/model/menu_labels.hpp"
#include "frontend/model/record_labels.hpp"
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

    AssetStore const& assets;
    gpu::Renderer& renderer;
    std::uint32_t background = 0;
    std::filesystem::path ui_root; // the UI artwork root

    gpu::TexturePtr title_texture;
    // The 4:3 title picture, decoded but not yet uploaded: a wide window shows the wide one, so its
    // first frame does without it. Uploaded when a 4:3 window first shows the title, dropped
    // once the title is left.
    SurfacePtr pending_title = adopt_surface(nullptr);
    gpu::TexturePtr copyright_texture; // read and uploaded on first need
    gpu::TexturePtr title_wide_texture;
    gpu::TexturePtr canvas_texture; // the live canvas, 640x480
    gpu::TexturePtr backdrop_texture;
    gpu::TexturePtr mega_backdrop_texture; // created on first need
    gpu::TexturePtr mega_frame_texture;    // created on first need
    gpu::TexturePtr snapshot_texture;      // the masked canvas, 640x480
    gpu::TexturePtr previous_snapshot_texture;
    std::array<gpu::TexturePtr, 14> roll_textures;
    RollKeyframes roll_keyframes{};

    gpu::Frame last_menu_frame;
    gpu::Frame roll_source_frame;
    std::uint64_t roll_start = 0;
    std::int32_t roll_direction = 1;
    bool intro_roll = false;
    bool roll_active = false;
    std::int32_t last_row_icon = 0;

    std::uint32_t title_wide_width = 0;
    std::uint32_t title_wide_height = 0;
    std::uint32_t mega_backdrop_width = 0;
    std::uint32_t mega_backdrop_height = 0;

    MenuLabels menu_labels;
    HonorsLabels honors_labels;
    gpu::TexturePtr honors_texture;
    CarSelectionLabels car_selection_labels;
    TrackSelectionLabels track_selection_labels;
    RecordLabels record_labels;
    TrackRecords default_records{};
    std::array<SurfacePtr, 4> award_badges{adopt_surface(nullptr), adopt_surface(nullptr),
                                           adopt_surface(nullptr), adopt_surface(nullptr)};
    std::optional<TrackPreview> track_preview;
    std::optional<std::uint32_t> preview_track;  // the track the preview was made for
    std::optional<std::uint32_t> honors_picture; // the quarter the honors texture shows

    std::array<Font, frontend_font_count> fonts; // menu fonts 0..3, small caption, big caption
    std::array<FontTextureCache, frontend_font_count> font_textures;
    std::vector<OverlayEntry> overlays;
    std::vector<OverlayEntry> previous_overlays;
    std::map<std::string, gpu::TexturePtr> menu_artwork_cache;   // by resolved path
    std::map<std::string, gpu::TexturePtr> garage_artwork_cache; // by resolved path
    bool mega = false;
    bool honors = false;

    std::array<SurfacePtr, 4> icon_sheets{adopt_surface(nullptr), adopt_surface(nullptr),
                                          adopt_surface(nullptr), adopt_surface(nullptr)};
    SurfacePtr panel_decoration = adopt_surface(nullptr);
    SurfacePtr backdrop = adopt_surface(nullptr); // shares the front-end palette once loaded
    SurfacePtr panel_picture = adopt_surface(nullptr);
    SurfacePtr indexed_canvas = adopt_surface(nullptr); // 640x480 INDEX8, the front-end palette
    SurfacePtr unavailable_mark = adopt_surface(nullptr);
    SurfacePtr name_cursor = adopt_surface(nullptr); // 11x25 INDEX8
    SurfacePtr records_picture = adopt_surface(nullptr);
    SurfacePtr rgba_canvas = adopt_surface(nullptr); // 640x480 ABGR8888, pitch 2560
    std::vector<std::uint8_t> base_canvas;           // 307200 indices: backdrop, panel, decoration
    std::vector<std::uint8_t> drawn_mask = std::vector<std::uint8_t>(canvas_pixels, 0);
    bool mask_tracking = false;
    SurfacePtr extras_icon = adopt_surface(nullptr);          // kind 0
    SurfacePtr extras_icon_selected = adopt_surface(nullptr); // kind 0
    std::vector<SurfacePtr> extras_icons;                     // kinds 1..5, normal then selected
    std::vector<std::uint8_t> alias_table;                    // 65536

    bool loaded = false;
    std::optional<std::uint32_t> cached_screen;
    std::uint64_t cached_entry_time = 0;
    std::uint64_t cached_selection = 0;
    std::uint32_t cached_language = 0;
    std::uint8_t cached_highlight = 0;
    std::string cached_key;

    Canvas canvas;
};

// Fills the quad's scan lines (sampled at y + 0.5) with the 640x480 fill picture's indices at the
// same pixels: the main panel of a roll backdrop.
void fill_roll_panel(Canvas& canvas, SDL_Surface const* fill, RollQuad const& quad);

} // namespace varn::frontend
