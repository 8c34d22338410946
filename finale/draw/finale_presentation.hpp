#pragma once

#include "finale/run/finale_run.hpp"

namespace varn::scene {

// The finale step `fraction` of the way from `previous` to `current` (clamped to 0..1): a copy of
// `current` whose vehicles and camera are blended when both steps show the same camera and phase.
// Throws std::runtime_error "Presentation interpolation requires a finite fraction".
race::FinaleRunSnapshot interpolate_finale(race::FinaleRunSnapshot const& previous,
                                           race::FinaleRunSnapshot const& current, float fraction);

} // namespace varn::scene
