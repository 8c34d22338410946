#pragma once

#include "data/asset_store.hpp"
#include "data/surface_ptr.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"
#include "overlay/canvas_text.hpp"
#include "race/race_mode.hpp"
#include "race/race_results.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn::gpu {
class Renderer;
}

namespace varn::race {

// One line of a result table.
struct ResultRow {
    std::uint32_t actor = 0;
    std::uint32_t car = 0; // 0..9
    std::uint32_t time_ms = 0;
    std::string driver_name; // at most 15 characters
};

// Sixteen rows in finishing or qualifying order.
struct ResultTable {
    std::array<ResultRow, 16> rows{};
};

// The last three route points before `target` blink, the first five never show. Throws
// std::runtime_error "Qualifying caption requires an original POINTS target" unless target
// exceeds both position and 17.
bool target_caption_visible(unsigned position, unsigned target, std::uint64_t elapsed_ms);

// The large captions of a race (title, status, target, finish place) and the qualifying and race
// result tables, drawn on the 640x480 canvas placed in a width x height drawable. Every drawing
// does nothing for a zero width or height (the table checks its row count first); quads appended
// before a failure stay in the frame.
class QualifyingView {
  public:
    // Throws std::runtime_error "Qualifying view requires original language0..4", "Qualifying car
    // icon exceeds its original atlas", "Qualifying title is missing from original GSTRINGS", and
    // the archive's, font's, artwork's and upload errors.
    QualifyingView(AssetStore const& assets, gpu::Renderer& renderer, unsigned language, bool mega,
                   std::filesystem::path const& font_override_dir);

    // The captions throw std::runtime_error "Original qualifying caption word exceeds its
    // authored canvas" or "Qualifying title cannot fit the authored canvas".
    void draw_title(gpu::Frame& frame, unsigned width, unsigned height) const;
    // Blinks 660 ms on, 340 ms off unless `final`.
    void draw_status_caption(gpu::Frame& frame, bool final, std::uint64_t elapsed_ms, unsigned width,
                             unsigned height) const;
    // `kind` is the race mode. Throws like target_caption_visible too.
    void draw_target_caption(gpu::Frame& frame, RaceMode kind, unsigned position, unsigned target,
                             std::uint64_t elapsed_ms, unsigned width, unsigned height) const;
    void draw_target_text(gpu::Frame& frame, RaceMode kind, unsigned width, unsigned height) const;
    // Throws std::runtime_error "Race finish caption requires actual position1..16" or "Original
    // race finish caption lacks its rank placeholder".
    void draw_race_finish_caption(gpu::Frame& frame, unsigned place, unsigned width, unsigned height) const;

    // Throw like draw_result_table.
    void draw_qualifying_results(gpu::Frame& frame, ResultTable const& table, unsigned width,
                                 unsigned height) const;
    void draw_race_results(gpu::Frame& frame, RaceResults const& results, unsigned width,
                           unsigned height) const;
    // Throws std::runtime_error "Result table requires 1..16 drivers", "Qualifying result row exceeds
    // its original record bounds", and the title's caption errors.
    void draw_result_table(gpu::Frame& frame, ResultTable const& table, bool race, unsigned width,
                           unsigned height, unsigned rows) const;

    // The width in caption-font pixels, upper-cased and kerned, with `extra` per character.
    int caption_width(std::string_view text, int extra = 0) const;
    // The per-character spacing, 0 down to -32, at which a title line first fits the 640-pixel canvas.
    // Throws std::runtime_error "Qualifying title cannot fit the authored canvas" when even -32 is too wide.
    int title_spacing(std::string_view title) const;
    void draw_caption(gpu::Frame& frame, std::string_view text, bool wrap, unsigned width,
                      unsigned height) const;

    OverlayFonts const& fonts() const { return fonts_; }

  private:
    OverlayFonts fonts_;
    SurfacePtr icons_{nullptr, &SDL_DestroySurface};
    gpu::TexturePtr icon_texture_;
    std::array<std::string, 4> finish_captions_;
    std::string status_, final_status_, target_, title_, qualifying_title_, race_title_;
};

} // namespace varn::race
