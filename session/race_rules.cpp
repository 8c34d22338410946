/*
 * Answers questions about starts, laps, music, actors, effects, cameras and wheel spin purely from
 * the arguments, keeping no state between calls. Choices that depend on the actor layout switch on
 * it, with the single layout falling through to the final return.
 */
#include "session/race_rules.hpp"

#include "simulation/car_roster.hpp"

#include <array>
#include <stdexcept>

namespace varn {

bool rolling_start(StartQuery const& query) noexcept
{
    return query.qualifying || query.mode == race::RaceMode::time_trial;
}

bool race_has_qualifying(StartQuery const& query) noexcept
{
    return query.qualifying && query.mode != race::RaceMode::time_trial;
}

std::uint32_t race_lap_limit(race::RaceMode mode, std::uint32_t laps) noexcept
{
    return mode == race::RaceMode::time_trial ? 0u : laps;
}

std::uint32_t standing_grid_slot(std::uint32_t players) noexcept
{
    return players == 2 ? split_screen_grid_slot : single_player_grid_slot;
}

bool uses_native_start(StartQuery const& query, ExtrasState const& extras) noexcept
{
    if (query.mode != race::RaceMode::single_race || query.players != 1 || query.linkup ||
        query.championship || !simulation::is_ordinary_car(query.stored_car)) {
        return false;
    }
    // Codes 14, 15, 18 and 20 are absent from both loops and so do not prevent a native start.
    for (std::uint32_t code = 0; code <= 13; ++code) {
        if (extras.code_flag(code)) {
            return false;
        }
    }
    for (std::uint32_t code : {16u, 17u, 19u, 21u}) {
        if (extras.code_flag(code)) {
            return false;
        }
    }
    return true;
}

bool steering_mirrored(ExtrasState const& extras, bool showdown_championship) noexcept
{
    // Inequality acts as exclusive or: with both the code and the showdown on, the two reversals
    // cancel and steering stays normal.
    return extras.code_flag(9) != showdown_championship;
}

std::uint32_t race_music_track(std::uint32_t track)
{
    // The four tracks repeat, so track 4 gets 3 again and track 9 gets 4.
    static constexpr std::array<std::uint32_t, 10> tracks{3, 4, 5, 6, 3, 4, 5, 6, 3, 4};
    if (track >= tracks.size()) {
        throw std::runtime_error("Track scene content is not implemented");
    }
    return tracks[track];
}

bool session_state_over(race::SessionState state) noexcept
{
    using enum race::SessionState;
    return state == qualifying_finished || state == qualifying_finish_view || state == race_finished ||
           state == race_finish_view;
}

std::uint32_t layout_actor_count(ActorLayout layout, std::uint32_t linkup_actors) noexcept
{
    switch (layout) {
    case ActorLayout::linkup:
        return linkup_actors;
    case ActorLayout::rival_fleet:
        return 16;
    case ActorLayout::split_screen:
        return 2;
    case ActorLayout::single:
        break;
    }
    // Also the result for a layout value outside the enumeration.
    return 1;
}

std::uint32_t layout_observer_actor(ActorLayout layout, std::uint32_t actor,
                                    std::uint32_t local_actor) noexcept
{
    return layout == ActorLayout::rival_fleet || layout == ActorLayout::linkup ? local_actor : actor;
}

bool effect_gate(EffectGateQuery const& query) noexcept
{
    switch (query.layout) {
    case ActorLayout::linkup:
        // An absent body is refused first, even for an active human; the visibility mask matters
        // only for the remaining actors, where any set bit is enough.
        if (query.body_mode == simulation::BodyMode::absent) {
            return false;
        }
        return query.active_human || query.visibility != 0;
    case ActorLayout::split_screen:
        return true;
    case ActorLayout::rival_fleet:
        // The absent body again comes first, so neither being the local actor nor the fallback
        // flag overrides it.
        if (query.body_mode == simulation::BodyMode::absent) {
            return false;
        }
        return query.actor == query.local_actor || query.fallback;
    case ActorLayout::single:
        break;
    }
    return query.actor == 0 || query.fallback;
}

AudioCamera audio_camera(bool trackside, RaceCameraView view) noexcept
{
    // While trackside shows, the given view is ignored for both results; otherwise both simply
    // receive it.
    RaceCameraView const others = trackside ? RaceCameraView::camera0 : view;
    return {others, trackside ? RaceCameraView::far_chase : others};
}

std::int16_t advance_wheel_spin(std::int16_t angle, std::int32_t rotation) noexcept
{
    // The product needs 64 bits, since a large rotation times 651 exceeds 32. The shift rounds
    // down: 65536 gives 651, 100 gives 0 and -1 gives -1, which raises the angle by one.
    std::int64_t const delta = (static_cast<std::int64_t>(rotation) * 651) >> 16;
    // Masking keeps the low 16 bits, so the angle runs round: -32768 less 1 becomes 32767.
    auto const wrapped = static_cast<std::uint16_t>(static_cast<std::uint64_t>(angle - delta) & 0xffffu);
    return static_cast<std::int16_t>(wrapped);
}

bool car_names_centred(std::uint32_t pixel_width) noexcept
{
    return pixel_width != 320;
}

} // namespace varn
