#pragma once

#include <cstdint>

namespace varn::audio {

// What the commentator speaks about.
enum class CommentaryStage : std::uint32_t {
    race_end = 0,
    intro = 1,
    standings = 2,
    game_over = 3, // the points target missed
    season_end = 4,
    bonus_final = 5,
};

} // namespace varn::audio
