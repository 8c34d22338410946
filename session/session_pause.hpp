#pragma once

#include <cstdint>
#include <string>

namespace varn {

struct InputSnapshot;
namespace audio {
struct Settings;
}
namespace race {
class PauseMenu;
struct PauseMenuResult;
} // namespace race

// The pause menu of a running race: the application says when it opens, the session how. The
// scene session implements it. Main thread only.
class SessionPause {
  public:
    // The menu as the frame, the traces and tests read it.
    virtual race::PauseMenu const& pause_menu() const noexcept = 0;
    // The player pauses: the menu opens over `audio` for this race's mode, offering to end the
    // qualifying session while its lap runs and the race is not over, and the race stops at `now_ns`.
    // Throws std::runtime_error "Pause audio volume must be within0..100" (nothing changes then).
    virtual void open_pause_menu(audio::Settings const& audio, std::uint64_t now_ns) = 0;
    // A notice waits (a failed save, a damaged ghost): the race stops on the menu's main page without
    // the item that ends qualifying, under the notice. Throws like open_pause_menu.
    virtual void pause_for_notice(audio::Settings const& audio, std::uint64_t now_ns) = 0;
    // The result view is over outside a championship: the race stops on the restart question, so
    // the player confirms the leave. Throws like open_pause_menu.
    virtual void open_leave_question(audio::Settings const& audio, std::uint64_t now_ns) = 0;
    // One frame of menu keys: the menu moves, its cues play, and the result says what the player
    // asked (nothing while the menu is closed; an action closes it).
    virtual race::PauseMenuResult take_pause_keys(InputSnapshot const& input) = 0;
    // The message the pause view shows (empty: none).
    virtual std::string const& notice() const noexcept = 0;
    virtual void set_notice(std::string notice) = 0;
    // Ends a rolling qualifying lap at the player's asking: player one's car goes to its computer
    // driver, the qualifying is classified and the scenes and HUDs show it. False, with nothing
    // changed, when no rolling session was running. Throws what the classification throws.
    virtual bool end_qualifying_lap() = 0;

  protected:
    SessionPause() = default;
    SessionPause(SessionPause const&) = default;
    SessionPause& operator=(SessionPause const&) = default;
    ~SessionPause() = default;
};

} // namespace varn
