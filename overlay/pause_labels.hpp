#pragma once

#include "data/asset_store.hpp"
#include "overlay/pause_menu.hpp"

#include <array>
#include <string>
#include <vector>

namespace varn::race {

// The pause menu's words: eighteen entries of the game's text table of one language.
struct PauseLabels {
    // Throws std::runtime_error "Pause view requires original language0..4" for another language,
    // "Pause labels are missing from original GSTRINGS" for a short table, and archive errors.
    PauseLabels(AssetStore const& assets, unsigned language);

    std::array<std::string, 18> labels;
};

// The title and item texts of one page, items in order.
struct PausePage {
    std::string title;
    std::vector<std::string> items;
};

// The page the menu shows. Throws the errors of format_pause_volume on the sound page.
PausePage pause_page_text(PauseLabels const& labels, PauseMenu const& menu);

// `text` with its "%d" replaced by `value`. Throws std::runtime_error "Invalid original pause
// volume format" without such a placeholder or with a percent sign after it.
std::string format_pause_volume(std::string const& text, unsigned value);

} // namespace varn::race
