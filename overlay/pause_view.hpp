#pragma once

#include "data/asset_store.hpp"
#include "gpu/frame.hpp"
#include "overlay/canvas_text.hpp"
#include "overlay/pause_labels.hpp"
#include "overlay/pause_menu.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::race {

// `text` split at spaces into lines at most 639 pixels wide in `font` (kerned, in its own case);
// an empty text is one empty line. Throws std::runtime_error "Original pause word exceeds the
// authored canvas" when a word alone is wider.
std::vector<std::string_view> wrap_pause_text(frontend::Font const& font, std::string_view text);

// The pause overlay: the open menu's page on a translucent panel with the session's notice
// below, or, with the menu closed, a caption box at the top (the Linkup pause caption). Drawn
// on the 640x480 canvas placed in the drawable; quads appended before a failure stay.
class PauseView {
  public:
    // Throws the labels' errors first ("Pause view requires original language0..4", "Pause
    // labels are missing from original GSTRINGS"), then the archive's, font's, artwork's and
    // upload errors.
    PauseView(AssetStore const& assets, gpu::Renderer& renderer, unsigned language, bool mega,
              std::filesystem::path const& font_override_dir);

    // Nothing for a zero width or height. Throws wrap_pause_text's error and "Invalid original
    // pause volume format".
    void draw(gpu::Frame& frame, PauseMenu const& menu, unsigned width, unsigned height,
              std::string_view notice, std::string_view caption) const;
    // The top caption box, in upper case, at most three lines; nothing for an empty caption.
    void draw_pause_caption(gpu::Frame& frame, unsigned width, unsigned height,
                            std::string_view caption) const;

    PauseLabels const& labels() const { return labels_; }
    OverlayFonts const& fonts() const { return fonts_; }

  private:
    void draw_page(gpu::Frame& frame, CanvasPlacement const& canvas, PauseMenu const& menu) const;
    void draw_notice(gpu::Frame& frame, CanvasPlacement const& canvas, std::string_view notice) const;

    PauseLabels labels_;
    OverlayFonts fonts_;
};

} // namespace varn::race
