#pragma once

#include "frontend/model/championship_honors.hpp"
#include "frontend/model/championship_slot.hpp"
#include "frontend/model/extras_state.hpp"
#include "frontend/model/linkup_texts.hpp"
#include "frontend/model/menu_page.hpp"
#include "frontend/model/preferences.hpp"
#include "frontend/model/race_setup.hpp"
#include "frontend/model/screen.hpp"
#include "race/championship_records.hpp"
#include "race/championship_state.hpp"
#include "race/track_record.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::frontend {

// What the front end shows, read-only: the screens' drawing, the menu pages, the traces and the race
// build read it. Main thread only. The std::string_view results (player_name and the errors) point
// into the controller and are valid until the next call into it; callers copy them.
class ControllerView {
  public:
    // The screen, its selection and the menu clocks.
    virtual Screen screen() const noexcept = 0;
    virtual std::uint64_t selection() const noexcept = 0;
    virtual std::uint32_t language() const noexcept = 0;
    virtual std::uint64_t menu_clock_ns() const noexcept = 0;
    virtual std::uint64_t screen_entered_ns() const noexcept = 0;
    virtual std::int32_t roll_direction() const noexcept = 0;
    // 144 in the second half of each blink period, else 97.
    virtual std::uint8_t selection_colour() const noexcept = 0;
    virtual bool item_available(std::uint64_t row) const noexcept = 0;

    // The race options, the players, their names and cars, and the track.
    virtual RaceSetup const& race_setup() const noexcept = 0;
    // The text being typed while `player` is choosing, else the committed name; throws
    // std::out_of_range for a player above 1.
    virtual std::string_view player_name(std::uint64_t player) const = 0;
    virtual bool name_cursor_visible() const noexcept = 0;
    // Throw std::out_of_range for a player above 1.
    virtual std::uint32_t selected_car(std::uint64_t player) const = 0;
    virtual std::uint32_t stored_car(std::uint64_t player) const = 0;
    virtual bool manual_transmission(std::uint64_t player) const = 0;
    virtual std::uint64_t selection_player() const noexcept = 0;
    virtual bool car_available() const noexcept = 0;
    virtual std::uint32_t track() const noexcept = 0;
    virtual std::uint32_t stored_track() const noexcept = 0;
    virtual std::uint32_t highest_track() const noexcept = 0;
    virtual bool track_available() const noexcept = 0;
    // The preview heading in 4096ths of a turn, whole ticks and between ticks.
    virtual std::uint32_t track_rotation() const noexcept = 0;
    virtual float track_preview_angle() const noexcept = 0;
    virtual ExtrasState const& extras() const noexcept = 0;
    virtual std::string_view extras_error() const noexcept = 0;

    // The championship, its slots and honors, and the records.
    virtual std::optional<race::ChampionshipState> const& championship() const noexcept = 0;
    virtual std::string_view championship_error() const noexcept = 0;
    // The slots of the race setup's variant (any nonzero variant is the showdown set).
    virtual ChampionshipSlots const& championship_slots() const noexcept = 0;
    virtual std::uint32_t championship_slot() const noexcept = 0;
    virtual std::optional<ChampionshipHonors> const& honors() const noexcept = 0;
    virtual bool save_feedback_active() const noexcept = 0;
    virtual TrackRecords const& time_trial_records() const noexcept = 0;
    virtual std::optional<std::uint32_t> record_highlight() const noexcept = 0;
    virtual race::ChampionshipRecords const& championship_records() const noexcept = 0;
    virtual std::string_view championship_records_error() const noexcept = 0;
    virtual std::uint8_t records_highlight_colour() const noexcept = 0;

    // The settings draft and the controller screens.
    virtual Preferences const& draft_preferences() const noexcept = 0;
    virtual bool settings_saved() const noexcept = 0;
    virtual std::string_view settings_error() const noexcept = 0;
    virtual std::uint64_t controller_player() const noexcept = 0;
    virtual InputProfile const& configured_player_input() const noexcept = 0;
    virtual bool configured_device_connected() const noexcept = 0;
    virtual std::string configured_device_name() const = 0;
    virtual std::vector<std::string> input_device_choices() const = 0;
    virtual std::array<InputBinding, 9> const& binding_edit() const noexcept = 0;
    virtual std::uint64_t binding_capture_index() const noexcept = 0;
    virtual bool binding_capture_waiting() const noexcept = 0;
    virtual bool binding_duplicate() const noexcept = 0;

    // The Linkup screen.
    virtual bool linkup_hosting() const noexcept = 0;
    // On network_linkup only: the Linkup screen is editing its port or address text.
    virtual bool linkup_text_entry() const noexcept = 0;
    virtual bool linkup_computer_cars() const noexcept = 0;
    // The network_linkup page; throws std::out_of_range for a language above 4, std::logic_error
    // "Linkup is not available in this build" without a Linkup screen.
    virtual MenuPage build_linkup_page(std::array<LinkupTexts, 5> const& texts) const = 0;

  protected:
    ~ControllerView() = default;
};

// The view's Extras with the codes that its race mode does not allow switched off.
ExtrasState effective_extras(ControllerView const& view);

} // namespace varn::frontend
