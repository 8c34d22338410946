#pragma once

#include "data/fixed_point.hpp"
#include "race/lap_clock.hpp"
#include "race/race_results.hpp"
#include "race/session.hpp"
#include "simulation/cold_grid.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/race_grid.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varn::race {

// One car's time at a checkpoint, kept per checkpoint and race position.
struct CheckpointCrossing {
    std::uint32_t time_ms = 0;
    std::int32_t lap = 0;
    std::uint32_t actor = 0;
};

// The split and gap texts a local player sees at a checkpoint.
struct CheckpointDisplay {
    std::int32_t lap = 0;          // the player's displayed lap as of the last advance
    std::int32_t actor_ahead = -1; // -1 when none
    std::int32_t shown = 0;        // 1 while the display is up
    std::int16_t shown_steps = 0;
    LapClock clock{};                               // the lap clock at the checkpoint, set on lap 1 only
    std::array<std::int32_t, 3> reference_splits{}; // centiseconds
    std::array<std::int32_t, 3> current_splits{};   // centiseconds
    std::array<char, 16> split_text{'-', '-', '-', '-', '-', '-'};
    std::array<char, 16> gap_text{'-', '-', '-', '-', '-', '-'};
};

// Working record of the finish classification, one per actor.
struct FinishRecord {
    std::uint32_t time = 0; // centiseconds, 0 = none
    std::int32_t distance = 0;
    std::uint32_t best_lap_ms = 0;
    std::uint16_t laps = 0;
    std::uint8_t position = 0;
};

// Orders the finishers first, then places and times the cars still running; returns the classified
// order. Throws std::runtime_error for out-of-range arguments or order entries.
std::array<std::uint32_t, 16> classify_finish(std::array<FinishRecord, 16>& records,
                                              std::array<std::uint32_t, 16> order, std::uint32_t count,
                                              std::uint32_t local_actor, std::uint32_t finishers,
                                              std::int32_t route_length);

// The race of every actor around the local player's session: the other actors' sessions, distances
// along the route, the road ring and race positions, checkpoint splits, finishes and the final
// classification. Owned by the scene session, advanced once per 40 ms step on the main thread.
class RaceProgression {
  public:
    // grid: grid position to actor. Throws std::runtime_error for a bad count or lap limit, broken
    // POINTS, a grid that repeats an actor or a route of no length.
    RaceProgression(std::span<const std::uint8_t> points, std::uint32_t lap_limit, std::uint32_t local_actor,
                    simulation::RaceGrid const& grid, std::uint32_t actor_count, RaceMode mode,
                    bool qualifying = false);

    // The progression of a qualifying session: sixteen actors, a Single Race, the local actor and grid of
    // the start's second run, with every actor whose start body mode is 4 (absent) removed. Throws
    // as the constructor.
    static RaceProgression from_qualifying(std::span<const std::uint8_t> points, std::uint32_t lap_limit,
                                           simulation::QualifyingStartInitResult const& start);

    // One step after the local session has advanced, with the positions of all sixteen cars.
    void advance(std::uint64_t now_ms, Session& local, std::array<Q16Vector, 16> const& positions);

    std::array<std::uint32_t, 16> running_order() const noexcept; // road order, removed actors last
    std::int32_t const* route_distances() const noexcept;         // sixteen Q16 distances
    std::uint32_t route_length() const noexcept;
    std::array<std::uint32_t, 16> next_points(Session const& local) const; // 0 beyond the count
    bool finished_this_step() const noexcept;
    // Player 0, or player 1 in a two-actor race; else std::runtime_error.
    CheckpointDisplay const& checkpoint_display(std::uint32_t player) const;
    std::uint32_t race_position(std::uint32_t actor) const; // 1-based, 17 outside the order
    bool finished(std::uint32_t actor) const;               // these four: std::out_of_range above 15
    std::int32_t completed_laps(std::uint32_t actor) const;
    bool active(std::uint32_t actor) const;
    bool did_not_finish(std::uint32_t actor) const;
    bool classified() const noexcept;
    Session& participant(std::uint32_t actor); // a non-local actor below the count
    Session const& participant(std::uint32_t actor) const;
    void remove_actor(std::uint32_t actor); // a non-local actor leaves the race
    // Linkup: the host's finish of an actor, delivered in finishing order.
    void apply_linkup_finish(std::uint32_t actor, std::uint32_t centiseconds, std::uint32_t delivery,
                             Session& local);
    void classify_linkup(Session const& local);
    // The classified race with the cars and names of the drivers' table. Throws std::runtime_error
    // "Race results require the actual local finish classification" before the classification or
    // when the drivers' player actor is not the local actor.
    RaceResults results(simulation::QualifyingSetup const& drivers) const;

  private:
    std::int32_t distance_of(std::uint32_t next_record, Q16Vector const& p) const;
    void time_checkpoint(std::uint32_t actor, std::uint32_t checkpoint, std::int32_t lap, std::uint64_t now,
                         Session const& session);
    void update_ring();
    void rebuild_order();
    void classify(Session const& local);
    Session const& session_of(std::uint32_t actor, Session const& local) const;

    std::array<std::optional<Session>, 16> sessions_;
    std::array<std::uint32_t, 16> order_{};
    std::array<std::uint32_t, 16> finish_order_{};
    std::array<std::int32_t, 16> completed_laps_{};
    std::array<std::uint32_t, 16> position_{};
    std::array<std::uint32_t, 16> rank_{};
    std::array<std::uint32_t, 16> predecessor_{};
    std::array<std::uint32_t, 16> successor_{};
    std::array<std::uint32_t, 16> finish_time_{};
    std::array<bool, 16> finished_{};
    std::array<bool, 16> counted_lap_{};
    std::array<bool, 16> removed_{};
    std::array<bool, 16> did_not_finish_{};
    std::vector<Q16Vector> references_;
    std::vector<std::int32_t> cumulative_;
    std::array<std::int32_t, 16> distance_{};
    std::array<std::int32_t, 16> change_{};
    std::uint32_t local_ = 0;
    std::uint32_t finishers_ = 0;
    std::uint32_t count_ = 0;
    RaceMode mode_ = RaceMode::single_race;
    bool qualifying_ = false;
    bool classified_ = false;
    bool finished_this_step_ = false;
    std::array<std::array<CheckpointCrossing, 16>, 3> crossings_{};
    std::array<CheckpointDisplay, 2> displays_{};
};

} // namespace varn::race
