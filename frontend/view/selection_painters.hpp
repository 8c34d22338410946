#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "text/builtin_text.hpp"

#include <cstdint>
#include <string>

namespace varn::frontend {

// The track length as the track screen prints it: hundredths of a mile in English, of a kilometre
// otherwise, as "M.HH". Throws std::runtime_error "Original track language must be within 0..4".
std::string track_length_text(TrackInfo const& track, std::uint32_t language);

// The garage picture 1..4 of a car: the bonus cars' garages differ by which of cars 8 and 9 are
// open. Throws std::runtime_error "Garage car ID is outside the original roster" above car 9.
std::uint32_t garage_variant(std::uint32_t car, bool car_8_open, bool car_9_open);

// The track_selection screen; prepares the track preview when the selected track changed. Throws
// std::out_of_range for a language above 4, a track, a record's car or a weather out of range, a
// preview node whose parent comes later; the preview, decoder, canvas and upload errors pass.
void paint_track_selection(FrontendResources::Impl& r, ControllerView const& controller);

// The car_selection screen. Throws std::out_of_range for a language above 4, a car above 9 or a
// drive type above 2; the garage, canvas and upload errors pass through.
void paint_car_selection(FrontendResources::Impl& r, ControllerView const& controller);

} // namespace varn::frontend
