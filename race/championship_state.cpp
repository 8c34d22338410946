/*
 * Runs a championship season as a state machine: for each race, consume_qualifying sets the grid,
 * consume_race scores the result, and advance picks the next race, dropping out or completion. The
 * phase enforces that order, and a call out of turn throws. Three rounds make a meeting, whose
 * podium counts become a medal that decides prizes and unlocks. Methods validate the whole state
 * before using it, so round and actor can index arrays directly. Results are checked before any
 * field changes, so a rejected one leaves the season as it was.
 */
#include "race/championship_state.hpp"

#include "data/text_field.hpp"
#include "race/championship_points.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace varn::race {
namespace {

// Twelve rounds use nine tracks; the last three rounds return to tracks 2, 3 and 1. full_laps is
// indexed by track, not by round.
constexpr std::array<std::uint32_t, championship_rounds> round_tracks{0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 3, 1};
constexpr std::array<std::uint32_t, 9> full_laps{18, 20, 20, 38, 27, 25, 25, 35, 23};

// The constructor gives car n to drivers 2n and 2n + 1, and the player takes the first: car 3 is
// actor 6. Cars that are not ordinary use actor 8, which is also the actor of car 4.
std::uint32_t actor_of_car(std::uint32_t car)
{
    return simulation::is_ordinary_car(car) ? car * 2 : 8;
}

[[noreturn]] void fail(char const* message)
{
    throw std::runtime_error(message);
}

// Better places also count toward lower medals, so 2 wins and 2 seconds give 2, and 1 win, 1
// second and 2 thirds give 1. Three podiums in the meeting's six races give 0, even if all are
// wins.
std::uint32_t meeting_award(ChampionshipState const& state)
{
    if (state.wins >= 4) {
        return 3;
    }
    if (state.wins + state.seconds >= 4) {
        return 2;
    }
    return state.wins + state.seconds + state.thirds >= 4 ? 1 : 0;
}

// The kind tells which of the other two fields is used; code 0 is a valid id, so it cannot mean
// unset.
struct RewardEntry {
    RewardKind kind;
    std::uint32_t code; // for a player-name code
    char const* text;   // for the bonus track and cars
};

constexpr RewardEntry code(std::uint32_t id)
{
    return {RewardKind::player_code, id, nullptr};
}

constexpr RewardEntry bonus(RewardKind kind, char const* text)
{
    return {kind, 0, text};
}

// Normal variant, by meeting and level 1..3.
constexpr std::array<std::array<RewardEntry, 3>, 4> normal_rewards{{
    {code(2), code(8), code(0)},
    {code(16), code(10), code(4)},
    {code(6), code(3), code(13)},
    {code(1), code(7), bonus(RewardKind::bonus_track, "LAVALAND")},
}};

// Showdown variant: the level-3 prize of each meeting.
constexpr std::array<RewardEntry, 4> showdown_rewards{code(9), bonus(RewardKind::bonus_car, "FLEXMOBILE"),
                                                      code(19), bonus(RewardKind::bonus_car, "TANK")};

MeetingReward make_reward(RewardEntry const& entry, std::uint32_t level, PlayerCodeText code_text)
{
    bool const player_code = entry.kind == RewardKind::player_code;
    // A player-code entry has a null text, which must not reach std::string, so the kind selects
    // the source. Without a code_text callback the reward is still made, with empty text.
    std::string text = player_code ? std::string(code_text ? code_text(entry.code) : std::string_view{})
                                   : std::string(entry.text);
    return {entry.kind, std::move(text), level};
}

} // namespace

ChampionshipState::ChampionshipState(bool full_length_, std::uint32_t player_car_, std::string player_name_,
                                     bool showdown_)
    : full_length(full_length_), showdown(showdown_), player_car(player_car_),
      player_actor(actor_of_car(player_car_)), player_name(std::move(player_name_))
{
    for (std::uint32_t i = 0; i < 16; ++i) {
        drivers[i] = {i, i / 2, 0, {}};
        grid[i] = i;
    }
    validate();
}

