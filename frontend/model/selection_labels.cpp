/*
 * Fills the tables for the car and track selection screens: the car or track data is copied whole,
 * then each language's texts are looked up by number in the order the screens index them. A few
 * entries are completed or replaced by hand after or during the lookup.
 */
#include "frontend/model/selection_labels.hpp"

namespace varn::frontend {

CarSelectionLabels build_car_selection_labels()
{
    CarSelectionLabels labels;
    labels.cars = car_table();
    // Text 132 is listed twice because slot 10 stays plain while slot 11 gets a player suffix
    // below.
    constexpr std::array<std::uint32_t, 16> ids = {131, 140, 144, 143, 141, 142, 133, 137,
                                                   138, 139, 132, 132, 120, 134, 135, 136};
    for (std::uint32_t language = 0; language < language_count; ++language) {
        auto& texts = labels.texts[language];
        for (std::size_t i = 0; i < ids.size(); ++i) {
            texts[i] = builtin_text(ids[i], language);
        }
        texts[0] += " 1";
        // Slot 11 becomes the name prompt, the word for player and the number 1, as in ENTER NAME
        // PLAYER 1.
        texts[11] += " " + builtin_text(91, language) + " 1";
    }
    return labels;
}

TrackSelectionLabels build_track_selection_labels()
{
    TrackSelectionLabels labels;
    labels.tracks = track_table();
    // The 0 in slot 3 only holds the place of the length unit and is not looked up.
    constexpr std::array<std::uint32_t, 17> ids = {145, 147, 146, 0,  148, 149, 156, 157, 158,
                                                   50,  57,  51,  52, 55,  53,  54,  56};
    for (std::uint32_t language = 0; language < language_count; ++language) {
        auto& texts = labels.texts[language];
        for (std::size_t i = 0; i < ids.size(); ++i) {
            texts[i] = i == 3 ? std::string(language == 0 ? "MILES" : "KM") : builtin_text(ids[i], language);
        }
    }
    return labels;
}

} // namespace varn::frontend
