#pragma once

#include "race/extras_state.hpp"
#include "race/race_results.hpp"
#include "simulation/qualifying_classification.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::race {

// One of the sixteen drivers of a championship; index is always its position.
struct ChampionshipDriver {
    std::uint32_t index = 0;
    std::uint32_t car = 0;
    std::uint32_t qualifying_ms = 0; // the last qualifying time
    std::string name;                // at most 39 bytes, no NUL

    bool operator==(ChampionshipDriver const&) const = default;
};

// What a meeting's prize is.
enum class RewardKind : std::uint32_t {
    player_code = 0, // a player-name code
    bonus_track = 1,
    bonus_car = 2,
};

// One prize of a completed meeting.
struct MeetingReward {
    RewardKind kind = RewardKind::player_code;
    std::string text;
    std::uint32_t level = 0; // 1..3

    bool operator==(MeetingReward const&) const = default;
};

// What the player earned in the meeting just completed.
struct MeetingRewards {
    std::uint32_t meeting = 0; // 0..3
    std::uint32_t award = 0;   // 0 none, 1..3
    bool showdown = false;
    std::uint32_t wins = 0;
    std::uint32_t seconds = 0;
    std::uint32_t thirds = 0;
    std::vector<MeetingReward> rewards;

    bool operator==(MeetingRewards const&) const = default;
};

// The text of a player-name code by id (the application's code table).
using PlayerCodeText = std::string_view (*)(std::uint32_t id) noexcept;

// Where a championship stands between its races. The numbers are the ones save files and traces
// store.
enum class ChampionshipPhase : std::uint32_t {
    awaiting_qualifying = 0, // the coming race's qualifying is still to run
    race_pending = 1,        // qualified: the race is to run
    race_consumed = 2,       // the race is scored and waits for advance
    out = 3,                 // the player dropped out
    complete = 4,            // the last race is run with the target met
};

// The number a save file or trace stores for `phase`.
constexpr std::uint32_t championship_phase_number(ChampionshipPhase phase) noexcept
{
    return static_cast<std::uint32_t>(phase);
}

// A running championship: twelve rounds of two races over sixteen drivers. Every member validates
// the whole state first and throws std::runtime_error with a fixed sentence on any violation,
// changing nothing. Main thread only.
struct ChampionshipState {
    bool full_length = false;
    bool showdown = false;
    bool manual_transmission = false;
    std::uint32_t player_car = 0;   // 0..9
    std::uint32_t player_actor = 0; // car * 2 for cars 0..7, 8 for cars 8 and 9
    std::uint32_t round = 0;        // 0..11
    std::uint32_t race = 0;         // 0..1
    std::string player_name;        // 1..9 bytes, no NUL
    ChampionshipPhase phase = ChampionshipPhase::awaiting_qualifying;
    std::array<std::uint32_t, 16> points{}; // by driver, each at most points_ceiling
    std::uint32_t wins = 0;                 // the player's podiums in the current meeting
    std::uint32_t seconds = 0;
    std::uint32_t thirds = 0;
    std::array<std::uint32_t, 4> awards{}; // medal of meetings 0..3
    std::array<ChampionshipDriver, 16> drivers{};
    std::array<std::uint32_t, 16> grid{}; // grid position to driver
    bool won_race = false;

    // A new championship at round 0; throws as validate for a bad car or name.
    ChampionshipState(bool full_length, std::uint32_t player_car, std::string player_name, bool showdown);

    bool operator==(ChampionshipState const&) const = default;

    // Throws "Championship: invalid season metadata", "...invalid starting grid", "...invalid driver
    // or points", "...invalid podium counts or awards" or "...premature final result".
    void validate() const;
    // The track of the current round.
    std::uint32_t current_track() const;
    // The laps of each race of the current round at this championship's length.
    std::uint32_t race_laps() const;
    // The points the player needs after the current round (round_target).
    std::uint32_t points_target() const;
    // Takes the coming race's qualifying (awaiting_qualifying -> race_pending): drivers and grid from its
    // rows, a point for pole. Throws "Championship: qualifying already consumed", "...invalid classified
    // driver order",
    // "...inconsistent local classification" or "...qualifying changed player actor".
    void consume_qualifying(simulation::QualifyingClassification const& classification);
    // Scores the finished race (race_pending -> race_consumed); the player's gain is cut by up to `penalty`.
    // Throws "Championship: race already consumed or qualifying missing", "...invalid classified driver
    // order", "...inconsistent local classification" or "...race changed player actor".
    void consume_race(RaceResults const& results, std::uint32_t penalty);
    // Moves on after a consumed race: next race, out or complete. Throws "Championship: no race
    // result to advance" outside race_consumed.
    void advance();
    // The rewards of a meeting just completed (after consume_race, before advance); code texts
    // come from `code_text`. Empty unless a meeting's last race was run with the target met.
    std::optional<MeetingRewards> meeting_rewards(PlayerCodeText code_text) const;
    // Raises the earned unlocks of the Extras; true when any changed. Never clears one, nor touches
    // another field.
    bool update_earned_extras(ExtrasState& extras) const;
    // Driver indices by points, highest first; ties keep the lower index first.
    std::array<std::uint32_t, 16> standings() const;
};

// Indices 0..15 by points descending, stable.
std::array<std::uint8_t, 16> order_by_points(std::array<std::uint32_t, 16> const& points);

} // namespace varn::race
