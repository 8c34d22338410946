#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace varn::test {

// An X server of the test's own (Xvfb on a free display number), so that the key presses a test
// sends reach only the program it started, even while other tests share the usual display. The
// keys go in through the XTest extension, loaded when the first key is pressed.
class PrivateDisplay {
  public:
    // Starts the server, which is killed when the thread that started it ends, however the test
    // process dies; throws std::runtime_error "Cannot start a private X display".
    PrivateDisplay();
    // Stops the server.
    ~PrivateDisplay();
    PrivateDisplay(PrivateDisplay const&) = delete;
    PrivateDisplay& operator=(PrivateDisplay const&) = delete;

    // The DISPLAY value, ":" and the number.
    std::string const& name() const noexcept { return name_; }
    // The server's process id.
    int pid() const noexcept { return pid_; }
    // Presses and releases the key of an X keysym name ("Return", "Escape", "Up"), holding it for
    // `hold_ms`; each change is an event on the program's connection when this returns. Throws
    // std::runtime_error "Cannot send keys to the private X display".
    void press(char const* keysym, int hold_ms = 80);
    // Puts the key down or lets it up, for a key held while other keys come and go; throws as
    // press does.
    void set_key(char const* keysym, bool down);
    // Asks every top-level window to close, as a window manager's close button does: the program
    // sees it at its next event pump. Returns once the server has sent the requests. Throws
    // std::runtime_error "Cannot send keys to the private X display".
    void close_windows();
    // Types `text` key by key (lower-case letters, digits, space, '.' and ':', the last with Shift
    // held), pausing `gap_ms` after each. Throws std::invalid_argument "Cannot type that character"
    // before typing anything, or what press throws.
    void type(std::string_view text, int gap_ms = 60);

  private:
    struct Keyboard;
    std::string name_;
    int pid_ = -1;
    Keyboard* keyboard_ = nullptr;
    std::chrono::steady_clock::time_point last_release_{};
};

} // namespace varn::test
