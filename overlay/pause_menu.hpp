#pragma once

#include "audio/settings.hpp"
#include "input/input_snapshot.hpp"
#include "race/race_mode.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn::race {

// What a pause menu's choice asks of the application.
enum class PauseAction : std::uint32_t {
    none = 0,
    resume = 1,
    end_qualifying = 2,
    restart = 3,
    leave = 4,
    leave_time_trial = 5,   // leave confirmed in Time Trial
    leave_championship = 6, // leave confirmed in a championship
};

// The pages of the pause menu; the number is what the traces write.
enum class PauseMenuPage : std::uint32_t {
    main = 0,
    sound = 1,
    restart_question = 2,
    leave_time_trial = 3,   // the leave confirmation of Time Trial
    leave_championship = 4, // the leave confirmation of a championship
};

// The number a trace writes for `page`.
constexpr std::uint32_t pause_menu_page_number(PauseMenuPage page) noexcept
{
    return static_cast<std::uint32_t>(page);
}

// What one frame of pause-menu keys asks of the application.
struct PauseMenuResult {
    PauseAction action = PauseAction::none;
    bool settings_changed = false;
    std::vector<std::uint32_t> cues; // sound-bank members: 78 move, 79 select, 80 setting changed
};

// The in-race pause menu: page, selection and a working copy of the audio settings. No text.
class PauseMenu {
  public:
    // Opens on the main page; the context is the race mode.
    // Throws std::runtime_error when a volume is above 100; nothing changes then.
    void open(bool allow_end_qualifying, audio::Settings const& settings, RaceMode context);
    // The restart question of a finished single race. Throws like open.
    void open_confirmation(audio::Settings const& settings);
    void close() { open_ = false; }

    bool is_open() const { return open_; }
    bool end_qualifying_allowed() const { return end_qualifying_allowed_; }
    RaceMode context() const { return context_; }
    PauseMenuPage page() const { return page_; }
    std::size_t selection() const { return static_cast<std::size_t>(selection_); }
    audio::Settings const& audio_settings() const { return settings_; }
    std::size_t item_count() const;

    PauseMenuResult handle_input(InputSnapshot const& input);

  private:
    void go_to(PauseMenuPage page, std::uint64_t selection);

    bool open_ = false;
    bool end_qualifying_allowed_ = false;
    RaceMode context_ = RaceMode::single_race;
    PauseMenuPage page_ = PauseMenuPage::main;
    std::uint64_t selection_ = 0;
    audio::Settings settings_;
};

} // namespace varn::race