void ChampionshipState::validate() const
{
    if (player_car > 9 || player_actor > 15 || player_actor != actor_of_car(player_car) || round > 11 ||
        race > 1 ||
        championship_phase_number(phase) > championship_phase_number(ChampionshipPhase::complete) ||
        player_name.empty() || !valid_text(player_name, 9)) {
        fail("Championship: invalid season metadata");
    }
    std::array<bool, 16> seen{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        // The range test must come first, as the value indexes seen. Sixteen values within 0..15
        // and none repeated make the grid a full permutation.
        if (grid[i] > 15 || seen[grid[i]]) {
            fail("Championship: invalid starting grid");
        }
        seen[grid[i]] = true;
        if (drivers[i].index != i || drivers[i].car > 9 || !valid_text(drivers[i].name, 39) ||
            points[i] > points_ceiling) {
            fail("Championship: invalid driver or points");
        }
    }
    // Each counter is at most 6 first, so the sum cannot wrap.
    if (wins > 6 || seconds > 6 || thirds > 6 || wins + seconds + thirds > 6 ||
        std::any_of(awards.begin(), awards.end(), [](std::uint32_t a) { return a > 3; })) {
        fail("Championship: invalid podium counts or awards");
    }
    if (phase == ChampionshipPhase::complete && (round != 11 || race != 1)) {
        fail("Championship: premature final result");
    }
}

std::uint32_t ChampionshipState::current_track() const
{
    validate();
    return round_tracks[round];
}

std::uint32_t ChampionshipState::race_laps() const
{
    validate();
    std::uint32_t const laps = full_laps[round_tracks[round]];
    // Integer division rounds down: 38 laps become 12 and 20 become 6.
    return full_length ? laps : laps / 3;
}

std::uint32_t ChampionshipState::points_target() const
{
    validate();
    return round_target(round);
}

void ChampionshipState::consume_qualifying(simulation::QualifyingClassification const& classification)
{
    validate();
    if (phase != ChampionshipPhase::awaiting_qualifying) {
        fail("Championship: qualifying already consumed");
    }
    std::array<bool, 16> seen{};
    for (auto const& row : classification.rows) {
        if (row.actor > 15 || seen[row.actor] || row.car > 9 || !valid_text(row.name, 39)) {
            fail("Championship: invalid classified driver order");
        }
        seen[row.actor] = true;
    }
    if (classification.local_actor > 15 || classification.local_row > 15 ||
        classification.rows[classification.local_row].actor != classification.local_actor) {
        fail("Championship: inconsistent local classification");
    }
    if (classification.local_actor != player_actor) {
        fail("Championship: qualifying changed player actor");
    }

    for (std::size_t i = 0; i < classification.rows.size(); ++i) {
        auto const& row = classification.rows[i];
        // Rows are in qualifying order while drivers is indexed by actor: with actor 6 in row 0,
        // its data goes to drivers[6] and grid[0] becomes 6.
        drivers[row.actor] = ChampionshipDriver{row.actor, row.car, row.time_ms, row.name};
        grid[i] = row.actor;
    }
    // Pole scores for whichever driver holds it, so this must follow the loop that sets grid[0].
    points[grid[0]] += pole_point;
    phase = ChampionshipPhase::race_pending;
}

void ChampionshipState::consume_race(RaceResults const& results, std::uint32_t penalty)
{
    validate();
    if (phase != ChampionshipPhase::race_pending) {
        fail("Championship: race already consumed or qualifying missing");
    }
    std::array<bool, 16> seen{};
    for (auto const& row : results.rows) {
        if (row.actor > 15 || seen[row.actor] || row.car > 9 || !valid_text(row.driver_name, 39)) {
            fail("Championship: invalid classified driver order");
        }
        seen[row.actor] = true;
    }
    if (results.local_actor > 15 || results.local_place > 15 ||
        results.rows[results.local_place].actor != results.local_actor) {
        fail("Championship: inconsistent local classification");
    }
    if (results.local_actor != player_actor) {
        fail("Championship: race changed player actor");
    }
    for (auto const& row : results.rows) {
        if (row.actor > 15) {
            fail("Classification awards require original actor bounds");
        }
    }

    std::uint32_t gain = 0;
    for (std::size_t place = 0; place < place_points.size(); ++place) {
        std::uint32_t const actor = results.rows[place].actor;
        points[actor] += place_points[place];
        if (actor == player_actor) {
            gain = place_points[place];
        }
    }
    switch (results.local_place) {
    case 0:
        ++wins;
        break;
    case 1:
        ++seconds;
        break;
    case 2:
        ++thirds;
        break;
    default:
        break;
    }
    // The cut is capped at this race's place points, so earlier points stay and the unsigned total
    // cannot wrap: a gain of 4 with a penalty of 10 loses 4, and a gain of 0 loses nothing.
    points[player_actor] -= std::min(gain, penalty);
    if (results.local_place == 0) {
        won_race = true;
    }
    phase = ChampionshipPhase::race_consumed;
}

