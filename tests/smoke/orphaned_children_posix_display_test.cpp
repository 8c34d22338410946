// A test process that dies abruptly takes what its support started with it: the private X server
// and a spawned program end, and the stream the test was given reaches its end, so that CTest
// reports the failure at once instead of waiting out the timeout with the stream held open.
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether `pid` has ended: gone, or a zombie nobody has reaped yet.
bool ended(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    // The state follows the name, which is in parentheses and may hold any character.
    std::size_t const name_end = text.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= text.size() || text[name_end + 2] == 'Z' ||
           text[name_end + 2] == 'X';
}

bool ends_by(int pid, Clock::time_point deadline)
{
    while (!ended(pid) && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    return ended(pid);
}

// What `fd` gives up to a line feed (or, with `to_end`, to its end) before `deadline`; `closed`
// tells whether its end came.
std::string read_until(int fd, bool to_end, Clock::time_point deadline, bool& closed)
{
    std::string text;
    closed = false;
    for (;;) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
            return text;
        }
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            closed = true;
            return text;
        }
        text.push_back(c);
        if (c == '\n' && !to_end) {
            return text;
        }
    }
}

// Whether any descriptor of `pid` is the pipe behind our `fd`.
bool holds(int pid, int fd)
{
    fs::path const ours = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    std::error_code error;
    for (auto const& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (fs::read_symlink(entry.path(), error) == ours) {
            return true;
        }
    }
    return false;
}

// Ways a test process dies without its destructors.
struct Death {
    char const* name;
    void (*die)();
};
Death const deaths[] = {
    {"killed", [] { raise(SIGKILL); }},
    {"aborted",
     [] {
         rlimit const no_core{0, 0};
         setrlimit(RLIMIT_CORE, &no_core);
         std::abort();
     }},
    {"halted as a sanitizer halts", [] { _exit(1); }},
};

TEST(TestSupportChildren, EndWithTheTestProcessHoldingNoneOfItsStreams)
{
    // The orphans come to this process, which reaps them, rather than to an init that may not.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (Death const& death : deaths) {
        SCOPED_TRACE(death.name);
        // `stream` stands for CTest's pipe: the child's standard output and error, which the server
        // may write to as it starts. The child tells its children's ids on `report`.
        int stream[2], report[2], go[2];
        ASSERT_EQ(pipe2(stream, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(stream[1], 1);
            dup2(stream[1], 2);
            close(stream[0]);
            close(report[0]);
            close(go[1]);
            try {
                auto* display = new test::PrivateDisplay; // never deleted: the death skips it
                test::SpawnedProcess const program =
                    test::spawn_process({.program = "/bin/sleep", .arguments = {"600"}});
                dprintf(report[1], "%d %d\n", display->pid(), program.pid);
            } catch (...) {
                _exit(2);
            }
            char byte = 0;
            (void)!read(go[0], &byte, 1); // until the test closes its end
            death.die();
            _exit(3);
        }
        close(stream[1]);
        close(report[1]);
        close(go[0]);

        bool closed = false;
        std::istringstream line(read_until(report[0], false, Clock::now() + 60s, closed));
        close(report[0]);
        int server = -1, program = -1;
        line >> server >> program;
        bool const started = server > 0 && program > 0;
        EXPECT_TRUE(started) << "the child did not start the display and the program";
        if (started) {
            EXPECT_FALSE(holds(server, stream[0])) << "the X server holds the test's stream";
        }
        close(go[1]);

        read_until(stream[0], true, Clock::now() + 30s, closed);
        EXPECT_TRUE(closed) << "the stream stayed open after the test process died";
        close(stream[0]);
        kill(child, SIGKILL); // in case it hung instead of dying
        waitpid(child, nullptr, 0);
        if (started) {
            auto const deadline = Clock::now() + 30s;
            EXPECT_TRUE(ends_by(server, deadline)) << "the X server outlived the test process";
            EXPECT_TRUE(ends_by(program, deadline)) << "the spawned program outlived the test process";
            for (int pid : {server, program}) {
                if (!ended(pid)) {
                    kill(pid, SIGKILL);
                }
                waitpid(pid, nullptr, 0);
            }
        }
    }
}

} // namespace
} // namespace varn
