#pragma once

#include "frontend/model/championship_slot.hpp"
#include "frontend/model/controller_view.hpp"
#include "frontend/model/display_mode.hpp"
#include "frontend/model/extras_state.hpp"
#include "frontend/model/preferences.hpp"
#include "race/championship_records.hpp"
#include "race/championship_state.hpp"
#include "race/track_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varn::frontend {

// What the settings and save files exchange with the front end: what was read goes in, what the
// player asked to keep comes out as a request the application takes once, and the outcome comes
// back. Main thread only.
class SaveExchange {
  public:
    virtual ControllerView const& view() const noexcept = 0;

    // The settings and the display's modes; a request to apply and store the draft.
    virtual void set_preferences(Preferences const& preferences, std::vector<DisplayMode> modes) = 0;
    virtual std::optional<Preferences> take_settings_request() = 0;
    virtual void finish_settings_apply(Preferences const& applied, std::string error) = 0;

    virtual void set_extras(ExtrasState extras) = 0;
    virtual bool take_extras_save_request() = 0;
    virtual void set_extras_error(std::string error) = 0;

    // Throws std::runtime_error "Improved Time Trial record track is outside0..9" or "Invalid Time
    // Trial frontend record"; nothing changes then.
    virtual void set_time_trial_records(TrackRecords records, std::optional<std::uint32_t> improved) = 0;
    virtual void set_championship_records(race::ChampionshipRecords records, std::string error) = 0;

    // The running championship and the slots of a variant (0 normal, else showdown).
    virtual void set_championship(std::optional<race::ChampionshipState> state, std::string error) = 0;
    virtual void set_championship_slots(std::uint8_t variant, ChampionshipSlots slots) = 0;
    // The outcome of saving into the chosen slot; an error returns to the slot list.
    virtual void complete_championship_save(std::string error) = 0;

  protected:
    ~SaveExchange() = default;
};

} // namespace varn::frontend
