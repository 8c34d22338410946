#pragma once

#include "text/builtin_text.hpp"

#include <array>
#include <string>

namespace varn::frontend {

// What the car selection and name entry screens print.
struct CarSelectionLabels {
    std::array<CarInfo, 10> cars;
    // Per language: SELECT CAR 1, the transmission hint, the refusal, ???, MANUAL, AUTO, DRIVE,
    // VALVES, BHP, RPM, ENTER NAME, ENTER NAME PLAYER 1, ENTER PLAYER NAME, then the drive words.
    std::array<std::array<std::string, 16>, 5> texts;
};

// What the track selection screen prints.
struct TrackSelectionLabels {
    std::array<TrackInfo, 10> tracks;
    // Per language: SELECT TRACK, LOCATION, LENGTH, the length unit, the help, the refusal,
    // FASTEST LAP, BY, IN, WEATHER, OVERCAST, then the weather names 0..5.
    std::array<std::array<std::string, 17>, 5> texts;
};

CarSelectionLabels build_car_selection_labels();
TrackSelectionLabels build_track_selection_labels();

} // namespace varn::frontend
