/*
 * Gathers the texts of both records screens in one pass: headings by text number for each
 * language, then the track names and badges, which do not vary by language.
 */
#include "frontend/model/record_labels.hpp"

#include "text/builtin_text.hpp"

namespace varn::frontend {

RecordLabels build_record_labels()
{
    RecordLabels labels;
    for (std::uint32_t language = 0; language < language_count; ++language) {
        // Text 91 is the PLAYER heading of both screens, so it stands last here and second in the
        // championship row.
        labels.time_trial_headings[language] = {builtin_text(22, language), builtin_text(153, language),
                                                builtin_text(154, language), builtin_text(91, language)};
        labels.championship_headings[language] = {builtin_text(152, language), builtin_text(91, language),
                                                  builtin_text(155, language), builtin_text(30, language)};
    }
    for (std::size_t track = 0; track < labels.track_names.size(); ++track) {
        // The source table holds views; the labels own their copies.
        labels.track_names[track] = std::string(track_short_names()[track]);
    }
    labels.car_badges = car_badge_rects();
    return labels;
}

} // namespace varn::frontend