void ChampionshipState::advance()
{
    validate();
    if (phase != ChampionshipPhase::race_consumed) {
        fail("Championship: no race result to advance");
    }
    std::uint32_t const player_points = points[player_actor];
    std::uint32_t const target = round_target(round);
    if (race == 0) {
        // A win from pole in the round's second race can still reach the target.
        if (round <= 10 && player_points + best_race_points < target) {
            phase = ChampionshipPhase::out;
        } else {
            race = 1;
            phase = ChampionshipPhase::awaiting_qualifying;
        }
        return;
    }
    if (round <= 10 && player_points < target) {
        phase = ChampionshipPhase::out;
        return;
    }
    // Rounds 2, 5, 8 and 11 close meetings 0 to 3. The award must be taken before the counters are
    // cleared; after round 11 they are kept, so meeting_rewards can still compute the final medal
    // in phase complete.
    if (round % 3 == 2) {
        awards[round / 3] = meeting_award(*this);
        if (round == 11) {
            phase = ChampionshipPhase::complete;
            return;
        }
        wins = seconds = thirds = 0;
    }
    ++round;
    race = 0;
    phase = ChampionshipPhase::awaiting_qualifying;
}

std::optional<MeetingRewards> ChampionshipState::meeting_rewards(PlayerCodeText code_text) const
{
    validate();
    // Before advance the medal is not yet in awards, so it is computed from the counters. After
    // advance only the last meeting still yields a result, as earlier ones move on to
    // awaiting_qualifying.
    if ((phase != ChampionshipPhase::race_consumed && phase != ChampionshipPhase::complete) || race != 1 ||
        round % 3 != 2 || (round <= 10 && points[player_actor] < round_target(round))) {
        return std::nullopt;
    }
    MeetingRewards result{round / 3, meeting_award(*this), showdown, wins, seconds, thirds, {}};
    if (showdown) {
        if (result.award == 3) {
            result.rewards.push_back(make_reward(showdown_rewards[result.meeting], 3, code_text));
        }
    } else {
        // Normal medals include the lower prizes: award 2 in meeting 1 gives codes 16 and 10.
        // Showdown pays for award 3 alone. With no prize due, the result still comes back, with an
        // empty list.
        for (std::uint32_t level = 1; level <= result.award; ++level) {
            result.rewards.push_back(
                make_reward(normal_rewards[result.meeting][level - 1], level, code_text));
        }
    }
    return result;
}

bool ChampionshipState::update_earned_extras(ExtrasState& earned) const
{
    validate();
    ExtrasState const before = earned;
    std::uint32_t const races_run = round * 2 + race + 1;
    std::uint32_t const track = round_tracks[round];
    // Race 19 is the first of round 9, where tracks start to repeat, so the threshold becomes 9
    // outright. Before that, a threshold of 2 on track 5 rises to 4. Track 0 cannot pass the
    // unsigned comparison, so track - 1 does not wrap.
    if (races_run > 18) {
        earned.earned_track_threshold = 9;
    } else if (earned.earned_track_threshold < track) {
        earned.earned_track_threshold = track - 1;
    }
    if (phase == ChampionshipPhase::complete) {
        earned.earned_special_championship = true;
    }
    // advance fills awards, so a medal from the latest meeting counts here only after that call.
    if (showdown) {
        if (awards[1] == 3) {
            earned.earned_car_9 = true;
        }
        if (awards[3] == 3) {
            earned.earned_car_8 = true;
        }
    } else if (awards[3] == 3) {
        earned.earned_track_threshold = 9;
    }
    return !(earned == before);
}

std::array<std::uint32_t, 16> ChampionshipState::standings() const
{
    validate();
    auto const order = order_by_points(points);
    std::array<std::uint32_t, 16> result{};
    std::copy(order.begin(), order.end(), result.begin());
    return result;
}

// The sort is stable and starts from 0..15: points 5, 9 and 5 for drivers 0, 1 and 2 order them 1,
// 0, 2. The comparison must stay strict, as std::stable_sort requires.
std::array<std::uint8_t, 16> order_by_points(std::array<std::uint32_t, 16> const& points)
{
    std::array<std::uint8_t, 16> order{};
    std::iota(order.begin(), order.end(), std::uint8_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return points[a] > points[b]; });
    return order;
}

} // namespace varn::race
