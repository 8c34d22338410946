/*
 * Composes the loading screen's statistics as four pairs of heading and value: track length, laps,
 * race distance and record. Language 0 selects miles, the others kilometres. The order of the
 * returned lines matters, because the loading screen places them by index.
 */
#include "overlay/loading_statistics.hpp"

#include "text/builtin_text.hpp"
#include "text/game_text.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace varn::race {
namespace {

// L counts hundredths of a mile (English) or of a kilometre.
std::string distance_text(std::uint64_t hundredths, bool english)
{
    char text[48];
    std::snprintf(text, sizeof text, english ? "%llu.%02llu MILES" : "%llu.%02lluKM",
                  static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

std::string record_time_text(std::uint32_t ms)
{
    std::uint32_t const t = std::min<std::uint32_t>(ms, 3599999);
    char text[32];
    // Times under a minute drop the minutes: 59999 gives "59.99" and 60000 gives "1:00.00".
    if (ms < 60000) {
        std::snprintf(text, sizeof text, "%u.%02u", t / 1000, (t % 1000) / 10);
    } else {
        std::snprintf(text, sizeof text, "%u:%02u.%02u", t / 60000, (t / 1000) % 60, (t % 1000) / 10);
    }
    return text;
}

} // namespace

std::array<std::string, 8> loading_statistics_lines(AssetStore const& assets, std::uint32_t track,
                                                    LoadingStatistics const& statistics)
{
    if (statistics.language > 4) {
        throw std::runtime_error("Loading statistics require original language0..4");
    }
    auto const text = frontend::read_game_text(assets, statistics.language, frontend::loading_text);
    bool const english = statistics.language == 0;
    std::uint64_t length = frontend::track_table().at(track).length_m;
    if (english) {
        // Counts 1600 metres to the mile and multiplies first to keep precision: 4000 m becomes
        // 2500, then 250 below, shown as "2.50 MILES".
        length = length * 1000 / 1600;
    }
    // Cut to hundredths before the laps are multiplied in, so the race distance is exactly laps
    // times the length shown.
    length /= 10;
    TrackRecord const& record =
        statistics.time_trial && statistics.ghost_record ? *statistics.ghost_record : statistics.track_record;
    // Time Trial forces 0, which puts the placeholder entry in both the laps and the distance
    // line.
    std::uint32_t const laps = statistics.time_trial ? 0 : statistics.laps;
    std::string const& none = text.at(78);
    return {
        text.at(77),
        distance_text(length, english),
        text.at(79),
        laps == 0 ? none : std::to_string(laps),
        text.at(80),
        laps == 0 ? none : distance_text(laps * length, english),
        statistics.time_trial ? "T.T " + text.at(81) : text.at(81),
        record.driver + " " + record_time_text(record.time_ms),
    };
}

} // namespace varn::race
