/*
 * Runs an Xvfb server as a child process and feeds it key events and close requests through Xlib
 * calls looked up at run time. The constructor forks the server and reads its display number from
 * a pipe. The first call that needs the connection creates the Keyboard, which later calls share.
 * Both press and type send their keys through set_key, which spaces a press from the last release;
 * type drives only Shift directly. The destructor drops the connection before it stops the server.
 */
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"

#include <X11/Xlib.h> // the event layout only: the calls are looked up at run time
#include <cctype>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varn::test {

// The few Xlib and XTest calls a key press needs, taken from the system's libraries at run time so
// that the test build links nothing of X.
struct PrivateDisplay::Keyboard {
    void* x11 = nullptr;
    void* xtst = nullptr;
    // The connection, kept as an untyped pointer because it is only passed back to the looked-up
    // calls.
    void* display = nullptr;
    void* (*open_display)(char const*) = nullptr;
    int (*close_display)(void*) = nullptr;
    unsigned long (*string_to_keysym)(char const*) = nullptr;
    unsigned char (*keysym_to_keycode)(void*, unsigned long) = nullptr;
    int (*fake_key)(void*, unsigned int, int, unsigned long) = nullptr;
    unsigned long (*intern_atom)(void*, char const*, int) = nullptr;
    int (*query_tree)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                      unsigned int*) = nullptr;
    int (*send_event)(void*, unsigned long, int, long, XEvent*) = nullptr;
    int (*sync)(void*, int) = nullptr;
    int (*free_data)(void*) = nullptr;
    unsigned long (*default_root)(void*) = nullptr;

    explicit Keyboard(std::string const& name)
    {
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (x11 == nullptr || xtst == nullptr) {
            fail();
        }
        open_display = reinterpret_cast<decltype(open_display)>(dlsym(x11, "XOpenDisplay"));
        close_display = reinterpret_cast<decltype(close_display)>(dlsym(x11, "XCloseDisplay"));
        string_to_keysym = reinterpret_cast<decltype(string_to_keysym)>(dlsym(x11, "XStringToKeysym"));
        keysym_to_keycode = reinterpret_cast<decltype(keysym_to_keycode)>(dlsym(x11, "XKeysymToKeycode"));
        // The one call that comes from the XTest library; the others are looked up in libX11.
        fake_key = reinterpret_cast<decltype(fake_key)>(dlsym(xtst, "XTestFakeKeyEvent"));
        intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(x11, "XInternAtom"));
        query_tree = reinterpret_cast<decltype(query_tree)>(dlsym(x11, "XQueryTree"));
        send_event = reinterpret_cast<decltype(send_event)>(dlsym(x11, "XSendEvent"));
        sync = reinterpret_cast<decltype(sync)>(dlsym(x11, "XSync"));
        free_data = reinterpret_cast<decltype(free_data)>(dlsym(x11, "XFree"));
        default_root = reinterpret_cast<decltype(default_root)>(dlsym(x11, "XDefaultRootWindow"));
        // All the calls are checked here, so the methods can use the pointers without testing them
        // again.
        if (open_display == nullptr || close_display == nullptr || string_to_keysym == nullptr ||
            keysym_to_keycode == nullptr || fake_key == nullptr || intern_atom == nullptr ||
            query_tree == nullptr || send_event == nullptr || sync == nullptr || free_data == nullptr ||
            default_root == nullptr) {
            fail();
        }
        display = open_display(name.c_str());
        if (display == nullptr) {
            fail();
        }
    }
    ~Keyboard()
    {
        if (display != nullptr) {
            // Has to come before the dlclose calls, since the code it runs lives in libX11.
            close_display(display);
        }
        if (xtst != nullptr) {
            dlclose(xtst);
        }
        if (x11 != nullptr) {
            dlclose(x11);
        }
    }
    Keyboard(Keyboard const&) = delete;
    Keyboard& operator=(Keyboard const&) = delete;

    [[noreturn]] static void fail() { throw std::runtime_error("Cannot send keys to the private X display"); }
};

PrivateDisplay::PrivateDisplay()
{
    int ready[2];
    // Close-on-exec, so that no other program started meanwhile holds the server's end.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("Cannot start a private X display");
    }
    // Taken before the fork: in the child, getpid would return the child's own id.
    pid_t const parent = getpid();
    pid_t const pid = fork();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        throw std::runtime_error("Cannot start a private X display");
    }
    if (pid == 0) {
        end_with_parent(parent);
        // Not the test's own streams: CTest reads those to their end, which a server outliving the
        // test would put off until the timeout.
        int const null = open("/dev/null", O_RDWR);
        if (null < 0) {
            _exit(127);
        }
        for (int fd = 0; fd < 3; ++fd) {
            dup2(null, fd);
        }
        // When /dev/null itself landed on 0, 1 or 2, closing it would take away a stream just set
        // up.
        if (null > 2) {
            close(null);
        }
        // Clears close-on-exec on the write end alone, so that it survives execlp and the server
        // can write to the number passed after -displayfd.
        fcntl(ready[1], F_SETFD, 0);
        std::string const fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be started. Exiting closes the child's write end, so
        // the parent reads the end of the pipe, finds no number and throws. _exit skips the exit
        // handlers and stream flushes copied from the test process.
        _exit(127);
    }
    // While the parent held this end open, a server that died early would not show as the end of
    // the pipe, and the loop below would wait out its whole timeout.
    close(ready[1]);
    pid_ = pid;
    // The server writes its display number and a line feed once it accepts clients.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    // The 20 seconds apply to each byte, not to the whole number.
    while (poll(&wait, 1, 20000) > 0) {
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    close(ready[0]);
    if (number.empty()) {
        // The destructor does not run for an object whose constructor throws, so the child is
        // stopped and reaped here.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Cannot start a private X display");
    }
    name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay()
{
    // Before the server stops: Xlib's default reaction to a broken connection is to end the whole
    // process. Deleting null, when no key was ever sent, does nothing.
    delete keyboard_;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child, so no zombie stays behind and the process id is not reused before this
        // returns.
        waitpid(pid_, nullptr, 0);
    }
}

