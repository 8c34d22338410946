#pragma once

#include "finale/finale_run.hpp"

namespace varn::finale {

// The finale step `fraction` of the way from `previous` to `current` (clamped to 0..1): a copy of
// `current` whose vehicles and camera are blended when both steps show the same camera and phase.
// Throws std::runtime_error "Presentation interpolation requires a finite fraction".
FinaleRunSnapshot interpolate_finale(FinaleRunSnapshot const& previous, FinaleRunSnapshot const& current,
                                     float fraction);

} // namespace varn::finale
