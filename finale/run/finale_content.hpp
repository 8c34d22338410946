#pragma once

#include "data/asset_store.hpp"
#include "data/model_container.hpp"
#include "text/font.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace varn::race {

// What the championship finale reads besides the track: from "data/champfin.bfp" the pace car
// (member 0), the car transporter (1), the cars of teams 0..7 (2..9) and the credit text (10), kept
// raw; from "data/image640.bfp" the credit fonts (members 23 and 24).
struct FinaleContent {
    ModelContainer pace_car;
    ModelContainer transporter;
    std::array<ModelContainer, 8> team_cars;
    std::vector<std::uint8_t> credit_text;
    frontend::Font heading_font;
    frontend::Font body_font;
};

// Loads the finale's content; with a non-empty `mega_root` (graphics detail 4) the pace car and the
// transporter may be replaced by upgraded models. The archives', model reader's and font reader's
// errors pass unchanged.
FinaleContent load_finale_content(AssetStore const& assets, std::filesystem::path const& mega_root);

// Replaces `vehicle` by "<mega_root>/finale/<stem>.glb" when that file exists and keeps the
// vehicle's actors, pivots, variants and material slots exactly, logging one line either way; any
// failure keeps the game's model and logs "Mega finale unavailable: ...". Never throws for the file.
void replace_finale_vehicle(std::filesystem::path const& mega_root, ModelContainer& vehicle,
                            std::string_view stem);

} // namespace varn::race
