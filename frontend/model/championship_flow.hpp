#pragma once

#include "frontend/model/championship_honors.hpp"
#include "frontend/model/controller_view.hpp"
#include "race/championship_state.hpp"

#include <cstdint>
#include <optional>

namespace varn::frontend {

// The pending championship request kinds.
enum class ChampionshipRequest : std::uint32_t { start = 0, load = 1, advance = 2, save = 3 };

// The championship between its races: the requests the menus raise and the screens the application
// answers them with. Main thread only.
class ChampionshipFlow {
  public:
    virtual ControllerView const& view() const noexcept = 0;

    // The request raised since the last call, once.
    virtual std::optional<ChampionshipRequest> take_championship_request() = 0;
    // These three throw std::logic_error with their sentence unless a championship is held (the
    // finale: a completed one); nothing changes then.
    virtual void show_championship_standings() = 0;
    virtual void begin_championship_finale() = 0;
    virtual void prompt_championship_save(std::optional<ChampionshipHonors> honors) = 0;
    virtual void show_championship_honors(ChampionshipHonors honors) = 0;
    virtual void start_next_championship_race(race::ChampionshipState const& state, std::uint32_t track,
                                              std::uint32_t laps, bool qualifying) = 0;

  protected:
    ~ChampionshipFlow() = default;
};

} // namespace varn::frontend