void PrivateDisplay::press(char const* keysym, int hold_ms)
{
    set_key(keysym, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    set_key(keysym, false);
}

void PrivateDisplay::set_key(char const* keysym, bool down)
{
    if (keyboard_ == nullptr) {
        // If the constructor throws, keyboard_ stays null and the next call tries again.
        keyboard_ = new Keyboard(name_);
    }
    unsigned char const code =
        keyboard_->keysym_to_keycode(keyboard_->display, keyboard_->string_to_keysym(keysym));
    // Xlib returns 0 when no key of the server's layout carries the keysym.
    if (code == 0) {
        Keyboard::fail();
    }
    // A press that follows a release within a few milliseconds reads to the program's X client as
    // the key's auto-repeat: no release, no new press. A press straight after another would be lost.
    constexpr auto repeat_gap = std::chrono::milliseconds(25);
    if (down) {
        // After a release at 100 ms, a press asked for at 110 ms waits until 125 ms. Before the
        // first release the time point is the clock's epoch, so there is normally no wait.
        std::this_thread::sleep_until(last_release_ + repeat_gap);
    }
    keyboard_->fake_key(keyboard_->display, code, down ? 1 : 0, 0);
    // Sync, not flush: a loaded server may otherwise turn the key into an event frames later, after
    // the test has judged the press by the program's frames and pressed again.
    keyboard_->sync(keyboard_->display, 0);
    if (!down) {
        last_release_ = std::chrono::steady_clock::now();
    }
}

void PrivateDisplay::type(std::string_view text, int gap_ms)
{
    // The whole text is translated before a key goes down, so a bad character at the end leaves
    // nothing half typed.
    std::vector<std::string> keysyms;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (std::isdigit(byte) != 0 || std::islower(byte) != 0) {
            // The keysym name of a lower-case letter or a digit is the character itself.
            keysyms.emplace_back(1, c);
        } else if (c == ' ') {
            keysyms.emplace_back("space");
        } else if (c == '.') {
            keysyms.emplace_back("period");
        } else if (c == ':') {
            keysyms.emplace_back("colon"); // on the semicolon key: needs Shift
        } else {
            throw std::invalid_argument("Cannot type that character");
        }
    }
    if (keyboard_ == nullptr) {
        keyboard_ = new Keyboard(name_);
    }
    // Shift goes through fake_key directly and not set_key, so it neither waits for the repeat gap
    // nor moves last_release_.
    unsigned char const shift =
        keyboard_->keysym_to_keycode(keyboard_->display, keyboard_->string_to_keysym("Shift_L"));
    if (shift == 0) {
        Keyboard::fail();
    }
    for (std::string const& keysym : keysyms) {
        if (keysym == "colon") {
            keyboard_->fake_key(keyboard_->display, shift, 1, 0);
            // Shift has to be down at the server before the key it modifies is pressed.
            keyboard_->sync(keyboard_->display, 0);
            press("semicolon");
            keyboard_->fake_key(keyboard_->display, shift, 0, 0);
            keyboard_->sync(keyboard_->display, 0);
        } else {
            press(keysym.c_str());
        }
        // With the default hold of 80 ms and gap of 60 ms, a character takes about 140 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
}

} // namespace varn::test

namespace varn::test {

void PrivateDisplay::close_windows()
{
    if (keyboard_ == nullptr) {
        keyboard_ = new Keyboard(name_);
    }
    Keyboard& k = *keyboard_;
    unsigned long const protocols = k.intern_atom(k.display, "WM_PROTOCOLS", 0);
    unsigned long const delete_window = k.intern_atom(k.display, "WM_DELETE_WINDOW", 0);
    unsigned long root = 0;
    unsigned long parent = 0;
    unsigned long* children = nullptr;
    unsigned int count = 0;
    // The direct children of the root window are the top-level windows when no window manager has
    // put frames around them.
    if (k.query_tree(k.display, k.default_root(k.display), &root, &parent, &children, &count) == 0) {
        Keyboard::fail();
    }
    for (unsigned int i = 0; i < count; ++i) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        // Format 32 makes the data an array of longs, which is why the atom is stored in data.l.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = 0; // CurrentTime
        // With an event mask of 0 the server delivers the event to the client that created the
        // window.
        k.send_event(k.display, children[i], 0, 0, &event);
    }
    if (children != nullptr) {
        // Xlib allocated the list, so it has to be released with XFree; it is null when the root
        // has no children.
        k.free_data(children);
    }
    // Xlib buffers requests, so without this the messages could still be waiting on this side when
    // the method returns.
    k.sync(k.display, 0);
}

} // namespace varn::test
