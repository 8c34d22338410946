/*
 * Turns a race request into one weather number and one sky variant. Drawing first decides whether
 * the request needs a random cloudy sky, takes one value from the generator if so, and then hands
 * over to the resolver. The resolver tests the overrides in a fixed order and reaches the plain
 * weather rules last. Both entry points validate first, because the tables are indexed without
 * further checks.
 */
#include "track/scene_selection.hpp"

#include <array>
#include <stdexcept>

namespace varn::scene {
namespace {

// Indexed by tracks 0..8 only; track 9 is resolved before this table is read.
constexpr std::array<std::uint32_t, 9> usual_weather{2, 5, 2, 2, 1, 3, 2, 1, 2};
constexpr std::array<std::uint32_t, 12> round_weather{2, 5, 2, 2, 1, 3, 2, 1, 2, 3, 5, 2};
// Read in step with round_weather, so the two must be edited together: round 1 gives weather 5
// with horizon 4.
constexpr std::array<std::uint32_t, 12> round_horizon{1, 4, 2, 1, 0, 3, 1, 0, 2, 3, 4, 1};

// Tracks 1, 4, 5 and 7 draw between the two cloudy skies.
constexpr std::uint32_t drawn_cloudy_tracks = 178;

bool draws_cloudy_sky(std::uint32_t track)
{
    // The bound keeps the shift defined for a 32-bit value. For track 4, 178 >> 4 is 11, whose low
    // bit is set.
    return track < 32 && ((drawn_cloudy_tracks >> track) & 1u) != 0;
}

void validate(SceneSelection const& selection)
{
    if (selection.track > 9 || selection.car > 9 || selection.weather > 5 || selection.detail > 4 ||
        (selection.championship_round && *selection.championship_round > 11)) {
        throw std::runtime_error("Scene selection requires track/car 0..9, weather 0..5 and detail 0..4");
    }
}

ResolvedSceneSelection resolved(SceneSelection const& selection, std::uint32_t weather, std::uint32_t horizon)
{
    ResolvedSceneSelection result;
    // Assigns only the base part, so a request for weather 0 still reads 0 beside its resolved
    // weather.
    static_cast<SceneSelection&>(result) = selection;
    result.resolved_weather = weather;
    result.horizon = horizon;
    return result;
}

std::uint32_t cloudy_horizon(std::uint32_t track, std::optional<std::uint32_t> choice)
{
    if (track == 2 || track == 6 || track == 8) {
        return 2;
    }
    if (track == 0 || track == 3) {
        return 1;
    }
    if (!choice || (*choice != 1 && *choice != 2)) {
        throw std::runtime_error("This cloudy track requires an injected original horizon choice of 1 or 2");
    }
    return *choice;
}

} // namespace

ResolvedSceneSelection resolve_scene_selection(SceneSelection const& selection,
                                               std::optional<std::uint32_t> horizon_choice)
{
    validate(selection);
    // The first match wins from here down: track 9 beats the fantasy sky, which beats the cartoon
    // sky, then the championship round, then the two rain options.
    if (selection.track == 9) {
        return resolved(selection, 1, 0);
    }
    if (selection.fantasy_sky) {
        return resolved(selection, 1, 5);
    }
    if (selection.cartoon_sky) {
        return resolved(selection, 1, 6);
    }
    if (selection.championship_round) {
        std::uint32_t const round = *selection.championship_round;
        return resolved(selection, round_weather[round], round_horizon[round]);
    }
    if (selection.rain_falls_up || selection.cats_and_dogs) {
        return resolved(selection, 3, 3);
    }
    std::uint32_t const weather = selection.weather == 0 ? usual_weather[selection.track] : selection.weather;
    switch (weather) {
    case 1:
        return resolved(selection, 1, 0);
    case 2:
        return resolved(selection, 2, cloudy_horizon(selection.track, horizon_choice));
    case 3:
    case 4:
        return resolved(selection, weather, 3);
    // Only weather 5 arrives here, since validation caps the value and 0 has already been
    // replaced.
    default:
        return resolved(selection, 5, 4);
    }
}

ResolvedSceneSelection draw_scene_selection(SceneSelection const& selection, SourceRandom& random)
{
    validate(selection);
    // Testing the requested weather is enough: the usual weathers of tracks 1, 4, 5 and 7 are 5,
    // 1, 3 and 1, so weather 0 never needs a draw.
    bool const draws = !selection.championship_round && !selection.fantasy_sky && !selection.cartoon_sky &&
                       !selection.rain_falls_up && !selection.cats_and_dogs && selection.weather == 2 &&
                       draws_cloudy_sky(selection.track);
    if (!draws) {
        return resolve_scene_selection(selection);
    }
    random.next();
    // Bit 16 of the advanced state picks the sky: 0 gives horizon 1 and 1 gives horizon 2.
    return resolve_scene_selection(selection, ((random.state >> 16) & 1u) + 1);
}

} // namespace varn::scene
